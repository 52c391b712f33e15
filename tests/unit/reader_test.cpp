// SPDX-License-Identifier: GPL-2.0-or-later
#include "config/reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/config_test_support.h"
#include "tests/support/reader_model.h"

namespace {

// What one read leaves: the token, and the character that comes next.
struct TokenCase {
  // Becomes the last part of the test's name through caseName, so it must be unique in its table
  // and made of letters and digits only, as GoogleTest requires.
  const char* name;
  std::string text;
  // True also goes with an empty token: "=00" stops the keyword at once, yet a character was there
  // to stop it. False stands for a read that met the end of the file before any token or stopping
  // character.
  bool found;
  std::string token;
  // An int, so that configEndOfFile fits beside the byte values. A high byte is expected as the
  // positive 0xE9, not as a negative char.
  int nextChar;
};

std::string caseName(const testing::TestParamInfo<TokenCase>& info) { return info.param.name; }

class KeywordTokenTest : public testing::TestWithParam<TokenCase> {};

// Each read runs on a fresh file and is judged twice, by the token in the reader's buffer and by
// what the file itself gives next. The buffer is compared only after a successful read, because a
// failed one has no token to promise.
TEST_P(KeywordTokenTest, EndsAtTheFirstNonTokenCharacterAndGivesItBack) {
  const TokenCase& c = GetParam();
  OpenConfig config(c.text);
  ASSERT_EQ(readKeyword(config.reader), c.found);
  if (c.found) {
    EXPECT_EQ(std::string(config.reader.tokenBuffer), c.token);
  }
  // Reads the file beneath the reader, without skipping blanks, so a lost or doubled character
  // shows. For "Node]x" this must be ']'; an 'x' would mean that the stopping character was never
  // given back.
  EXPECT_EQ(readConfigChar(*config.file), c.nextChar);
}

// A keyword is made of letters, digits and underscores, and blanks, empty lines, comments and
// section blocks before it are skipped. CR LF comes back as the single character '\n', while a CR
// without LF stays a CR and ends the token. The byte 0x1A ends the file wherever it stands, so the
// "x" after it in OneAhEndsToken can't be reached and the next character is configEndOfFile.
INSTANTIATE_TEST_SUITE_P(
    Keywords, KeywordTokenTest,
    testing::Values(
        TokenCase{"RunTogether", "NodeID=00", true, "NodeID", '='},
        TokenCase{"Underscore", "LEDS1_0 = x", true, "LEDS1_0", ' '},
        TokenCase{"LeadingBlanks", " \t x_1", true, "x_1", configEndOfFile},
        TokenCase{"EqualsFirst", "=00", true, "", '='},
        TokenCase{"MinusFirst", "-x", true, "", '-'},
        TokenCase{"Bracket", "Node]x", true, "Node", ']'},
        TokenCase{"Semicolon", "Node;x", true, "Node", ';'},
        TokenCase{"HighByte", "Ab\xE9", true, "Ab", 0xE9},
        TokenCase{"CrLf", "Node\r\nx", true, "Node", '\n'},
        TokenCase{"LoneCr", "Node\rx", true, "Node", '\r'},
        TokenCase{"LoneCrFirst", "\rx", true, "", '\r'},
        TokenCase{"EndOfFile", "Node", true, "Node", configEndOfFile},
        TokenCase{"OneAhEndsToken", "Node\x1a" "x", true, "Node", configEndOfFile},
        TokenCase{"OneAhFirst", " \x1a" "Node", false, "", configEndOfFile},
        TokenCase{"OnlyBlankLines", " \n\t\r\n", false, "", configEndOfFile},
        TokenCase{"EndsInComment", "\n; no newline", false, "", configEndOfFile},
        TokenCase{"EndsInHeader", "[Card\nNodeID = 1", false, "", configEndOfFile},
        TokenCase{"CommentThenKeyword", "; VID = 1\n  Medium", true, "Medium",
                  configEndOfFile}),
    caseName);

class ValueTokenTest : public testing::TestWithParam<TokenCase> {};

// Works as the keyword test does, with one more rule: a value is looked for on the current line
// only. The line number must therefore still be 1 even when the text goes on after a newline.
TEST_P(ValueTokenTest, StaysOnItsLineAndGivesBackTheCharacterAfter) {
  const TokenCase& c = GetParam();
  OpenConfig config(c.text);
  ASSERT_EQ(readValue(config.reader), c.found);
  if (c.found) {
    EXPECT_EQ(std::string(config.reader.tokenBuffer), c.token);
  }
  EXPECT_EQ(readConfigChar(*config.file), c.nextChar);
  EXPECT_EQ(config.reader.lineNumber, 1);
}

// Unlike a keyword, a value ends at an underscore, so "a_b" gives "a". For "  \n00" the read
// succeeds with an empty token and leaves the newline, which sets a missing value apart from the
// end of the file, where the read fails. In OneAh the literal is split because "\x1a12" would be
// read as one long hex escape.
INSTANTIATE_TEST_SUITE_P(
    Values, ValueTokenTest,
    testing::Values(
        TokenCase{"Blanks", " \t 00 11", true, "00", ' '},
        TokenCase{"SemicolonEnds", "0a;c", true, "0a", ';'},
        TokenCase{"NewlineNotSkipped", "  \n00", true, "", '\n'},
        TokenCase{"CrLfNotSkipped", " \r\n00", true, "", '\n'},
        TokenCase{"NoUnderscore", "a_b", true, "a", '_'},
        TokenCase{"Minus", "00-11", true, "00", '-'},
        TokenCase{"Colon", "00:11", true, "00", ':'},
        TokenCase{"HighByte", "ab\xE9", true, "ab", 0xE9},
        TokenCase{"LoneCr", "12\r34", true, "12", '\r'},
        TokenCase{"LastOnFile", "12", true, "12", configEndOfFile},
        TokenCase{"BlanksToEnd", "   ", false, "", configEndOfFile},
        TokenCase{"Empty", "", false, "", configEndOfFile},
        TokenCase{"OneAh", " \x1a" "12", false, "", configEndOfFile}),
    caseName);

// The buffer holds tokenBufferSize - 1 characters and the closing zero. Of 150 letters the first
// 99 are kept and the other 51 are read and dropped; of 300 digits 201 are dropped.
TEST(ReaderTest, LongTokensKeepTheirFirst99CharactersAndDropTheRest) {
  const std::string run(150, 'k');
  OpenConfig config(run + "=" + std::string(300, '7') + ";");
  ASSERT_TRUE(readKeyword(config.reader));
  EXPECT_EQ(std::string(config.reader.tokenBuffer), run.substr(0, tokenBufferSize - 1));
  // Shows that the surplus was consumed: had it stayed in the file, the next character would be
  // another 'k' and the rest of the name would pass for a new token.
  EXPECT_EQ(nextNonBlank(config.reader), '=');
  ASSERT_TRUE(readValue(config.reader));
  EXPECT_EQ(std::string(config.reader.tokenBuffer), std::string(tokenBufferSize - 1, '7'));
  EXPECT_EQ(readConfigChar(*config.file), ';');
}

// Takes a command through the calls in their usual order: keyword, equals sign, value. Both line
// endings must give the same count, so a CR LF pair may count once only.
TEST(ReaderTest, KeywordSkipsBlanksNewlinesAndCommentsAndCountsLines) {
  for (const std::string& text : {std::string("  \t\n; c = 1\n\n  Medium = AUTO ;x"),
                                  withCrLf("  \t\n; c = 1\n\n  Medium = AUTO ;x")}) {
    OpenConfig config(text);
    ASSERT_TRUE(readKeyword(config.reader));
    EXPECT_EQ(std::string(config.reader.tokenBuffer), "Medium");
    EXPECT_EQ(config.reader.lineNumber, 4);
    EXPECT_EQ(nextNonBlank(config.reader), '=');
    ASSERT_TRUE(readValue(config.reader));
    EXPECT_EQ(std::string(config.reader.tokenBuffer), "AUTO");
    EXPECT_FALSE(readKeyword(config.reader));  // the comment runs into the end of the file
    // The comment has no newline to end it, so the failed read adds nothing to the count.
    EXPECT_EQ(config.reader.lineNumber, 4);
  }
}

// Once a '[' is met where a keyword could start, nothing up to the end of the file is returned as
// a keyword, whether the header is closed, spans lines or is never closed. "A" and "B" come first
// in each text to show that the commands before the block are still read.
TEST(ReaderTest, SectionBlockSwallowsEverythingAfterIt) {
  const char* const texts[] = {
      "A B [Card] C = 1\nD = 2\n",
      "A B\n[Multi\nline\nheader]\nC = 1\n",
      "A B\n[a]\nC = 1 [not at line start]\n  [b]\nD = 2\n[c]\n",
      "A B\n[a] ]\nC\n",
      "A B [open header\nC = 1",
  };
  for (const char* text : texts) {
    OpenConfig config(text);
    ASSERT_TRUE(readKeyword(config.reader)) << text;
    EXPECT_EQ(std::string(config.reader.tokenBuffer), "A");
    ASSERT_TRUE(readKeyword(config.reader)) << text;
    EXPECT_EQ(std::string(config.reader.tokenBuffer), "B");
    EXPECT_FALSE(readKeyword(config.reader)) << text;
    // The count is 1 where the '[' shares the line of "A B", and 2 where one newline precedes it,
    // so 2 is the bound for both.
    EXPECT_LE(config.reader.lineNumber, 2) << text;  // no line of a block is counted
  }
}

// This call crosses lines as readKeyword does, but it keeps what it finds: the character is
// returned and not given back.
TEST(ReaderTest, NextNonBlankSkipsLinesAndCommentsAndConsumesTheCharacter) {
  OpenConfig config(withCrLf("  \n ; c = 1\n\t= 1"));
  EXPECT_EQ(nextNonBlank(config.reader), '=');
  EXPECT_EQ(config.reader.lineNumber, 3);
  // The blank after '=' comes next, which proves that the '=' itself is gone from the file.
  EXPECT_EQ(readConfigChar(*config.file), ' ');

  // An equals sign inside a comment doesn't count, so the search runs to the end of the file and
  // returns 0. The one newline on the way still raises the line number to 2.
  OpenConfig atEnd(" \n ;= in a comment");
  EXPECT_EQ(nextNonBlank(atEnd.reader), 0);
  EXPECT_EQ(atEnd.reader.lineNumber, 2);

  // A CR that no LF follows is not a blank: it is returned like any other character.
  OpenConfig loneCr(" \rx");
  EXPECT_EQ(nextNonBlank(loneCr.reader), '\r');
}

TEST(ReaderTest, RejectLineReportsAndSkipsTheRestOfTheLine) {
  for (const std::string& text : {std::string("\nbad line = 1\nNext"),
                                  withCrLf("\nbad line = 1\nNext")}) {
    ConsoleCapture console;
    OpenConfig config(text);
    ASSERT_TRUE(readKeyword(config.reader));
    rejectLine(config.reader);
    EXPECT_EQ(console.text(), rejected(2));
    EXPECT_EQ(config.reader.lineNumber, 3);
    ASSERT_TRUE(readKeyword(config.reader));
    EXPECT_EQ(std::string(config.reader.tokenBuffer), "Next");
  }
}

// "Alone" ends at its newline, which readKeyword gives back, as one character even for CR LF.
// rejectLine consumes just that newline. If the keyword read had kept it, the skip would run on
// through "Next = 1" and lose a good command.
TEST(ReaderTest, RejectLineAfterAGivenBackNewlineLeavesTheNextLineAlone) {
  OpenConfig config(withCrLf("Alone\nNext = 1"));
  ConsoleCapture console;
  ASSERT_TRUE(readKeyword(config.reader));
  rejectLine(config.reader);
  ASSERT_TRUE(readKeyword(config.reader));
  EXPECT_EQ(std::string(config.reader.tokenBuffer), "Next");
  EXPECT_EQ(config.reader.lineNumber, 2);
}

// With no newline to find, the skip must end at the end of the file. The notice is still given,
// and the count stays at 1 because no line was completed.
TEST(ReaderTest, RejectLineStopsAtTheEndOfTheFile) {
  OpenConfig config("bad = ");
  ConsoleCapture console;
  ASSERT_TRUE(readKeyword(config.reader));
  rejectLine(config.reader);
  EXPECT_EQ(console.text(), rejected(1));
  EXPECT_EQ(config.reader.lineNumber, 1);
  EXPECT_FALSE(readKeyword(config.reader));
}

// Line numbers count on past 16 bits, so every notice names its true line.
TEST(ReaderTest, LineNumbersPast16BitsAreTrue) {
  for (int lines : {32767, 65536}) {
    OpenConfig config(std::string(static_cast<std::size_t>(lines), '\n') + "x");
    ConsoleCapture console;
    ASSERT_TRUE(readKeyword(config.reader));
    EXPECT_EQ(config.reader.lineNumber, lines + 1);
    rejectLine(config.reader);
    EXPECT_EQ(console.text(), rejected(lines + 1));
  }
}

// The count goes on past 32 bits as well: a file of 2^31 newlines is too big for a test,
// so the count starts just below the limit and the reader counts the last newlines.
TEST(ReaderTest, LineNumbersPast32BitsAreTrue) {
  OpenConfig config("\n\n\nx\n");
  // Starts at 2147483646. The three newlines before "x" bring the count to 2147483649, and
  // rejectLine adds one more for the newline after it.
  config.reader.lineNumber = INT32_MAX - 1;
  ConsoleCapture console;
  ASSERT_TRUE(readKeyword(config.reader));
  // The constant is widened before the addition, since INT32_MAX + 2 would overflow an int.
  EXPECT_EQ(config.reader.lineNumber, int64_t{INT32_MAX} + 2);
  rejectLine(config.reader);
  EXPECT_EQ(config.reader.lineNumber, int64_t{INT32_MAX} + 3);
  EXPECT_EQ(console.text(), "\a\nUnrecognized command format at line 2147483649 !!!\n"
                            "  The line has been ignored!");
}

// The places where skipping a comment or a section block by scans of the window can go
// wrong, each compared with the readers written over a direct character-by-character
// decoding (tests/support/reader_model.h): every token, character, line number, give-back
// position and notice, in the LF and the CR LF form, at the default and the smallest
// window, and with the case moved across a window edge one byte at a time.
struct ScanCase {
  const char* name;
  std::string text;
};

// Each text is run as it stands and again through withCrLf. A new case needs only a name and a
// text, because the expected result comes from the model. Where 0x1A appears, in a comment, value,
// header or body, what follows it must stay unread; names such as Lost mark commands that would
// show up if it didn't.
const ScanCase scanCases[] = {
    {"CommentsThenCommands", "; one\n;\n  ;two ; three\nNodeID = 00 11 22 33 44 55 ; tail\n"
                             "Medium=AUTO\n"},
    {"CommentAtTheEndOfTheFile", "Key = 1\n; no newline after it"},
    {"CommentRightAfterValues", "VID = 5A 7E;c\nDID = 51 6B ;c\n"},
    {"EqualsAfterComments", "Key\n; between\n\n  ; again\n= 1 2\n"},
    {"LoneCrInAComment", "; a\rb\r\rc\nKey\r= 1\n"},
    {"CrCrLf", "; c\r\r\nKey = 1\r\r\n\r\nNext = 2"},
    {"OneAhInAComment", "Key = 1\n; before \x1a after\nLost = 2\n"},
    {"OneAhAfterAComment", "; c\n\x1aLost = 2\n"},
    {"OneAhInAValue", "Key = 1\x1a" "2\nLost = 2\n"},
    {"RejectedAndSkippedLines", "= 1\nbad line here\nSkip = 1 rest ; c\nKey = 1\nS = 2"},
    {"RejectedLineAtTheEnd", "Key = 1\nbad"},
    {"BlockAfterCommands", "Key = 1\n[Card]\nLost = 2\n  [Next]\nLost = 3\n"},
    {"OneAhInAHeader", "Key = 1\n[Ca\x1ard]\nLost = 2\n"},
    {"OneAhInABody", "Key = 1\n[Card]\nbody \x1a [Next]\n[More]\n"},
    {"OpenBracketAfterBlanks", "[a]\n  [b] x\n\t[c]\n \t [d]\nx [e]\n"},
    {"OpenBracketNotFirst", "[a] [b]\nx[c]\n\r[d]\n; [e]\n[f]"},
    {"MultiLineHeader", "[a\nb\n\nc] [d\n\n\n[e]\n"},
    {"EmptyLinesInABody", "[a]\n\n\n   \n[b]\n"},
    {"HeaderOpenAtTheEnd", "Key = 1 [never closed\n\n"},
};

// Padding that moves the case `length` bytes into the file: blanks, or one comment line.
std::string padding(std::size_t length) {
  // A comment line needs at least two bytes, the ';' and the newline, so shorter paddings are
  // blanks. A length of 5 gives ";---" and a newline.
  if (length < 2) return std::string(length, ' ');
  return ";" + std::string(length - 2, '-') + "\n";
}

// The paddings that move every byte of a case across the first window edge, and over
// a whole small window.
std::vector<std::size_t> paddingsFor(int window, std::size_t caseLength) {
  std::vector<std::size_t> lengths;
  std::size_t edge = static_cast<std::size_t>(window);
  // Starts with the case ending two bytes before the edge and goes on until it begins two bytes
  // after it. A window of 100 and a case of 30 give the paddings 68 to 102. The comparison comes
  // first because the subtraction is unsigned and would wrap for a case longer than the window.
  std::size_t first = edge > caseLength + 2 ? edge - caseLength - 2 : 0;
  if (window == minimumConfigWindowSize) first = 0;
  for (std::size_t length = first; length <= edge + 2; ++length) lengths.push_back(length);
  return lengths;
}

class ScanAgainstDecodingTest : public testing::TestWithParam<ScanCase> {};

// Writes each padded text to a real file, traces it through ConfigReader and compares the trace
// with that of the model over the same bytes. Reads and section blocks are traced separately, each
// from the start of the file.
TEST_P(ScanAgainstDecodingTest, GivesWhatADirectDecodingGives) {
  Scratch directory;
  std::string path = directory.file("6B51.cfg");
  auto file = std::make_unique<ConfigFile>();
  for (const std::string& text : {GetParam().text, withCrLf(GetParam().text)}) {
    for (int window : {defaultConfigWindowSize, minimumConfigWindowSize}) {
      for (std::size_t length : paddingsFor(window, text.size())) {
        std::string bytes = padding(length) + text;
        writeFile(path, bytes);

        ReaderModel model;
        model.bytes = bytes;
        std::string expected = traceReads(model, bytes.size());
        // The first trace has used up its model, so the second one needs a model at the start of
        // the bytes.
        ReaderModel blockModel;
        blockModel.bytes = bytes;
        std::string expectedBlocks = traceBlocks(blockModel);

        ASSERT_EQ(openConfigFile(*file, path.c_str(), window), FileOpenResult::opened);
        ConfigReader reader;
        reader.file = file.get();
        // Stops at the first difference. The window and the padding in the message, with the case
        // name, are what is needed to build the same file again.
        ASSERT_EQ(traceReads(reader, bytes.size()), expected)
            << "window " << window << ", padding " << length;
        // Puts the open file back to its start; the new reader below brings a fresh line count to
        // go with it.
        ASSERT_TRUE(rewindConfigFile(*file));
        ConfigReader blockReader;
        blockReader.file = file.get();
        ASSERT_EQ(traceBlocks(blockReader), expectedBlocks)
            << "window " << window << ", padding " << length;
        closeConfigFile(*file);
        // Each ConfigFile keeps the window it was first given: a new one per size.
        file = std::make_unique<ConfigFile>();
      }
    }
  }
}

// GoogleTest finds this by the argument's type, so it must stay in the namespace of ScanCase.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const ScanCase& c, std::ostream* out) { *out << c.name; }

std::string scanCaseName(const testing::TestParamInfo<ScanCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Scans, ScanAgainstDecodingTest, testing::ValuesIn(scanCases),
                         scanCaseName);

}  // namespace
