// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/long_options.h"

#include <cstring>

#include "base/format.h"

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
