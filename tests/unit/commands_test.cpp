// SPDX-License-Identifier: GPL-2.0-or-later
#include "config/commands.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/config_test_support.h"

namespace {

using WordValues = std::vector<std::pair<int, uint16_t>>;  // image word, value

// The three station-address words of six NodeID bytes.
WordValues nodeIdWords(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4, uint8_t b5) {
  // The first byte of each pair becomes the low half of its word: 00 11 22 33 44 55 gives 0x1100,
  // 0x3322 and 0x5544 in words 1, 2 and 3. The shift is done in int, so the cast brings the result
  // back to 16 bits.
  return {{1, static_cast<uint16_t>(b1 << 8 | b0)},
          {2, static_cast<uint16_t>(b3 << 8 | b2)},
          {3, static_cast<uint16_t>(b5 << 8 | b4)}};
}

// Takes the first list by value and so appends to a copy, which leaves shared constants such as
// address unchanged. If a word were in both lists, the entry from b would win, because the test
// assigns the values in list order.
WordValues plus(WordValues a, const WordValues& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The expected words and the command line below carry the same six bytes and must be changed
// together. None of the bytes is 42h or 57h, so the address is accepted with ignore42Or57 false.
const WordValues address = nodeIdWords(0x00, 0x11, 0x22, 0x33, 0x44, 0x55);
const std::string addressLine = "NodeID = 00 11 22 33 44 55\n";

// One row of the tables below. The rows fill the members by position, so a member added or moved
// here changes the meaning of every row.
struct CommandCase {
  // Becomes part of the GoogleTest name through caseName, so it may hold only letters, digits and
  // underscores and must be unique within its suite.
  const char* name;
  // A std::string and not a C string, because some texts are put together with + and one holds a
  // zero byte.
  std::string text;
  // Copied to the command state. When true, the bytes 42h and 57h are accepted in NodeID and
  // ProductID; when false, they end the reading with an error code.
  bool ignore42Or57;
  // A rejected line does not show here: it only prints a message and the reading goes on, so such
  // cases still expect none. Other codes come from a repeated command or a refused 42h or 57h.
  MessageCode result;
  WordValues words;     // the words that differ from the defaults
  std::string console;  // what the reading printed
  // Starts at 1 and goes up with each line end read. "VID = 34 12" stops at 1, and the same text
  // with a final line end stops at 2. A repeated command stops on its own line, before that line's
  // end is counted.
  int lineNumber;       // where the reading stopped
};

// Passed as the last argument of each instantiation, so that a failure is reported under the
// case's name and not under its index.
std::string caseName(const testing::TestParamInfo<CommandCase>& info) {
  return info.param.name;
}

// The fixture holds no state. Each round of the test builds its own file, capture, image and
// command state, so the cases do not depend on their order.
class ReadCommandsTest : public testing::TestWithParam<CommandCase> {};

// Every case runs on the text as written (LF) and with CR LF line ends: the results
// are the same.
TEST_P(ReadCommandsTest, SetsTheImageAndReports) {
  const CommandCase& c = GetParam();
  // Starting from the defaults makes each word that a case does not list an expectation too: it
  // must keep its default value.
  EepromImage expected = defaultImage;
  // The listed value replaces the whole word, so a case on word 0 gives the sum of all bits that
  // its commands leave there, not only the bits of one command.
  for (const auto& [word, value] : c.words) expected.words[word] = value;

  for (const std::string& text : {c.text, withCrLf(c.text)}) {
    // Stays in force to the end of the round and marks each failure with the kind of line end. The
    // label is chosen by size alone, so it reads "LF" in both rounds when the two texts are
    // equally long.
    SCOPED_TRACE(text.size() == c.text.size() ? "LF" : "CR LF");
    OpenConfig config(text);
    ConsoleCapture console;
    EepromImage image = defaultImage;
    // Must be new for each round: it remembers which commands were seen, and a state kept from the
    // LF round would make the same commands duplicates in the CR LF round.
    CommandState state;
    // The commands are stored through this pointer, so the image has to outlive the call to
    // readCommands.
    state.workingImage = &image;
    state.ignore42Or57 = c.ignore42Or57;

    EXPECT_EQ(readCommands(config.reader, state), c.result);
    // Goes over the whole image and not just the listed words, so a value stored in the wrong word
    // fails twice: where it is missing and where it landed.
    for (int w = 0; w < imageWordCount; ++w) {
      EXPECT_EQ(image.words[w], expected.words[w]) << "word " << w;
    }
    EXPECT_EQ(console.text(), c.console);
    // One number serves both rounds, so CR LF has to count as a single line end.
    EXPECT_EQ(config.reader.lineNumber, c.lineNumber);
    EXPECT_EQ(config.closeAndRead(), text);  // reading never changes the file
  }
}

INSTANTIATE_TEST_SUITE_P(
    Typical, ReadCommandsTest,
    testing::Values(
        CommandCase{"MediumAndNodeId", "Medium = 10BASET\n" + addressLine, false,
                    MessageCode::none, plus({{0, 0x0040}}, address), "", 3},
        CommandCase{"AllOneWordCommands",
                    "PauseType = 01 02\nASID = 03 04\nVID = 34 12\nDID = 78 56\n"
                    "SVID = 05 06\nSID = 07 08\n",
                    false, MessageCode::none,
                    {{8, 0x0201}, {12, 0x0403}, {13, 0x1234}, {14, 0x5678}, {15, 0x0605},
                     {16, 0x0807}},
                    "", 7},
        CommandCase{"ByteLists",
                    "ProductID = 01 02 03 04 05 06 07 08\nPauseID = 0a 0B 0c 0D 0e 0F\n", false,
                    MessageCode::none,
                    {{4, 0x0201}, {5, 0x0403}, {6, 0x0605}, {7, 0x0807}, {9, 0x0B0A},
                     {10, 0x0D0C}, {11, 0x0F0E}},
                    "", 3},
        CommandCase{"TwoCommandsOnOneLine", "VID = 34 12 DID = 78 56\n", false,
                    MessageCode::none, {{13, 0x1234}, {14, 0x5678}}, "", 2},
        CommandCase{"NoBlanks", "VID=34 12\nMedium=10BASET", false, MessageCode::none,
                    {{13, 0x1234}, {0, 0x0040}}, "", 2},
        CommandCase{"NoFinalNewline", "VID = 34 12", false, MessageCode::none,
                    {{13, 0x1234}}, "", 1},
        CommandCase{"EqualsOnALaterLine", "VID\n\n= 34 12\n", false, MessageCode::none,
                    {{13, 0x1234}}, "", 4},
        CommandCase{"CommentBeforeEquals", "VID ; vendor\n= 34 12\n", false,
                    MessageCode::none, {{13, 0x1234}}, "", 3}),
    caseName);

INSTANTIATE_TEST_SUITE_P(
    Keywords, ReadCommandsTest,
    testing::Values(
        CommandCase{"NodeAbbreviation", "Node = 00 11 22 33 44 55\n", false, MessageCode::none,
                    address, "", 2},
        CommandCase{"NodeIdLowerCase", "nodeid = 00 11 22 33 44 55\n", false,
                    MessageCode::none, address, "", 2},
        CommandCase{"NodeIdUpperCase", "NODEID = 00 11 22 33 44 55\n", false,
                    MessageCode::none, address, "", 2},
        CommandCase{"LongerThanTheKeyword", "NodeIDs = 00 11 22 33 44 55\n", false,
                    MessageCode::none, {}, rejected(1), 2},
        CommandCase{"PSelectsPauseId", "P = 01 02 03 04 05 06\n", false, MessageCode::none,
                    {{9, 0x0201}, {10, 0x0403}, {11, 0x0605}}, "", 2},
        CommandCase{"PauseSelectsPauseId", "Pause = 01 02 03 04 05 06\n", false,
                    MessageCode::none, {{9, 0x0201}, {10, 0x0403}, {11, 0x0605}}, "", 2},
        CommandCase{"PauseTSelectsPauseType", "PauseT = 01 02\n", false, MessageCode::none,
                    {{8, 0x0201}}, "", 2},
        CommandCase{"FuAndF", "FU = USED\nF = USED\n", false, MessageCode::none,
                    {{0, 0x4020}}, "", 3},
        CommandCase{"SSelectsSid", "S = 34 12\n", false, MessageCode::none, {{16, 0x1234}},
                    "", 2},
        CommandCase{"SvSelectsSvid", "SV = 34 12\n", false, MessageCode::none,
                    {{15, 0x1234}}, "", 2},
        CommandCase{"ASelectsAsid", "a = 34 12\n", false, MessageCode::none, {{12, 0x1234}},
                    "", 2},
        CommandCase{"EmptyKeywordSelectsSid", "= 34 12\n", false, MessageCode::none,
                    {{16, 0x1234}}, "", 2},
        CommandCase{"UnknownKeyword", "Speed = 100\nVID = 34 12\n", false, MessageCode::none,
                    {{13, 0x1234}}, rejected(1), 3},
        CommandCase{"OverlongKeyword", "NodeID" + std::string(150, 'x') + " = 00\n", false,
                    MessageCode::none, {}, rejected(1), 2},
        CommandCase{"KeywordAloneAtTheEnd", "VID", false, MessageCode::none, {}, rejected(1),
                    1},
        CommandCase{"KeywordAloneOnTheLastLine", "VID\n", false, MessageCode::none, {},
                    rejected(2), 2},
        CommandCase{"KeywordAloneTakesTheNextLine", "S\nMedium = 10BASET\nVID = 34 12\n",
                    false, MessageCode::none, {{13, 0x1234}}, rejected(2), 4}),
    caseName);

// Most value words need only begin the text: "autosense" and "NOTUSEDX" pass, while "AUT" and
// "NOTUSE" are too short. USED is the exception and must match to its end, so "usedx" is rejected.
// Commands that share word 0 keep each other's bits: 32k gives 0x0003 and 10BASE2 gives 0x00C0,
// together 0x00C3. FCE depends on order: its bit 0x0020 remains only if FUDUP = USED was read
// earlier. Otherwise FCE = USED is accepted without a message and leaves no bit.
INSTANTIATE_TEST_SUITE_P(
    ValueWords, ReadCommandsTest,
    testing::Values(
        CommandCase{"MediumAutoPrefix", "Medium = autosense\n", false, MessageCode::none, {},
                    "", 2},
        CommandCase{"Medium10Base2Prefix", "Medium = 10base2x\n", false, MessageCode::none,
                    {{0, 0x00C0}}, "", 2},
        CommandCase{"Medium10Base5", "Medium = 10BASE5\n", false, MessageCode::none,
                    {{0, 0x0080}}, "", 2},
        CommandCase{"MediumTooShort", "Medium = 10BASE\n", false, MessageCode::none, {},
                    rejected(1), 2},
        CommandCase{"MediumAut", "Medium = AUT\n", false, MessageCode::none, {}, rejected(1),
                    2},
        CommandCase{"MediumMissing", "Medium =\nVID = 34 12\n", false, MessageCode::none,
                    {{13, 0x1234}}, rejected(1), 3},
        CommandCase{"MediumAtEnd", "Medium = ", false, MessageCode::none, {}, rejected(1), 1},
        CommandCase{"BootRom8KB", "BootROM = 8KB\n", false, MessageCode::none, {{0, 0x0001}},
                    "", 2},
        CommandCase{"BootRom16kb", "BootROM = 16kb\n", false, MessageCode::none,
                    {{0, 0x0002}}, "", 2},
        CommandCase{"BootRomDisabled", "BootROM = disabled\n", false, MessageCode::none, {},
                    "", 2},
        CommandCase{"BootRom4K", "BootROM = 4K\n", false, MessageCode::none, {}, rejected(1),
                    2},
        CommandCase{"BootRom16", "BootROM = 16\n", false, MessageCode::none, {}, rejected(1),
                    2},
        CommandCase{"LaterCommandKeepsEarlierBits", "B = 32k\nMedium = 10BASE2\n", false,
                    MessageCode::none, {{0, 0x00C3}}, "", 3},
        CommandCase{"PwrdnUsed", "PWRDN = used\n", false, MessageCode::none, {{0, 0x0200}},
                    "", 2},
        CommandCase{"EarlyUsed", "E = USED\n", false, MessageCode::none, {{0, 0x0800}}, "",
                    2},
        CommandCase{"FudupUsed", "FUDUP = Used\n", false, MessageCode::none, {{0, 0x4000}},
                    "", 2},
        CommandCase{"UsedxLower", "PWRDN = usedx\n", false, MessageCode::none, {},
                    rejected(1), 2},
        CommandCase{"UsedxUpper", "PWRDN = USEDX\n", false, MessageCode::none, {},
                    rejected(1), 2},
        CommandCase{"NotUsedPrefix", "EARLY = NOTUSEDX\n", false, MessageCode::none, {}, "",
                    2},
        CommandCase{"NotUse", "EARLY = NOTUSE\n", false, MessageCode::none, {}, rejected(1),
                    2},
        CommandCase{"LedsColRxTx", "LEDS1_0 = COLRXTX\n", false, MessageCode::none, {}, "",
                    2},
        CommandCase{"LedsLinkRxTx", "L = linkrxtx\n", false, MessageCode::none,
                    {{0, 0x1000}}, "", 2},
        CommandCase{"LedsColCrsMcsb", "LEDS1_0 = COLCRSMCSB\n", false, MessageCode::none,
                    {{0, 0x2000}}, "", 2},
        CommandCase{"LedsLinkCrsMcsbPrefix", "LEDS1_0 = linkcrsmcsbx\n", false,
                    MessageCode::none, {{0, 0x3000}}, "", 2},
        CommandCase{"LedsLink", "LEDS1_0 = LINK\n", false, MessageCode::none, {},
                    rejected(1), 2},
        CommandCase{"FceBeforeFudup", "FCE = USED\nFUDUP = USED\n", false, MessageCode::none,
                    {{0, 0x4000}}, "", 3},
        CommandCase{"FceAfterFudup", "FUDUP = USED\nFCE = USED\n", false, MessageCode::none,
                    {{0, 0x4020}}, "", 3},
        CommandCase{"FceAfterFudupNotUsed", "FUDUP = NOTUSED\nFCE = USED\n", false,
                    MessageCode::none, {}, "", 3},
        CommandCase{"FceNotUsedAfterFudup", "FUDUP = USED\nFCE = NOTUSED\n", false,
                    MessageCode::none, {{0, 0x4000}}, "", 3}),
    caseName);

INSTANTIATE_TEST_SUITE_P(
    ByteValues, ReadCommandsTest,
    testing::Values(
        CommandCase{"FiveValues", "NodeID = 00 11 22 33 44\n", false, MessageCode::none, {},
                    rejected(1), 2},
        CommandCase{"FiveValuesThenAnother",
                    "NodeID = 00 11 22 33 44\nNodeID = 00 11 22 33 44 55\n", false,
                    MessageCode::duplicatedCommand, {}, rejected(1), 2},
        CommandCase{"SeventhValue", "NodeID = 00 11 22 33 44 55 66\n", false,
                    MessageCode::none, address, rejected(1), 2},
        CommandCase{"SeventhValueIsAKeyword", "NodeID = 00 11 22 33 44 55 EA\nMedium = 10BASET\n",
                    false, MessageCode::none, address, rejected(2), 3},
        CommandCase{"OneDigit", "NodeID = 00 11 2 33 44 55\n", false, MessageCode::none, {},
                    rejected(1), 2},
        CommandCase{"ThreeDigits", "NodeID = 00 11 223 33 44 55\n", false, MessageCode::none,
                    {}, rejected(1), 2},
        CommandCase{"Dashes", "NodeID = 00-11-22-33-44-55\n", false, MessageCode::none, {},
                    rejected(1), 2},
        CommandCase{"Colons", "NodeID = 00:11:22:33:44:55\n", false, MessageCode::none, {},
                    rejected(1), 2},
        CommandCase{"PrefixOnly", "NodeID = 0x 11 22 33 44 55\n", false, MessageCode::none, {},
                    rejected(1), 2},
        CommandCase{"NotHex", "VID = ZZ 12\n", false, MessageCode::none, {}, rejected(1), 2},
        CommandCase{"OneWordPrefixOnly", "VID = 0x 12\n", false, MessageCode::none, {},
                    rejected(1), 2},
        CommandCase{"OneWordTooFew", "VID = 34\n", false, MessageCode::none, {}, rejected(1),
                    2},
        CommandCase{"OneWordTooFewAtEnd", "VID = 34", false, MessageCode::none, {},
                    rejected(1), 1},
        CommandCase{"OneWordTooMany", "VID = 34 12 56\n", false, MessageCode::none,
                    {{13, 0x1234}}, rejected(1), 2},
        CommandCase{"ValueOnTheNextLine", "VID =\n34 12\n", false, MessageCode::none, {},
                    rejected(1) + rejected(2), 3},
        CommandCase{"CommentInPlaceOfAValue", "VID = 34 ;c\nDID = 78 56\n", false,
                    MessageCode::none, {{14, 0x5678}}, rejected(1), 3},
        CommandCase{"NodeId42", "Medium = 10BASET\nNodeID = 00 11 42 33 44 55\n", false,
                    MessageCode::nodeId42Or57, {{0, 0x0040}}, "", 2},
        CommandCase{"NodeId57Last", "NodeID = 00 11 22 33 44 57", false,
                    MessageCode::nodeId42Or57, {}, "", 1},
        CommandCase{"NodeId42With57AllowedByI", "NodeID = 00 11 42 33 44 57\n", true,
                    MessageCode::none, nodeIdWords(0x00, 0x11, 0x42, 0x33, 0x44, 0x57), "", 2},
        CommandCase{"ProductId57", "\nProductID = 01 02 03 04 05 06 07 57\n", false,
                    MessageCode::productId42Or57, {}, "", 2},
        CommandCase{"ProductId42AllowedByI", "ProductID = 42 02 03 04 05 06 07 57\n", true,
                    MessageCode::none, {{4, 0x0242}, {5, 0x0403}, {6, 0x0605}, {7, 0x5707}},
                    "", 2},
        CommandCase{"MalformedBefore42", "NodeID = 00 ZZ 42 33 44 55\n", false,
                    MessageCode::none, {}, rejected(1), 2},
        CommandCase{"FortyTwoBeforeMalformed", "NodeID = 00 42 ZZ 33 44 55\n", false,
                    MessageCode::nodeId42Or57, {}, "", 1},
        CommandCase{"PauseIdTakes42And57", "PauseID = 42 57 42 57 42 57\n", false,
                    MessageCode::none, {{9, 0x5742}, {10, 0x5742}, {11, 0x5742}}, "", 2},
        CommandCase{"OneWordTakes42And57", "VID = 42 57\n", false, MessageCode::none,
                    {{13, 0x5742}}, "", 2}),
    caseName);

INSTANTIATE_TEST_SUITE_P(
    Structure, ReadCommandsTest,
    testing::Values(
        CommandCase{"Duplicate", "VID = 34 12\nVID = 78 56\n", false,
                    MessageCode::duplicatedCommand, {{13, 0x1234}}, "", 2},
        CommandCase{"DuplicateAfterRejectedFirst", "VID = ZZ\nVID = 34 12\n", false,
                    MessageCode::duplicatedCommand, {}, rejected(1), 2},
        CommandCase{"DuplicateThroughAbbreviation", "Node = 00 11 22 33 44 55\n" + addressLine,
                    false, MessageCode::duplicatedCommand, address, "", 2},
        CommandCase{"DuplicateEmptyKeyword", "S = 34 12\n= 78 56\n", false,
                    MessageCode::duplicatedCommand, {{16, 0x1234}}, "", 2},
        CommandCase{"NoEqualsIsNoOccurrence", "VID 34 12\nVID = 34 12\n", false,
                    MessageCode::none, {{13, 0x1234}}, rejected(1), 3},
        CommandCase{"CommentLines", "; NodeID = 00 11 22 33 44 55\nVID = 34 12 ; vendor\n",
                    false, MessageCode::none, {{13, 0x1234}}, "", 3},
        CommandCase{"SectionBlockSwallowsTheRest", "VID = 34 12\n[Card]\nDID = 78 56\n",
                    false, MessageCode::none, {{13, 0x1234}}, "", 2},
        CommandCase{"SectionBlockAfterACommand", "VID = 34 12 [x] DID = 78 56\n", false,
                    MessageCode::none, {{13, 0x1234}}, "", 1},
        CommandCase{"SectionBlockFirst", "[Card]\n" + addressLine, false, MessageCode::none,
                    {}, "", 1},
        CommandCase{"EndsInComment", "VID = 34 12\n; comment", false, MessageCode::none,
                    {{13, 0x1234}}, "", 2},
        CommandCase{"EndsInHeader", "VID = 34 12\n[abc", false, MessageCode::none,
                    {{13, 0x1234}}, "", 2},
        CommandCase{"LoneCr", "VID = 34 12\rDID = 78 56\n", false, MessageCode::none,
                    {{13, 0x1234}}, rejected(1), 2},
        CommandCase{"OneAhEndsTheFile", "VID = 34 12\n\x1a" "DID = 78 56\n", false,
                    MessageCode::none, {{13, 0x1234}}, "", 2},
        CommandCase{"HighByteAfterAValue", "VID = 34 12\xE9\nDID = 78 56\n", false,
                    MessageCode::none, {{13, 0x1234}, {14, 0x5678}}, rejected(1), 3},
        CommandCase{"ZeroByte", std::string("VID = 34 12\n\0x\nDID = 78 56\n", 27), false,
                    MessageCode::none, {{13, 0x1234}, {14, 0x5678}}, rejected(2), 4}),
    caseName);

// Looks at the command state itself, which the table cases show only through their results.
TEST(ReadCommandsSeen, ARejectedLineStillCountsAsTheCommandsOccurrence) {
  // Both lines are rejected for different reasons: the first has its "=" but two values in place
  // of six, the second has no "=".
  OpenConfig config("NodeID = 00 11\nMedium 10BASET\n");
  ConsoleCapture console;
  EepromImage image = defaultImage;
  CommandState state;
  state.workingImage = &image;
  // Two rejected lines still give none, so a caller cannot tell from the result alone that each
  // line was taken.
  EXPECT_EQ(readCommands(config.reader, state), MessageCode::none);
  // Marked when "=" was read, before the values were judged. A correct NodeID further down would
  // therefore be refused as a duplicate.
  EXPECT_TRUE(state.commandSeen[fieldNodeID]);
  // Kept apart from commandSeen, so that a NodeID that was tried can be told from one that was
  // stored.
  EXPECT_FALSE(state.nodeIdAccepted);
  EXPECT_FALSE(state.commandSeen[fieldMedium]);  // no "=" was read
  // The two bytes that were well formed must not reach the image either: a command is stored whole
  // or not at all.
  EXPECT_FALSE(imagesDiffer(image, defaultImage));
}

// The counterpart of the test above: six well-formed values, with no 42h or 57h among them, set
// the flag.
TEST(ReadCommandsSeen, AnAcceptedNodeIdIsTold) {
  OpenConfig config("NodeID = 00 00 54 52 00 98\n");
  ConsoleCapture console;
  EepromImage image = defaultImage;
  CommandState state;
  state.workingImage = &image;
  EXPECT_EQ(readCommands(config.reader, state), MessageCode::none);
  EXPECT_TRUE(state.nodeIdAccepted);
}

// A NodeID written as --nodeid and the log write it is rejected like any malformed line,
// and its line is kept for the run's hint; other malformed values are not taken for it.
TEST(ReadCommandsSeen, NodeIdValuesJoinedByColonsAreToldApart) {
  // A text and the line number expected in nodeIdColonLine, where 0 means that no line was noted.
  struct Row {
    const char* config;
    int64_t colonLine;
  };
  // The comment line in the first row makes the expected number 2, which tells a real line number
  // from a mere flag. One colon between two values is enough, even after plain values, as in
  // "44:55". A colon before the first value joins nothing and gives 0, as do dashes and a list
  // that is too short. LastNodeID with colons gives 0 too, since only NodeID is noted.
  for (const Row& row : {Row{"; x\nNodeID = 00:11:22:33:44:55\n", 2},
                         Row{"NodeID = 00 11:22:33:44:55\n", 1},
                         Row{"NodeID = 00 11 22 33 44:55\n", 1},
                         Row{"NodeID = :00 11 22 33 44 55\n", 0},
                         Row{"NodeID = 00-11-22-33-44-55\n", 0},
                         Row{"NodeID = 00 11 22\n", 0},
                         Row{"LastNodeID = 00:11:22:33:44:FF\n", 0}}) {
    OpenConfig config(row.config);
    ConsoleCapture console;
    EepromImage image = defaultImage;
    CommandState state;
    state.workingImage = &image;
    // A line with colons is a rejected line like others and does not end the reading with an
    // error. The text is added to each message because the rows have no names.
    EXPECT_EQ(readCommands(config.reader, state), MessageCode::none) << row.config;
    EXPECT_EQ(state.nodeIdColonLine, row.colonLine) << row.config;
    // Holds for every row: noting the line of the colons never means that the address was taken.
    EXPECT_FALSE(state.nodeIdAccepted) << row.config;
  }
}

// The LastNodeID command among the others.
struct KeywordCase {
  // The keyword as it would stand before "=", in full or shortened, and in upper or lower case.
  const char* token;
  int code;  // noField: no command
};

// The new row changes the command of no token that selected one before it came.
TEST(LastNodeIdKeyword, EveryTokenSelectsTheCommandItSelectedBefore) {
  // LastNodeID and LEDS1_0 both begin with L, and a lone L has to go on selecting LEDS1_0. As the
  // later of two matching rows is chosen, the row of LastNodeID must come before that of LEDS1_0.
  // From the second letter on the two are distinct: "La" is LastNodeID, "LE" is LEDS1_0 and "Lx"
  // is neither.
  const KeywordCase cases[] = {
      {"", fieldSID},           {"L", fieldLEDS1_0},      {"l", fieldLEDS1_0},
      {"LE", fieldLEDS1_0},     {"LED", fieldLEDS1_0},    {"LEDS1_0", fieldLEDS1_0},
      {"N", fieldNodeID},       {"Node", fieldNodeID},    {"NodeID", fieldNodeID},
      {"NodeIDs", noField},     {"P", fieldPauseID},      {"S", fieldSID},
      {"E", fieldEARLY},        {"A", fieldASID},         {"La", fieldLastNodeID},
      {"Last", fieldLastNodeID}, {"LASTNODEID", fieldLastNodeID},
      {"LastNodeID", fieldLastNodeID}, {"LastNodeIDs", noField}, {"Lx", noField},
      // Keywords that begin alike: the later row is chosen.
      {"F", fieldFCE},          {"FU", fieldFUDUP},       {"Pa", fieldPauseID},
      {"PauseT", fieldPauseType}, {"PW", fieldPWRDN},     {"Pr", fieldProductID},
      {"SV", fieldSVID},        {"B", fieldBootROM},      {"M", fieldMedium},
  };
  for (const KeywordCase& c : cases) {
    SCOPED_TRACE(c.token);
    // Asks the lookup directly, without a file or a reader, so a failure here points to the
    // keyword table and not to the parsing around it.
    EXPECT_EQ(lookUpKeyword(c.token), c.code);
  }
}

// One LastNodeID text with what the command state must hold after it. The rows fill the members by
// position.
struct LastNodeIdCase {
  // Used only in the failure trace and not as a test name, so blanks and commas are allowed here,
  // unlike in CommandCase.
  const char* name;
  std::string text;
  MessageCode result;
  // Whether an address was stored. It can be true along with an error result: in the repeated case
  // the first command was taken before the second one ended the reading.
  bool given;
  // The six bytes in the order of the text, not paired into words as in the image. Left empty
  // where given is false, since it is not compared then.
  std::vector<uint8_t> last;
  std::string console;
};

// LastNodeID shares the value rules of NodeID, six values of two digits separated by blanks, but
// its result goes to the command state and not to the image.
TEST(LastNodeIdCommand, IsReadLikeNodeIdAndChangesNoWordOfTheImage) {
  // 42h and 57h pass here although ignore42Or57 is not set, whereas NodeID would end the reading
  // at the first of them. The last row repeats the command through the abbreviation "Last": it
  // counts as a duplicate even with equal values, and the address from the first line stays.
  const LastNodeIdCase cases[] = {
      {"taken", "LastNodeID = 00 11 22 33 4f FF\n", MessageCode::none, true,
       {0x00, 0x11, 0x22, 0x33, 0x4F, 0xFF}, ""},
      {"42h and 57h are a bound, not refused", "LastNodeID = 42 57 42 57 42 57\n",
       MessageCode::none, true, {0x42, 0x57, 0x42, 0x57, 0x42, 0x57}, ""},
      {"five values", "LastNodeID = 00 11 22 33 44\n", MessageCode::none, false, {},
       rejected(1)},
      {"separators", "LastNodeID = 00-11-22-33-44-55\n", MessageCode::none, false, {},
       rejected(1)},
      {"repeated", "LastNodeID = 00 11 22 33 4F FF\nLast = 00 11 22 33 4F FF\n",
       MessageCode::duplicatedCommand, true, {0x00, 0x11, 0x22, 0x33, 0x4F, 0xFF}, ""},
  };
  for (const LastNodeIdCase& c : cases) {
    SCOPED_TRACE(c.name);
    OpenConfig config(c.text);
    ConsoleCapture console;
    EepromImage image = defaultImage;
    CommandState state;
    state.workingImage = &image;
    EXPECT_EQ(readCommands(config.reader, state), c.result);
    EXPECT_EQ(state.lastNodeIdGiven, c.given);
    // Without an accepted command the stored bytes are not part of the expectation, so they are
    // compared only when one was given.
    if (c.given) {
      // Copies the six bytes into a vector, so that a mismatch prints both addresses in full and
      // not just the first differing byte.
      EXPECT_EQ(std::vector<uint8_t>(state.lastNodeId.bytes, state.lastNodeId.bytes + 6), c.last);
    }
    // Checked for the accepted rows as well: even a LastNodeID that was taken must leave the whole
    // image at its defaults.
    EXPECT_FALSE(imagesDiffer(image, defaultImage));
    EXPECT_EQ(console.text(), c.console);
  }
}

}  // namespace
