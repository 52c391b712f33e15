// SPDX-License-Identifier: GPL-2.0-or-later
// The reading of GNU long options against a program's option table, shared by the
// utility's long options (host/request_parser) and prog9346-sim's own (sim/sim_options):
// `--name`, `--name=value`, `--name value`, an unambiguous abbreviation of a name, the
// exact name before the names it begins. What each program does with an argument that
// is no option, and the words of its refusals, are its own.
#pragma once

#include <cstddef>

// A program's table as the reader sees it: the name (without "--") of row n, null past
// the last row, whether that row's option takes a value, and the row whose option it
// names: a former name names the option of another row, and a beginning the two names
// share is no ambiguity (null: every row names its own).
struct LongOptionTable {
  const char* (*name)(std::size_t row);
  bool (*takesValue)(std::size_t row);
  std::size_t (*optionOf)(std::size_t row);
};

// The row whose option `row` names.
std::size_t optionOfRow(const LongOptionTable& table, std::size_t row);

enum class LongOptionProblem { none, unknown, ambiguous, missingValue, valueNotAllowed };

struct LongOptionRead {
  LongOptionProblem problem = LongOptionProblem::none;
  std::size_t row = 0;          // the name read (also with missingValue, valueNotAllowed):
                                // its exact name, else the first it abbreviates
  const char* value = nullptr;  // its value; null for an option that takes none
  const char* name = nullptr;   // the name as given, after "--"
  std::size_t nameLength = 0;   // up to its "=" or end
};

// The row's name begins with the `length` characters of `given`.
bool abbreviatesOptionName(const char* given, std::size_t length, const char* name);

// Reads arguments[index] (a "--name" or "--name=value", not "--" alone) and, for an option
// that takes a value not given after "=", the next argument, past which `index` then moves.
LongOptionRead readLongOption(const LongOptionTable& table, int count,
                              const char* const* arguments, int& index);

// The one line that refuses `read` (a problem other than none), in the words of GNU
// programs, for every program alike: "unrecognized option '--x'", "option '--x' is
// ambiguous; possibilities: '--xa' '--xb'", "option '--x' requires an argument",
// "option '--x' doesn't allow an argument". `argument` is the argument as given; one
// longer than 100 characters is quoted up to there and "...", so that the reason after
// it stays on the line.
void describeLongOptionProblem(const LongOptionTable& table, const LongOptionRead& read,
                               const char* argument, char* text, std::size_t size);
