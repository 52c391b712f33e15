// SPDX-License-Identifier: GPL-2.0-or-later
// The long options' reader both programs share: names, abbreviations, values, refusals.
#include "host/long_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A table with the traps of the real ones: a name that begins another (show, show-chip),
// two that share a beginning (trace, trace-ports), options with and without a value.
constexpr const char* names[] = {"show-chip", "show", "trace", "trace-ports", "eeprom"};
const char* nameAt(std::size_t row) { return row < std::size(names) ? names[row] : nullptr; }
bool takesValue(std::size_t row) { return row == 2 || row == 4; }
constexpr LongOptionTable table = {nameAt, takesValue, nullptr};

struct ReadCase {
  std::vector<const char*> arguments;  // the first is read
  LongOptionProblem problem;
  const char* option;      // the row's name; null: none
  const char* value;       // null: none
  int nextIndex;           // where the reading goes on
};

TEST(LongOptions, ReadsNamesAbbreviationsAndValues) {
  const ReadCase cases[] = {
      {{"--show"}, LongOptionProblem::none, "show", nullptr, 0},
      {{"--show-"}, LongOptionProblem::none, "show-chip", nullptr, 0},
      {{"--sh"}, LongOptionProblem::ambiguous, nullptr, nullptr, 0},
      {{"--trace", "t.txt"}, LongOptionProblem::none, "trace", "t.txt", 1},
      {{"--trace=t.txt", "x"}, LongOptionProblem::none, "trace", "t.txt", 0},
      {{"--trace="}, LongOptionProblem::none, "trace", "", 0},
      {{"--tr", "x"}, LongOptionProblem::ambiguous, nullptr, nullptr, 0},
      {{"--trace-p"}, LongOptionProblem::none, "trace-ports", nullptr, 0},
      {{"--ee", "--show"}, LongOptionProblem::none, "eeprom", "--show", 1},  // taken as it is
      {{"--eeprom"}, LongOptionProblem::missingValue, "eeprom", nullptr, 0},
      {{"--show=1"}, LongOptionProblem::valueNotAllowed, "show", nullptr, 0},
      {{"--bogus=1"}, LongOptionProblem::unknown, nullptr, nullptr, 0},
      {{"--showx"}, LongOptionProblem::unknown, nullptr, nullptr, 0},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    int index = 0;
    LongOptionRead read =
        readLongOption(table, static_cast<int>(c.arguments.size()), c.arguments.data(), index);
    EXPECT_EQ(read.problem, c.problem);
    if (c.option != nullptr) {
      EXPECT_STREQ(names[read.row], c.option);
    }
    EXPECT_EQ(read.value != nullptr ? std::string(read.value) : "<none>",
              c.value != nullptr ? std::string(c.value) : "<none>");
    EXPECT_EQ(index, c.nextIndex);
    std::string given = c.arguments[0] + 2;
    EXPECT_EQ(std::string(read.name, read.nameLength), given.substr(0, given.find('=')));
  }
}

// However long the argument, the refusal keeps its reason: the quote is cut after 100
// characters (not inside a UTF-8 sequence, where there is one) and marked "...".
TEST(LongOptions, ARefusalQuotesALongArgumentCut) {
  const std::string hundred(98, 'x');
  const std::string accent = "\xC3\xA9";  // two bytes of one character
  struct Case {
    std::string argument;
    std::string refusal;
  };
  const Case cases[] = {
      {"--" + hundred, "unrecognized option '--" + hundred + "'"},
      {"--" + hundred + "y", "unrecognized option '--" + hundred + "...'"},
      {"--" + std::string(97, 'x') + accent + "z",
       "unrecognized option '--" + std::string(97, 'x') + "...'"},
      {"--" + std::string(200, '\xB4'),  // not UTF-8: cut at the limit
       "unrecognized option '--" + std::string(98, '\xB4') + "...'"},
      {"--tr=" + std::string(300, 'v'),
       "option '--tr=" + std::string(95, 'v') +
           "...' is ambiguous; possibilities: '--trace' '--trace-ports'"},
      {"--=" + std::string(300, 'v'),
       "option '--=" + std::string(97, 'v') +
           "...' is ambiguous; possibilities: '--show-chip' '--show' '--trace' '--trace-ports' "
           "'--eeprom'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument.substr(0, 8));
    const char* arguments[] = {c.argument.c_str()};
    int index = 0;
    LongOptionRead read = readLongOption(table, 1, arguments, index);
    char text[256];
    describeLongOptionProblem(table, read, arguments[0], text, sizeof text);
    EXPECT_EQ(text, c.refusal);
  }
}

}  // namespace
