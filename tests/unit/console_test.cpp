// SPDX-License-Identifier: GPL-2.0-or-later
// The program's own lines on the diagnostic stream: each starts with the name the
// program set, a text longer than the formatting buffer comes out whole after it, and
// a program that sets none is "prog9346".
#include <gtest/gtest.h>

#include <string>

#include "base/console.h"
#include "posix/diagnostic_copy.h"

namespace {

// What `say` writes on the diagnostic stream, with the program named `name`.
template <typename Say>
std::string said(const char* name, Say say) {
  std::string copy;
  setProgramName(name);
  copyDiagnosticsTo(&copy);
  say();
  copyDiagnosticsTo(nullptr);
  setProgramName(nullptr);
  return copy;
}

TEST(ProgramDiagnostic, EveryLineStartsWithTheProgramsName) {
  EXPECT_EQ(said(nullptr, [] { programDiagnostic("%s cannot be opened\n", "6B51.cfg"); }),
            "prog9346: 6B51.cfg cannot be opened\n");
  EXPECT_EQ(said("prog9346-sim", [] { programDiagnostic("line %d is ignored\n", 2); }),
            "prog9346-sim: line 2 is ignored\n");
  const std::string longText(2000, 'x');
  EXPECT_EQ(said("prog9346-sim", [&] { programDiagnostic("%s\n", longText.c_str()); }),
            "prog9346-sim: " + longText + "\n");
  const std::string longName(600, 'n');
  EXPECT_EQ(said(longName.c_str(), [] { programDiagnostic("done\n"); }), longName + ": done\n");
}

}  // namespace
