// SPDX-License-Identifier: GPL-2.0-or-later
// What `cmake --install` puts under a prefix: the manual pages, compressed, name that
// prefix's documentation folder and carry the project's version; the completion of
// both programs; station.sh and line.sh name the prog9346 and prog9346-sim installed
// beside them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/version.h"
#include "tests/support/sim_runner.h"

namespace {

// The text of a compressed manual page; empty when it cannot be read.
std::string readManualPage(const Scratch& scratch, const std::string& page) {
  std::string text = scratch.file("page.txt");
  std::string command = "gzip -dc " + simrun::quote(page) + " >" + simrun::quote(text);
  if (std::system(command.c_str()) != 0) return "";
  return readFile(text);
}

TEST(Install, ManualPagesNameTheDocumentationOfTheirPrefix) {
  Scratch scratch;
  std::string prefix = scratch.file("opt");
  std::string command = simrun::quote(PROG9346_CMAKE_COMMAND) + " --install " +
                        simrun::quote(PROG9346_BINARY_DIR) + " --prefix " + simrun::quote(prefix) +
                        " >" + simrun::quote(scratch.file("install.log")) + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << readFile(scratch.file("install.log"));
  std::string sim = readManualPage(scratch, prefix + "/share/man/man1/prog9346-sim.1.gz");
  ASSERT_FALSE(sim.empty());
  EXPECT_NE(sim.find("\"prog9346 " PROG9346_VERSION "\""), std::string::npos);
  EXPECT_NE(sim.find(".I " + prefix + "/share/doc/prog9346\n"), std::string::npos);
  EXPECT_EQ(sim.find('@'), std::string::npos) << "every placeholder filled in";
  // The completion, where bash-completion looks for a command's completion.
  EXPECT_TRUE(fs::exists(prefix + "/share/bash-completion/completions/prog9346-sim"));
  // station.sh falls back to the prog9346 of the same prefix.
  std::string station = readFile(prefix + "/share/doc/prog9346/examples/station.sh");
  EXPECT_NE(station.find("\ninstalled=" + prefix + "/sbin/prog9346\n"), std::string::npos);
  EXPECT_EQ(station.find("@PROG9346_PROGRAM@"), std::string::npos);
  // line.sh falls back to the prog9346-sim of the same prefix.
  std::string line = readFile(prefix + "/share/doc/prog9346/examples/line.sh");
  EXPECT_NE(line.find("\ninstalled=" + prefix + "/bin/prog9346-sim\n"), std::string::npos);
  EXPECT_EQ(line.find("@PROG9346_SIM_PROGRAM@"), std::string::npos);
  EXPECT_TRUE(fs::exists(prefix + "/share/doc/prog9346/examples/utility_statuses.sh"));
  if (fs::exists(prefix + "/sbin/prog9346")) {
    EXPECT_TRUE(fs::exists(prefix + "/share/bash-completion/completions/prog9346"));
    std::string page = readManualPage(scratch, prefix + "/share/man/man8/prog9346.8.gz");
    EXPECT_NE(page.find(".I " + prefix + "/share/doc/prog9346/\n"), std::string::npos);
    EXPECT_NE(page.find(".IR " + prefix + " ):"), std::string::npos);
    EXPECT_EQ(page.find('@'), std::string::npos);
    EXPECT_EQ(page.find("/usr/local"), std::string::npos);
  }
}

}  // namespace
