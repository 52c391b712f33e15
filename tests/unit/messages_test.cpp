// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/exit_status.h"

#include "tests/support/config_test_support.h"

namespace {

// Pins what a run says at its end and the status it exits with. The message tests print under a
// ConsoleCapture and compare the bytes, and consolePrintf is held against snprintf. The status
// tests then read a script and a docs page from the source tree through sourceFile, pick out rows
// with linesAfter, and compare them with statusMeanings or with the exit constants. Those lists
// are compared in order, so a moved, missing or extra row fails just as a changed one does.
const std::string conflictLines =
    " It will conflict with MS-NDIS driver.\n"
    " Please change it to other value. Or use /I option.\n\n";

struct MessageCase {
  MessageCode code;
  std::string printed;  // with the line number 7
  int exitStatus;
};

class FinalMessageTest : public testing::TestWithParam<MessageCase> {};

// Each code gets the line number 7, including those whose text names no line and so must not show
// it.
TEST_P(FinalMessageTest, PrintsItsExactBytesAndGivesItsExitStatus) {
  const MessageCase& c = GetParam();
  ConsoleCapture console;
  EXPECT_EQ(printFinalMessage(c.code, 7), c.exitStatus);
  EXPECT_EQ(console.text(), c.printed);
}

// The bells and line ends are part of the expected bytes: a completed AutoLoad rings once, most
// refusals three times and the missing PCI system not at all, and many texts end without a
// newline.
INSTANTIATE_TEST_SUITE_P(
    AllCodes, FinalMessageTest,
    testing::Values(
        MessageCase{MessageCode::autoLoadComplete, "\a AutoLoad complete !", 0},
        MessageCase{MessageCode::noCardFound, "\a\a\a No card found !", 1},
        MessageCase{MessageCode::cannotOpenFile, "\a\a\a Can not open file '6B51.cfg' !", 2},
        MessageCase{MessageCode::duplicatedCommand, "\a\a\a Duplicated Command at line 7 !", 3},
        MessageCase{MessageCode::nodeIdMissing,
                    "\a\a\a'NodeID' command must be specified in '6B51.cfg' !", 6},
        MessageCase{MessageCode::eepromError, "\a\a\a EEPROM Error !", 8},
        MessageCase{MessageCode::fileOperationError, "\a\a\a File operation error !", 9},
        MessageCase{MessageCode::defaultConfiguration,
                    "\a\a\a No setting is specified by user!\n"
                    " A default configuration has been set!",
                    10},
        MessageCase{MessageCode::availableParameters,
                    "\a\a\a\n Available Parameter: \n"
                    "  /A : Perform AutoLoad operation.\n"
                    "  /I : Ignore 42 or 57 (hex) in NodeID and ProductID.\n"
                    "  /U : Update the Vendor ID and Device ID.\n\n",
                    11},
        MessageCase{MessageCode::nodeId42Or57,
                    "\a\a\a The NodeID at line 7 should not contain 42 or 57 (hex).\n" +
                        conflictLines,
                    13},
        MessageCase{MessageCode::productId42Or57,
                    "\a\a\a The ProductID at line 7 should not contain 42 or 57 (hex).\n" +
                        conflictLines,
                    14},
        MessageCase{MessageCode::pciSystemNotFound, " PCI system is not found !!! \n", 15},
        MessageCase{MessageCode::nodeIdNotCardAddress,
                    "\a\a\a The NodeID at line 7 is a group or zero address, not a card's "
                    "address !",
                    16},
        MessageCase{MessageCode::nodeIdNotAdvanced,
                    "\a\a\a The NodeID at line 7 can not be advanced in '6B51.cfg' !", 17},
        MessageCase{MessageCode::nodeIdPastBlock,
                    "\a\a\a The NodeID at line 7 is past the end of the address block "
                    "(LastNodeID) !",
                    18},
        MessageCase{MessageCode::nodeIdInRunLog,
                    "\a\a\a The NodeID at line 7 is already in the run log: it was given to "
                    "another card !",
                    19}),
    [](const testing::TestParamInfo<MessageCase>& p) {
      // Test names must be unique within a suite, so two cases with the same status could not both
      // stand in the table.
      return "status" + std::to_string(p.param.exitStatus);
    });

// Each number would change in a narrower type: 40003 turns negative in signed 16 bits, 65537
// becomes 1 in 16 bits, and 1 << 33 becomes 0 in 32. The three texts land in one capture, where
// the first two run on without a line break.
TEST(FinalMessageLine, PrintsLineNumbersPast16And32Bits) {
  ConsoleCapture console;
  printFinalMessage(MessageCode::duplicatedCommand, 40003);
  printFinalMessage(MessageCode::duplicatedCommand, 65537);
  printFinalMessage(MessageCode::nodeId42Or57, int64_t{1} << 33);
  EXPECT_EQ(console.text(),
            "\a\a\a Duplicated Command at line 40003 !\a\a\a Duplicated Command at line 65537 !"
            "\a\a\a The NodeID at line 8589934592 should not contain 42 or 57 (hex).\n"
            " It will conflict with MS-NDIS driver.\n"
            " Please change it to other value. Or use /I option.\n\n");
}

// The console formats through a buffer of its own; a text longer than that comes out
// whole, conversions standing across the buffer's edges included.
TEST(ConsoleText, PrintsWholeWhateverItsLength) {
  // The filler pushes the conversions along byte by byte around 512. At length 510, for example,
  // the digits BEEF fill bytes 510 to 513, counted from 0.
  for (size_t length : {size_t{0}, size_t{1}, size_t{509}, size_t{510}, size_t{511}, size_t{512},
                        size_t{513}, size_t{1023}, size_t{1024}, size_t{5000}}) {
    SCOPED_TRACE(length);
    std::string filler(length, 'x');
    // Must hold the longest filler, the 17 characters after it and the terminator, 5018 bytes in
    // all. A filler over 5982 would cut the expected text and not the printed one.
    char expected[6000];
    std::snprintf(expected, sizeof expected, "%s%04X|%5d|%s|%c", filler.c_str(), 0xBEEFu, -42,
                  "tail", 'z');
    ConsoleCapture console;
    consolePrintf("%s%04X|%5d|%s|%c", filler.c_str(), 0xBEEFu, -42, "tail", 'z');
    EXPECT_EQ(console.text(), expected);
  }
}

// A code without a message still gives a status, one that no row of the table above uses.
TEST(FinalMessageCode, NoFinalMessageGives255AndPrintsNothing) {
  ConsoleCapture console;
  EXPECT_EQ(printFinalMessage(MessageCode::none, 1), 255);
  EXPECT_EQ(console.text(), "");
}

// The meanings of the statuses have one home, base/exit_status.h: the line scripts' texts
// and the rows of the final messages' table in the docs are held against it.
std::string sourceFile(const std::string& path) {
  // The path is relative to the source tree, so these tests need that tree in place when they run,
  // not just when they are built.
  std::FILE* file = std::fopen((std::string(PROG9346_SOURCE_DIR) + "/" + path).c_str(), "rb");
  std::string text;
  // A file that cannot be opened reads as empty; the callers notice by an assertion or by a
  // heading that is not found.
  if (file == nullptr) return text;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, n);
  std::fclose(file);
  return text;
}

// The lines of `text` that begin with `prefix` (after blanks), each without it.
std::vector<std::string> linesAfter(const std::string& text, const std::string& prefix) {
  std::vector<std::string> found;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    // The last line may lack its newline; it then runs to the end of the text.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    // Only spaces count as indentation. A line with nothing else is dropped even when the prefix
    // is empty.
    std::size_t first = line.find_first_not_of(' ');
    if (first != std::string::npos && line.compare(first, prefix.size(), prefix) == 0) {
      found.push_back(line.substr(first + prefix.size()));
    }
    at = end + 1;
  }
  return found;
}

TEST(StatusMeanings, TheLineScriptsSayWhatTheTableSays) {
  std::string script = sourceFile("examples/utility_statuses.sh");
  ASSERT_FALSE(script.empty());
  std::vector<std::string> expected;
  for (const StatusMeaning& row : statusMeanings) {
    std::string meaning = row.meaning;
    // Ends because the replacement does not contain the name searched for. The 8 is the length of
    // that name and has to change with it.
    for (std::size_t at; (at = meaning.find("6B51.cfg")) != std::string::npos;) {
      meaning.replace(at, 8, "$config");
    }
    expected.push_back(std::to_string(row.status) + ") echo \"" + meaning + "\" ;;");
  }
  // The cases of utility_meaning, which the script's other functions follow.
  std::size_t begin = script.find("utility_meaning() {");
  ASSERT_NE(begin, std::string::npos);
  // The body ends at the first closing brace that begins a line, so an indented brace inside the
  // function does not cut it short.
  std::string function = script.substr(begin, script.find("\n}", begin) - begin);
  std::vector<std::string> cases;
  // An empty prefix gives every line that is not blank, stripped of its indentation, so the
  // comparison does not depend on how the script is indented.
  for (const std::string& line : linesAfter(function, "")) {
    bool numbered = !line.empty() && line[0] >= '0' && line[0] <= '9';
    if (numbered && line.find(") echo") != std::string::npos) {
      cases.push_back(line);
    }
  }
  EXPECT_EQ(cases, expected);
}

TEST(StatusMeanings, TheDocsListEveryStatusOfARun) {
  std::string docs = sourceFile("docs/statuses.md");
  std::size_t begin = docs.find("## Final messages and exit status");
  // Searching from begin + 1 keeps the section's own heading from being found as its end. If no
  // heading follows, end is npos and substr takes the rest of the text.
  std::size_t end = docs.find("\n## ", begin + 1);
  ASSERT_NE(begin, std::string::npos);
  std::vector<int> listed;
  for (const std::string& row : linesAfter(docs.substr(begin, end - begin), "| ")) {
    // Header and ruler rows do not begin with a digit and drop out. stoi stops at the first
    // character that is no digit, so a row "10 | ..." gives 10.
    if (row[0] >= '0' && row[0] <= '9') listed.push_back(std::stoi(row));
  }
  // unique removes only neighbouring repeats: a status may take several rows together, but one
  // that comes back further down stays in the list and fails the test.
  listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
  std::vector<int> expected;
  for (const StatusMeaning& row : statusMeanings) {
    if (row.status != statusNotAdvanced) expected.push_back(row.status);  // the scripts' own
  }
  EXPECT_EQ(listed, expected);
}

}  // namespace

namespace {

// The statuses listed in the first column of the table under `heading` in docs/statuses.md.
std::vector<int> statusesOfTable(const std::string& docs, const std::string& heading) {
  std::size_t begin = docs.find(heading);
  std::size_t end = docs.find("\n## ", begin + 1);
  std::vector<int> listed;
  // A heading that is not found gives an empty list, so the comparison fails in the test that
  // asked for it. Without this, substr would throw on the position npos.
  if (begin == std::string::npos) return listed;
  for (const std::string& row : linesAfter(docs.substr(begin, end - begin), "| ")) {
    if (row[0] >= '0' && row[0] <= '9') listed.push_back(std::stoi(row));
  }
  listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
  return listed;
}

// Each expected list is in the order of the docs' rows, so a new status has to be added at the
// same place in both.
TEST(StatusMeanings, TheDocsListEveryStatusOfEachProgram) {
  std::string docs = sourceFile("docs/statuses.md");
  EXPECT_EQ(statusesOfTable(docs, "## prog9346 on Linux: its own statuses"),
            (std::vector<int>{exitUsage, exitDataError, exitNoInput, exitUnavailable,
                              exitSoftware, exitCannotCreate, exitIoError, exitNoPermission}));
  EXPECT_EQ(statusesOfTable(docs, "## prog9346-sim: its own statuses"),
            (std::vector<int>{exitUsage, exitNoInput, exitIoError, exitPowerFail}));
}

}  // namespace
