// SPDX-License-Identifier: GPL-2.0-or-later
// The run's reservation against a program that rewrites 6B51.cfg in place without its
// lock while the run holds it (as a copy or a shell redirection does): before the lock
// goes, the run writes the reservation again where the file offers this card's address
// or a lower one, and leaves an address moved ahead.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "app/run.h"
#include "posix/diagnostic_copy.h"
#include "sim/recorded_pc.h"
#include "sim/sim_config.h"
#include "tests/support/test_support.h"

namespace {

// Rewrites the file in place, the same inode, once the reservation is on disk.
class InPlaceWriter final : public RunObserver {
 public:
  explicit InPlaceWriter(std::string text) : text_(std::move(text)) {}
  void fileOpened(SystemFile&) override {}
  int programming(RunRecord&, MessageCode&) override {
    writeFile("6B51.cfg", text_);  // truncates and writes, as `cp` does
    return 0;
  }

 private:
  std::string text_;
};

std::string fileWith(const char* nodeId) {
  return std::string("Medium = 10BASET\r\nNodeID = ") + nodeId + "\r\n";
}

struct RewriteCase {
  const char* name;
  const char* rewrittenTo;  // the NodeID the other program writes
  const char* after;        // the NodeID the file holds after the run
  const char* said;         // a part of standard error
};

class KeptReservation : public testing::Test {
 protected:
  Scratch scratch_;
  CurrentFolder inScratch_{scratch_.path()};
};

TEST_F(KeptReservation, WritesItAgainUnlessTheAddressWasMovedAhead) {
  const RewriteCase cases[] = {
      {"the copy read before the run", "00 11 22 33 44 55", "00 11 22 33 44 56",
       "it offered NodeID 00 11 22 33 44 55 again; the reservation after 00 11 22 33 44 55 is "
       "written again"},
      {"an older copy", "00 11 22 33 40 00", "00 11 22 33 44 56", "offered NodeID 00 11 22 33 40 00"},
      {"moved ahead on purpose", "00 11 22 33 50 00", "00 11 22 33 50 00",
       "offers no address at or below this card's and is left as it is"},
      {"another maker's range", "00 11 21 33 44 55", "00 11 21 33 44 55", "is left as it is"},
      {"the reservation in place", "00 11 22 33 44 56", "00 11 22 33 44 56", ""},
  };
  for (const RewriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile("6B51.cfg", fileWith("00 11 22 33 44 55"));
    InPlaceWriter writer(fileWith(c.rewrittenTo));
    RunSettings settings;
    RunRecord record;
    settings.record = &record;
    settings.observer = &writer;
    std::string said;
    copyDiagnosticsTo(&said);
    int status;
    {
      ConsoleCapture console;
      RecordedPc pc{SimConfig{}};
      status = runUtility(utilityRequest(nullptr), pc, settings);
      pc.finish();
    }
    copyDiagnosticsTo(nullptr);
    EXPECT_EQ(status, 0) << said;
    EXPECT_EQ(readFile("6B51.cfg"), fileWith(c.after));
    if (*c.said == '\0') {
      EXPECT_EQ(said, "");
    } else {
      EXPECT_NE(said.find("6B51.cfg was rewritten while this run held it"), std::string::npos)
          << said;
      EXPECT_NE(said.find(c.said), std::string::npos) << said;
    }
  }
}

}  // namespace
