// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/long_options.h"

#include <cstring>

#include "base/format.h"

namespace {

// A refusal quotes at most this many characters of the argument, then "...", so that
// the words after the quote still fit the line however long the argument is.
constexpr std::size_t maxQuotedArgument = 100;
constexpr char cutMark[] = "...";
using QuotedArgument = char[maxQuotedArgument + sizeof cutMark];

constexpr std::size_t longestUtf8Sequence = 4;

bool continuesUtf8Sequence(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// `argument` as a refusal quotes it: whole, or cut, not inside a UTF-8 sequence (bytes
// that are not UTF-8 are cut where the limit falls).
const char* quoted(const char* argument, QuotedArgument& text) {
  std::size_t length = std::strlen(argument);
  if (length <= maxQuotedArgument) return argument;
  std::size_t cut = maxQuotedArgument;
  for (std::size_t back = 1; back < longestUtf8Sequence && continuesUtf8Sequence(argument[cut]);
       ++back) {
    --cut;
  }
  if (continuesUtf8Sequence(argument[cut])) cut = maxQuotedArgument;
  std::memcpy(text, argument, cut);
  std::memcpy(text + cut, cutMark, sizeof cutMark);
  return text;
}

}  // namespace

bool abbreviatesOptionName(const char* given, std::size_t length, const char* name) {
  return std::strncmp(name, given, length) == 0;
}

std::size_t optionOfRow(const LongOptionTable& table, std::size_t row) {
  return table.optionOf != nullptr ? table.optionOf(row) : row;
}

LongOptionRead readLongOption(const LongOptionTable& table, int count,
                              const char* const* arguments, int& index) {
  LongOptionRead read;
  read.name = arguments[index] + 2;
  const char* equals = std::strchr(read.name, '=');
  read.nameLength = equals != nullptr ? static_cast<std::size_t>(equals - read.name)
                                      : std::strlen(read.name);
  // The exact name, else the one name the given one abbreviates.
  bool found = false;
  bool ambiguous = false;
  for (std::size_t row = 0; table.name(row) != nullptr; ++row) {
    const char* name = table.name(row);
    if (!abbreviatesOptionName(read.name, read.nameLength, name)) continue;
    if (std::strlen(name) == read.nameLength) {
      found = true;
      ambiguous = false;
      read.row = row;
      break;
    }
    if (!found) {
      found = true;
      read.row = row;
    } else if (optionOfRow(table, row) != optionOfRow(table, read.row)) {
      ambiguous = true;
    }
  }
  if (ambiguous) read.problem = LongOptionProblem::ambiguous;
  if (!found) read.problem = LongOptionProblem::unknown;
  if (read.problem != LongOptionProblem::none) return read;

  if (!table.takesValue(read.row)) {
    if (equals != nullptr) read.problem = LongOptionProblem::valueNotAllowed;
  } else if (equals != nullptr) {
    read.value = equals + 1;
  } else if (index + 1 < count) {
    read.value = arguments[++index];
  } else {
    read.problem = LongOptionProblem::missingValue;
  }
  return read;
}

void describeLongOptionProblem(const LongOptionTable& table, const LongOptionRead& read,
                               const char* argument, char* text, std::size_t size) {
  const char* name = table.name(optionOfRow(table, read.row));
  QuotedArgument quote;
  argument = quoted(argument, quote);
  switch (read.problem) {
    case LongOptionProblem::unknown:
    case LongOptionProblem::none:
      formatText(text, size, "unrecognized option '%s'", argument);
      return;
    case LongOptionProblem::missingValue:
      formatText(text, size, "option '--%s' requires an argument", name);
      return;
    case LongOptionProblem::valueNotAllowed:
      formatText(text, size, "option '--%s' doesn't allow an argument", name);
      return;
    case LongOptionProblem::ambiguous:
      break;
  }
  // The options the abbreviation could name, each once: a former name is left out, as
  // it names an option listed under its own name.
  std::size_t used = static_cast<std::size_t>(
      formatText(text, size, "option '%s' is ambiguous; possibilities:", argument));
  if (used >= size) used = size - 1;
  for (std::size_t row = 0; table.name(row) != nullptr && used + 1 < size; ++row) {
    if (optionOfRow(table, row) != row) continue;
    if (!abbreviatesOptionName(read.name, read.nameLength, table.name(row))) continue;
    std::size_t n = static_cast<std::size_t>(
        formatText(text + used, size - used, " '--%s'", table.name(row)));
    used = used + n < size ? used + n : size - 1;
  }
}
