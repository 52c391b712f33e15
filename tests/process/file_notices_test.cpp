// SPDX-License-Identifier: GPL-2.0-or-later
// What the run tells of the lines of 6B51.cfg it does not use: --strict refuses a file
// with any of them before anything is written or programmed; without it the lines are
// among the run log's warnings and a LastNodeID after a [section] is warned about.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/sim_runner.h"

namespace {

using namespace simrun;
using Json = nlohmann::json;

const std::string clean = "NodeID = 00 11 22 33 44 55\nVID = 5A 7E\nDID = 51 6B\n";
const std::string ignoredLine = "NodeID = 00 11 22 33 44 55\nbogus line\nVID = 5A 7E\n";
const std::string badLastNodeId = clean + "LastNodeID = 00 11 22\n";
const std::string lastNodeIdInSection = clean + "[notes]\nLastNodeID = 00 11 22 33 44 60\n";

struct Case {
  const char* name;
  std::string config;
  std::vector<std::string> arguments;
  int status;
  std::string said;  // a line standard error must hold; empty: none
};

TEST(FileNotices, StrictRefusesAFileWithLinesTheRunDoesNotUse) {
  const Case cases[] = {
      {"ignored line", ignoredLine, {"--strict"}, 65,
       "prog9346-sim: line 2 is ignored: its command format is not recognized\n"},
      {"LastNodeID not accepted", badLastNodeId, {"--strict"}, 65,
       "prog9346-sim: warning: line 4: LastNodeID was not accepted: the address block has no end\n"},
      {"LastNodeID in a section", lastNodeIdInSection, {"--strict"}, 65,
       "prog9346-sim: warning: line 5: LastNodeID stands after the '[' of line 4 and is never "
       "read: the address block has no end\n"},
      {"backup not written", ignoredLine, {"--strict", "--backup", "before.bin"}, 65, ""},
      {"check", ignoredLine, {"--check", "--strict"}, 65,
       "prog9346-sim: line 2 is ignored: its command format is not recognized\n"},
      {"clean file", clean, {"--strict"}, 0, ""},
      {"without --strict", ignoredLine, {}, 0, ""},
      {"section warned about", lastNodeIdInSection, {}, 0,
       "prog9346-sim: warning: line 5: LastNodeID stands after the '[' of line 4 and is never "
       "read: the address block has no end\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch folder;
    writeFile(folder.path() / "6B51.cfg", c.config);
    Outcome outcome = runSim(folder.path(), {}, c.arguments);
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    EXPECT_NE(outcome.err.find(c.said), std::string::npos) << outcome.err;
    if (c.status == 65) {
      EXPECT_NE(outcome.err.find("prog9346-sim: --strict: 6B51.cfg is refused"), std::string::npos);
      EXPECT_EQ(readFile(folder.path() / "6B51.cfg"), c.config);
      EXPECT_EQ(readChip(folder.path() / "eeprom.bin"), Chip(64, erased)) << "nothing programmed";
      EXPECT_FALSE(fs::exists(folder.path() / "before.bin"));
    }
  }
}

// The run log's result record holds the ignored line among its warnings, though it was
// said on the console only.
TEST(FileNotices, AnIgnoredLineIsAmongTheLogsWarnings) {
  Scratch folder;
  writeFile(folder.path() / "6B51.cfg", ignoredLine);
  Outcome outcome = runSim(folder.path(), {}, {"--log", "line.log"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err.find("line 2"), std::string::npos) << "the console says it";
  std::string log = readFile(folder.path() / "line.log");
  Json result = Json::parse(log.substr(log.rfind('\n', log.size() - 2) + 1));
  EXPECT_EQ(result["record"], "result");
  EXPECT_EQ(result["warnings"],
            Json::array({"prog9346-sim: warning: line 2: its command format is not recognized: "
                         "the line is ignored"}));
}

}  // namespace
