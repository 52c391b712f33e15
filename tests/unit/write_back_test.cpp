// SPDX-License-Identifier: GPL-2.0-or-later
#include "config/write_back.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <string>

#include "config/commands.h"
#include "tests/support/config_test_support.h"

namespace {

using NodeIdBytes = std::array<uint8_t, nodeIdByteCount>;

// Starts from defaultImage and replaces just the six address bytes, so a test can tell a change to
// the address from a change elsewhere in the image.
EepromImage imageWithNodeId(const NodeIdBytes& bytes) {
  EepromImage image = defaultImage;
  for (int i = 0; i < nodeIdByteCount; ++i) {
    setImageByte(image, nodeIdFirstByte + i, bytes[static_cast<std::size_t>(i)]);
  }
  return image;
}

// The counterpart of imageWithNodeId: reads the same six positions back, so the tests compare
// addresses without knowing how bytes lie in the image's words.
NodeIdBytes nodeIdBytesOf(const EepromImage& image) {
  NodeIdBytes bytes;
  for (int i = 0; i < nodeIdByteCount; ++i) {
    bytes[static_cast<std::size_t>(i)] = imageByte(image, nodeIdFirstByte + i);
  }
  return bytes;
}

// --- advanceNodeId ---------------------------------------------------------------

struct AdvanceCase {
  NodeIdBytes before;
  // True lets a counter byte of 42h or 57h stand; false raises it by one more.
  bool ignore42Or57;
  NodeIdBytes after;
};

class AdvanceNodeIdTest : public testing::TestWithParam<AdvanceCase> {};

TEST_P(AdvanceNodeIdTest, CountsInBytesThreeToFiveAndAvoids42And57) {
  const AdvanceCase& c = GetParam();
  EepromImage image = imageWithNodeId(c.before);
  // A recognizable value outside the address, so that a stray write to this word shows up below.
  image.words[0] = 0x1234;
  advanceNodeId(image, c.ignore42Or57);
  EXPECT_EQ(nodeIdBytesOf(image), c.after);
  EXPECT_EQ(image.words[0], 0x1234);  // nothing but the station address changes
  EXPECT_EQ(image.words[4], 0);
}

// The count comes first and the avoidance after it: 12 34 41 becomes 12 34 42 and then 12 34 43,
// or stays at 42 if the flag is true. A carry can also produce an avoided byte, as 41 FF FF gives
// 42 00 00 and then 43 00 00. Bytes that did not change in the count are raised too: 42 57 41
// counts to 42 57 42 and ends as 43 58 43.
INSTANTIATE_TEST_SUITE_P(
    Counter, AdvanceNodeIdTest,
    testing::Values(
        AdvanceCase{{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, false,
                    {0x00, 0x11, 0x22, 0x33, 0x44, 0x56}},
        AdvanceCase{{0x00, 0x11, 0x22, 0x12, 0xFF, 0xFF}, false,
                    {0x00, 0x11, 0x22, 0x13, 0x00, 0x00}},
        AdvanceCase{{0xAA, 0xBB, 0xFF, 0xFF, 0xFF, 0xFF}, false,
                    {0xAA, 0xBB, 0xFF, 0x00, 0x00, 0x00}},  // no carry into byte 2
        AdvanceCase{{0x00, 0x00, 0x00, 0x12, 0x34, 0x41}, false,
                    {0x00, 0x00, 0x00, 0x12, 0x34, 0x43}},
        AdvanceCase{{0x00, 0x00, 0x00, 0x12, 0x34, 0x41}, true,
                    {0x00, 0x00, 0x00, 0x12, 0x34, 0x42}},
        AdvanceCase{{0x00, 0x00, 0x00, 0x41, 0xFF, 0xFF}, false,
                    {0x00, 0x00, 0x00, 0x43, 0x00, 0x00}},
        AdvanceCase{{0x00, 0x00, 0x00, 0x12, 0x34, 0x56}, false,
                    {0x00, 0x00, 0x00, 0x12, 0x34, 0x58}},
        AdvanceCase{{0x00, 0x00, 0x00, 0x12, 0x41, 0xFF}, false,
                    {0x00, 0x00, 0x00, 0x12, 0x43, 0x00}},
        AdvanceCase{{0x00, 0x00, 0x00, 0x56, 0xFF, 0xFF}, true,
                    {0x00, 0x00, 0x00, 0x57, 0x00, 0x00}},
        AdvanceCase{{0x00, 0x00, 0x00, 0x42, 0x57, 0x41}, false,
                    {0x00, 0x00, 0x00, 0x43, 0x58, 0x43}},  // each byte on its own
        AdvanceCase{{0x42, 0x57, 0x42, 0x00, 0x00, 0x00}, false,
                    {0x42, 0x57, 0x42, 0x00, 0x00, 0x01}}));  // bytes 0-2 are left alone

// --- writeBackNodeId over whole files ---------------------------------------------

const NodeIdBytes programmed = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};

// For tests that need only the result and the rewritten file. The plan is gone on return, so a
// test that wants to undo the changes or look into the plan must make its own.
WriteBackPlan writeBack(ConfigReader& reader, EepromImage& image, bool ignore42Or57) {
  auto plan = std::make_unique<NodeIdWriteBack>();
  return writeBackNodeId(reader, image, ignore42Or57, *plan);
}

struct WriteBackCase {
  const char* name;
  // Written with LF line ends; the test derives the CR LF variant of this text and of the expected
  // one.
  std::string before;
  NodeIdBytes nodeId;  // the address programmed into the card
  bool ignore42Or57;
  std::string after;
};

// Gives each case its readable name in the test list. Googletest accepts only letters, digits and
// underscores here and wants each name once per instantiation.
std::string caseName(const testing::TestParamInfo<WriteBackCase>& info) {
  return info.param.name;
}

class WriteBackTest : public testing::TestWithParam<WriteBackCase> {};

// Every case runs on the text as written (LF) and with CR LF line ends.
TEST_P(WriteBackTest, RewritesExactlyTheNodeIdValues) {
  const WriteBackCase& c = GetParam();
  for (bool crLf : {false, true}) {
    SCOPED_TRACE(crLf ? "CR LF" : "LF");
    OpenConfig config(crLf ? withCrLf(c.before) : c.before);
    ConsoleCapture console;
    // The new values come from this image and not from the file, which is why a file full of zeros
    // can end up with 00 11 22 33 44 56.
    EepromImage image = imageWithNodeId(c.nodeId);
    // Planned is also the result where no line qualifies and the file stays as it is, so the
    // LeftAlone and Malformed cases can share this body.
    EXPECT_EQ(writeBack(config.reader, image, c.ignore42Or57), WriteBackPlan::planned);
    EXPECT_EQ(console.text(), "");
    EXPECT_TRUE(configFileIsOpen(*config.file));  // the caller closes it
    // The text is compared after the close, and as a whole, so a change to spacing, comments or
    // line ends fails as well as a wrong digit.
    EXPECT_EQ(config.closeAndRead(), crLf ? withCrLf(c.after) : c.after);
  }
}

// Holds the same six values as programmed, so one advance shows as 56 in the last place.
const std::string addressLine = "NodeID = 00 11 22 33 44 55\n";
// 55 advanced twice: 56, then 57, which is avoided as 58.
const std::string advancedTwice = "NodeID = 00 11 22 33 44 58\n";

// Digits are overwritten in place, in upper case, and everything between them keeps its form: 0a
// to 0f becomes 0A to 10, and double blanks or tabs stay. The keyword matches in either case and
// may have more characters after NodeID. Each such line takes the next address, so three lines
// starting from 55 get 56, then 58 because 57 is avoided, then 59. A 1Ah ends the text, and the
// keyword after it is not touched.
INSTANTIATE_TEST_SUITE_P(
    WellFormed, WriteBackTest,
    testing::Values(
        WriteBackCase{"AmongOtherLines", "Medium = 10BASET\n" + addressLine + "VID = 34 12\n",
                      programmed, false,
                      "Medium = 10BASET\nNodeID = 00 11 22 33 44 56\nVID = 34 12\n"},
        WriteBackCase{"SpacingAndComment", "NodeID   =  00 11  22 33 44 55   ; card 1\n",
                      programmed, false, "NodeID   =  00 11  22 33 44 56   ; card 1\n"},
        WriteBackCase{"Tabs", "NodeID\t=\t00\t11\t22\t33\t44\t55\t\n", programmed, false,
                      "NodeID\t=\t00\t11\t22\t33\t44\t56\t\n"},
        WriteBackCase{"LowerCaseValues", "nodeid = 0a 0b 0c 0d 0e 0f\n",
                      {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}, false,
                      "nodeid = 0A 0B 0C 0D 0E 10\n"},
        WriteBackCase{"UpperCaseKeyword", "NODEID=00 11 22 33 44 55\n", programmed, false,
                      "NODEID=00 11 22 33 44 56\n"},
        WriteBackCase{"EqualsOnTheNextLine", "NodeID\n  = 00 11 22 33 44 55\n", programmed,
                      false, "NodeID\n  = 00 11 22 33 44 56\n"},
        WriteBackCase{"EqualsAfterComments",
                      "NodeID ; the address\n; next line\n= 00 11 22 33 44 55\n", programmed,
                      false, "NodeID ; the address\n; next line\n= 00 11 22 33 44 56\n"},
        WriteBackCase{"NoFinalNewline", "VID = 34 12\nNodeID = 00 11 22 33 44 55",
                      programmed, false, "VID = 34 12\nNodeID = 00 11 22 33 44 56"},
        WriteBackCase{"ValuesComeFromTheImage", "NodeID = 00 00 00 00 00 00\n", programmed,
                      false, "NodeID = 00 11 22 33 44 56\n"},
        WriteBackCase{"PunctuationAfterTheValues", "NodeID = 00 11 22 33 44 55_x\n",
                      programmed, false, "NodeID = 00 11 22 33 44 56_x\n"},
        WriteBackCase{"LoneCrAfterTheValues", "NodeID = 00 11 22 33 44 55\r", programmed,
                      false, "NodeID = 00 11 22 33 44 56\r"},
        WriteBackCase{"Carry", addressLine, {0x00, 0x11, 0x22, 0x12, 0xFF, 0xFF}, false,
                      "NodeID = 00 11 22 13 00 00\n"},
        WriteBackCase{"Wrap", addressLine, {0x00, 0x11, 0x22, 0xFF, 0xFF, 0xFF}, false,
                      "NodeID = 00 11 22 00 00 00\n"},
        WriteBackCase{"Skips42", addressLine, {0x00, 0x11, 0x22, 0x12, 0x34, 0x41}, false,
                      "NodeID = 00 11 22 12 34 43\n"},
        WriteBackCase{"Keeps42WithI", addressLine, {0x00, 0x11, 0x22, 0x12, 0x34, 0x41},
                      true, "NodeID = 00 11 22 12 34 42\n"},
        WriteBackCase{"Skips42AfterCarry", addressLine, {0x00, 0x11, 0x22, 0x41, 0xFF, 0xFF},
                      false, "NodeID = 00 11 22 43 00 00\n"},
        WriteBackCase{"Skips57", addressLine, {0x00, 0x11, 0x22, 0x12, 0x34, 0x56}, false,
                      "NodeID = 00 11 22 12 34 58\n"},
        WriteBackCase{"EveryNodeIdPrefixedLine",
                      addressLine + "NodeID2 = 00 00 00 00 00 00\nnodeidX=01 02 03 04 05 06\n",
                      programmed, false,
                      "NodeID = 00 11 22 33 44 56\nNodeID2 = 00 11 22 33 44 58\n"
                      "nodeidX=00 11 22 33 44 59\n"},
        WriteBackCase{"EndsAtOneAh", "NodeID = 00 11 22 33 44 55\x1a" "NodeID\n", programmed,
                      false, "NodeID = 00 11 22 33 44 56\x1a" "NodeID\n"}),
    caseName);

// Lines the second pass does not take for a NodeID line. In contrast to the malformed lines
// further down, a commented-out line does not use up an address: the real line after it gets 56,
// not 58. A section heading ends the part that is rewritten, so the same line below [Card 2] keeps
// its 55.
INSTANTIATE_TEST_SUITE_P(
    LeftAlone, WriteBackTest,
    testing::Values(
        WriteBackCase{"Abbreviation", "Node = 00 11 22 33 44 55\n", programmed, false,
                      "Node = 00 11 22 33 44 55\n"},
        WriteBackCase{"AfterAnotherCommandOnTheLine", "VID = 34 12 " + addressLine,
                      programmed, false, "VID = 34 12 " + addressLine},
        WriteBackCase{"CommentLine", "; " + addressLine + addressLine, programmed, false,
                      "; " + addressLine + "NodeID = 00 11 22 33 44 56\n"},
        WriteBackCase{"SectionBlock", addressLine + "[Card 2]\n" + addressLine, programmed,
                      false, "NodeID = 00 11 22 33 44 56\n[Card 2]\n" + addressLine},
        WriteBackCase{"AfterOneAh", "VID = 34 12\n\x1a" + addressLine, programmed, false,
                      "VID = 34 12\n\x1a" + addressLine},
        WriteBackCase{"OneAhInsideTheValues", "NodeID = 00 11 22 33 44\x1a" "55\n",
                      programmed, false, "NodeID = 00 11 22 33 44\x1a" "55\n"}),
    caseName);

// A line whose keyword begins with NodeID but that is not in the accepted form stays
// as it is, yet the address advances for it: the good line after it gets the address
// advanced twice.
INSTANTIATE_TEST_SUITE_P(
    Malformed, WriteBackTest,
    testing::Values(
        WriteBackCase{"FiveValues", "NodeIDx = 00 11 22 33 44\n" + addressLine, programmed,
                      false, "NodeIDx = 00 11 22 33 44\n" + advancedTwice},
        WriteBackCase{"Dashes", "NodeID2 = 00-11-22-33-44-55\n" + addressLine, programmed,
                      false, "NodeID2 = 00-11-22-33-44-55\n" + advancedTwice},
        WriteBackCase{"ThreeDigits", "NodeID2 = 00 11 22 33 44 555\n" + addressLine,
                      programmed, false, "NodeID2 = 00 11 22 33 44 555\n" + advancedTwice},
        WriteBackCase{"LetterAfterDigits", "NodeID2 = 00 11 22 33 44 5G\n" + addressLine,
                      programmed, false, "NodeID2 = 00 11 22 33 44 5G\n" + advancedTwice},
        WriteBackCase{"PrefixOnly", "NodeID2 = 0x 11 22 33 44 55\n" + addressLine,
                      programmed, false, "NodeID2 = 0x 11 22 33 44 55\n" + advancedTwice},
        WriteBackCase{"NoEquals", "NodeID2 00 11 22 33 44 55\n" + addressLine, programmed,
                      false, "NodeID2 00 11 22 33 44 55\n" + advancedTwice},
        WriteBackCase{"NoEqualsTakesTheNextLine",
                      "NodeID2\nNodeID = 00 11 22 33 44 55\n" + addressLine, programmed, false,
                      "NodeID2\nNodeID = 00 11 22 33 44 55\n" + advancedTwice},
        WriteBackCase{"ValuesOnTheNextLine", "NodeID2 =\n00 11 22 33 44 55\n" + addressLine,
                      programmed, false,
                      "NodeID2 =\n00 11 22 33 44 55\n" + advancedTwice},
        WriteBackCase{"FiveValuesBeforeANodeIdLine",
                      "NodeID2 = 00 11 22 33 44\n" + addressLine, programmed, false,
                      "NodeID2 = 00 11 22 33 44\n" + advancedTwice},
        WriteBackCase{"ShortAtTheEnd", "NodeID = 00 11 22 33 44 5", programmed, false,
                      "NodeID = 00 11 22 33 44 5"},
        WriteBackCase{"EqualsAtTheEnd", "NodeID =", programmed, false, "NodeID ="},
        WriteBackCase{"KeywordAtTheEnd", "NodeID", programmed, false, "NodeID"}),
    caseName);

// The values straddle the boundary of the buffered window at many offsets.
TEST(WriteBackWindow, RewritesValuesAcrossTheWindowBoundary) {
  const int valueOffsetInLine = 24;  // the sixth value of addressLine
  // The padding line is the window size minus 24 plus shift bytes long, counting its semicolon and
  // line feed, so the sixth value starts at window size plus shift. At shift -1 its two digits lie
  // on either side of the boundary; at -30 the whole line comes before it, and at 4 the boundary
  // falls between the fourth and fifth values. The CR LF variant moves all this by one byte.
  for (int shift = -30; shift <= 4; ++shift) {
    std::string padding = ";" + std::string(static_cast<std::size_t>(
                                                defaultConfigWindowSize - valueOffsetInLine - 2 + shift),
                                            'x') + "\n";
    for (bool crLf : {false, true}) {
      std::string before = padding + addressLine + "VID = 34 12\n";
      if (crLf) before = withCrLf(before);
      std::string after = before;
      // The padding has no digits, so the first match is the end of the address line.
      after.replace(after.find("44 55"), 5, "44 56");
      OpenConfig config(before);
      EepromImage image = imageWithNodeId(programmed);
      ASSERT_EQ(writeBack(config.reader, image, false), WriteBackPlan::planned);
      ASSERT_EQ(config.closeAndRead(), after) << "shift " << shift << (crLf ? " CR LF" : "");
    }
  }
}

// A pipe can be read in sequence but not at an offset, which makes positioned reads fail without a
// damaged file.
TEST(WriteBackFile, AFileThatCannotBeReadAtAnOffsetIsNotPlanned) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // A valid line is put into the pipe first, so the failure can't come from an empty input. It is
  // short enough for the pipe to take it without a reader.
  ASSERT_EQ(write(ends[1], addressLine.data(), addressLine.size()),
            static_cast<ssize_t>(addressLine.size()));
  auto file = std::make_unique<ConfigFile>();
  attachConfigFile(*file, SystemFile{ends[0]});
  ConfigReader reader;
  reader.file = file.get();
  EepromImage image = imageWithNodeId(programmed);
  EXPECT_EQ(writeBack(reader, image, false), WriteBackPlan::cannotRead);
  closeConfigFile(*file);
  // Only the write end is closed directly; the read end was handed to the file object.
  close(ends[1]);
}

// The run's order: the commands are read, then the same reader writes back.
TEST(WriteBackFile, FollowsTheFirstPassOnTheSameReader) {
  // The PauseID line is full of 42 and 57 and must come through unchanged: the avoidance applies
  // to the station address alone, and so does the rewriting.
  const std::string before = "Medium = 10BASET ; twisted pair\r\n" + withCrLf(addressLine) +
                             "PauseID = 42 57 42 57 42 57\r\n";
  OpenConfig config(before);
  ConsoleCapture console;
  // The image starts without the address of the file. The first pass has to store it through
  // workingImage, or the write-back could not arrive at 44 56.
  EepromImage image = defaultImage;
  CommandState state;
  state.workingImage = &image;
  ASSERT_EQ(readCommands(config.reader, state), MessageCode::none);
  // The reader is passed on just as the first pass left it, with no rewind here, so the write-back
  // has to find the start of the file by itself.
  ASSERT_EQ(writeBack(config.reader, image, false), WriteBackPlan::planned);
  EXPECT_EQ(console.text(), "");
  std::string after = before;
  after.replace(after.find("44 55"), 5, "44 56");
  EXPECT_EQ(config.closeAndRead(), after);
}

bool isHexDigitChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Files pieced together from fragments of the syntax: whatever they hold, the two
// passes keep the file's length, change nothing at or after a 1Ah, and change only
// hexadecimal digits, into upper-case ones.
TEST(WriteBackFile, ArbitraryFilesChangeOnlyHexDigits) {
  // The pieces include whole lines, broken lines and lone syntax characters. Some are meant to
  // join: the NODEIDx piece has five values and becomes a complete line only if a piece such as "
  // 06" follows it.
  const char* const pieces[] = {"NodeID", "nodeid2", "Node", "=", " ", "\t", "\r", "\n",
                                "\r\n", ";", "[", "]", "0a", "FF", "42", "57", "5", "555",
                                "-", "VID", "S", "\x1a", "\xE9", "x_",
                                "NodeID = 0a 11 22 33 44 55", "NODEIDx=01\t02 03 04 05",
                                " 06", " 6f"};
  const int pieceCount = static_cast<int>(sizeof pieces / sizeof pieces[0]);
  // A fixed seed gives the same files on each run, so a failure can be repeated.
  uint32_t seed = 2024;
  int filesRewritten = 0;
  for (int round = 0; round < 400; ++round) {
    std::string before;
    for (int n = 0; n < 60; ++n) {
      seed = seed * 1103515245u + 12345u;
      // The upper bits pick the piece, because the low bits of a generator of this kind repeat
      // after a few steps. The unsigned arithmetic wraps by definition.
      before += pieces[(seed >> 16) % static_cast<uint32_t>(pieceCount)];
    }
    OpenConfig config(before);
    ConsoleCapture console;
    EepromImage image = defaultImage;
    CommandState state;
    state.workingImage = &image;
    readCommands(config.reader, state);  // may stop early; the write-back runs anyway
    // Even rounds let 42 and 57 stand and odd rounds avoid them, so both settings meet arbitrary
    // text.
    ASSERT_EQ(writeBack(config.reader, image, round % 2 == 0), WriteBackPlan::planned);
    std::string after = config.closeAndRead();
    // Has to come before the loop, which uses one index for both strings.
    ASSERT_EQ(after.size(), before.size()) << before;
    if (after != before) ++filesRewritten;
    // Without a 1Ah this is npos, which is above each index, so the check below then allows
    // changes anywhere in the file.
    std::size_t textEnd = before.find('\x1a');
    for (std::size_t i = 0; i < before.size(); ++i) {
      if (after[i] == before[i]) continue;
      ASSERT_LT(i, textEnd) << before;
      ASSERT_TRUE(isHexDigitChar(before[i])) << before;
      // A digit may change in case alone, as 0a to 0A, but what is written is never a lower-case
      // letter.
      ASSERT_TRUE(isHexDigitChar(after[i]) && !(after[i] >= 'a' && after[i] <= 'f')) << before;
    }
  }
  EXPECT_GT(filesRewritten, 0);  // the fragments do reach the rewriting
}

// --- planning, the programmed line, and the undo ----------------------------------

TEST(WriteBackAdvance, TellsWhenTheAddressBlockIsUsedUp) {
  EepromImage image = imageWithNodeId({0x00, 0x11, 0x22, 0xFF, 0xFF, 0xFE});
  // The first advance reaches FF FF FF, which is still a usable address, so it reports false. The
  // second wraps and reports true, and by then the image already holds the zero counter, as the
  // last check shows.
  EXPECT_FALSE(advanceNodeId(image, false));
  EXPECT_TRUE(advanceNodeId(image, false));
  EXPECT_EQ(nodeIdBytesOf(image), (NodeIdBytes{0x00, 0x11, 0x22, 0x00, 0x00, 0x00}));
}

// The run advances exactly the line that gave the card its address; the trap forms
// program one line and would advance none (or another).
TEST(WriteBackPlanning, FindsTheProgrammedLineOnlyWhereTheSecondPassRewritesIt) {
  struct Case {
    const char* text;
    // Whether the plan covers the line from which the first pass took the address.
    bool rewritten;
  } cases[] = {
      {"NodeID = 00 11 22 33 44 55\n", true},
      {"nodeid =\t00 11 22 33 44 55 ; the line\n", true},
      {"Node = 00 11 22 33 44 55\n", false},
      {"Medium = 10BASET NodeID = 00 11 22 33 44 55\n", false},
      {"Medium\n[x]\nNodeID = 00 11 22 33 44 55\n", false},
  };
  for (const Case& c : cases) {
    for (bool crLf : {false, true}) {
      OpenConfig config(crLf ? withCrLf(c.text) : c.text);
      ConsoleCapture console;
      EepromImage image = defaultImage;
      CommandState state;
      state.workingImage = &image;
      ASSERT_EQ(readCommands(config.reader, state), MessageCode::none) << c.text;
      // The first pass accepts an address in each of these texts, even from the short keyword
      // Node, from behind another command and from below the heading. A false in the table
      // therefore means that the two passes disagree about the line, not that no address was read.
      ASSERT_TRUE(state.nodeIdAccepted) << c.text;
      auto plan = std::make_unique<NodeIdWriteBack>();
      ASSERT_EQ(planNodeIdWriteBack(config.reader, image, false, *plan), WriteBackPlan::planned);
      // The two passes are tied together by the position of the values in the file: the first one
      // records it, and the plan is asked whether it rewrites that place.
      EXPECT_EQ(writeBackRewrites(*plan, state.nodeIdValueOffset), c.rewritten) << c.text;
      EXPECT_EQ(config.closeAndRead(), crLf ? withCrLf(c.text) : std::string(c.text))
          << "planning writes nothing";
    }
  }
}

// The undo gives back the original characters (lower case included) of every line
// that still holds what was written, and leaves a line edited meanwhile alone.
TEST(WriteBackUndo, RestoresUnchangedLinesAndLeavesEditedOnesAlone) {
  // The lower-case 5a matters: an undo that printed the old address anew would give 5A, while one
  // that puts the saved characters back gives 5a.
  const std::string before = "NodeID = 00 11 22 33 44 5a\nNodeID2 = 01 02 03 04 05 06\n";
  OpenConfig config(before);
  EepromImage image = imageWithNodeId({0x00, 0x11, 0x22, 0x33, 0x44, 0x5A});
  // Kept here and not made by the helper, since the undo needs the plan that this write-back
  // filled.
  auto plan = std::make_unique<NodeIdWriteBack>();
  ASSERT_EQ(writeBackNodeId(config.reader, image, false, *plan), WriteBackPlan::planned);
  // The file stays open for the undo, so the changes must be flushed before the path is read. The
  // image's 5A advances to 5B for the first line and to 5C for the second, whose own old values
  // don't count.
  ASSERT_TRUE(flushConfigFile(*config.file));
  EXPECT_EQ(readFile(config.path),
            "NodeID = 00 11 22 33 44 5B\nNodeID2 = 00 11 22 33 44 5C\n");

  // Someone edits the second line while the card is being programmed.
  std::string edited = "NodeID = 00 11 22 33 44 5B\nNodeID2 = 00 11 22 33 44 99\n";
  // The edit keeps the length of the text, so the positions in the plan still fit. The first line
  // holds what was written, the second no longer does.
  writeFile(config.path, edited);
  // A line left alone because of an edit is no failure: the undo still reports true. The edited
  // line keeps its 99 and does not go back to 01 to 06.
  ASSERT_TRUE(undoNodeIdWriteBack(*config.file, *plan));
  EXPECT_EQ(config.closeAndRead(),
            "NodeID = 00 11 22 33 44 5a\nNodeID2 = 00 11 22 33 44 99\n");
}

}  // namespace
