// SPDX-License-Identifier: GPL-2.0-or-later
// The C library's getopt_long as the model of a program's long options, for the tests and
// the fuzz targets of both command lines: the options it reads from a table of
// host/long_options, in order, with their values, where it stops and why, and the
// arguments that are no option.
#pragma once

#include <getopt.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/long_options.h"

enum class GetoptProblem {
  none,
  missingValue,        // "option '--x' requires an argument"
  valueNotAllowed,     // "option '--x' doesn't allow an argument"
  unknownShort,        // "invalid option -- 'x'"
  unknownOrAmbiguous,  // getopt_long does not tell the two apart
};

struct GetoptOption {
  std::size_t row;       // the row of the option (optionOfRow); unused for a short one
  char shortName;        // 0: a long option
  const char* value;     // the argument it points into, as given; null: none
};

struct GetoptOutcome {
  GetoptProblem problem = GetoptProblem::none;
  std::size_t row = 0;   // with missingValue and valueNotAllowed: the option's row
  char shortName = 0;    // with unknownShort
  const char* refused = nullptr;  // with a long option's problem: the argument refused
  std::vector<GetoptOption> options;
  // Once the options ended without a problem: the arguments that are no option, in their
  // order (with permutation, also those before the last option).
  std::vector<const char*> operands;
  int optionEnd = 1;     // the index after the last option read
  int optind = 1;        // where getopt_long stopped
};

// The arguments `args` (args[0] is the program's name) through getopt_long with the
// short options `shortOptions` as it takes them (":" at their start, after a "+" that
// ends the options at the first argument that is none instead of permuting) and the
// long options of `table`, each row standing for the option of its optionOfRow. With
// `dashWordsAreOperands`, an argument of one "-" and more characters is no option unless
// it is one of the short options alone ("-h"; "-hh" is no option): a program that
// takes such a word as its own argument.
inline GetoptOutcome runGetoptLong(const LongOptionTable& table, const char* shortOptions,
                                   const std::vector<const char*>& args,
                                   bool dashWordsAreOperands = false) {
  constexpr int firstLongValue = 256;
  std::vector<option> longOptions;
  for (std::size_t row = 0; table.name(row) != nullptr; ++row) {
    int hasArgument = table.takesValue(row) ? required_argument : no_argument;
    longOptions.push_back({table.name(row), hasArgument, nullptr,
                           firstLongValue + static_cast<int>(optionOfRow(table, row))});
  }
  longOptions.push_back({nullptr, 0, nullptr, 0});

  // A dash word is handed over behind a byte that makes it no option, and given back as
  // the argument it stands for wherever it comes out.
  std::vector<std::string> hidden(args.size());
  std::vector<char*> argv;
  for (std::size_t k = 0; k < args.size(); ++k) {
    const char* arg = args[k];
    bool shortOption = arg[1] != '\0' && arg[1] != ':' && arg[2] == '\0' &&
                       std::strchr(shortOptions, arg[1]) != nullptr;
    if (dashWordsAreOperands && k > 0 && arg[0] == '-' && arg[1] != '\0' && arg[1] != '-' &&
        !shortOption) {
      hidden[k] = std::string("\x01") + arg;
      argv.push_back(hidden[k].data());
    } else {
      argv.push_back(const_cast<char*>(arg));
    }
  }
  argv.push_back(nullptr);
  auto given = [&](const char* pointer) -> const char* {
    for (std::size_t k = 0; k < args.size(); ++k) {
      if (!hidden[k].empty() && pointer == hidden[k].data()) return args[k];
    }
    return pointer;
  };

  GetoptOutcome outcome;
  int argc = static_cast<int>(args.size());
  optind = 0;  // a fresh scan, also of GNU's permutation state
  opterr = 0;
  for (;;) {
    int got = getopt_long(argc, argv.data(), shortOptions, longOptions.data(), nullptr);
    if (got == -1) break;
    if (got == '?' || got == ':') {
      if (got == ':') {
        outcome.problem = GetoptProblem::missingValue;
        outcome.row = static_cast<std::size_t>(optopt - firstLongValue);
      } else if (optopt >= firstLongValue) {
        outcome.problem = GetoptProblem::valueNotAllowed;
        outcome.row = static_cast<std::size_t>(optopt - firstLongValue);
      } else if (optopt != 0) {
        outcome.problem = GetoptProblem::unknownShort;
        outcome.shortName = static_cast<char>(optopt);
      } else {
        outcome.problem = GetoptProblem::unknownOrAmbiguous;
      }
      if (outcome.problem != GetoptProblem::unknownShort) {
        outcome.refused = given(argv[static_cast<std::size_t>(optind - 1)]);
      }
      return outcome;
    }
    GetoptOption read{0, 0, optarg != nullptr ? given(optarg) : nullptr};
    if (got >= firstLongValue) {
      read.row = static_cast<std::size_t>(got - firstLongValue);
    } else {
      read.shortName = static_cast<char>(got);
    }
    outcome.options.push_back(read);
    outcome.optionEnd = optind;
  }
  outcome.optind = optind;
  for (int k = optind; k < argc; ++k) outcome.operands.push_back(given(argv[static_cast<std::size_t>(k)]));
  return outcome;
}

// The refusal of a GNU program for `outcome`'s problem, in the words of host/long_options;
// "unknown or ambiguous" where getopt_long does not tell which; empty: no problem.
inline std::string getoptRefusal(const LongOptionTable& table, const GetoptOutcome& outcome) {
  switch (outcome.problem) {
    case GetoptProblem::missingValue:
      return std::string("option '--") + table.name(outcome.row) + "' requires an argument";
    case GetoptProblem::valueNotAllowed:
      return std::string("option '--") + table.name(outcome.row) + "' doesn't allow an argument";
    case GetoptProblem::unknownShort:
      return std::string("invalid option -- '") + outcome.shortName + "'";
    case GetoptProblem::unknownOrAmbiguous:
      return "unknown or ambiguous";
    case GetoptProblem::none:
      break;
  }
  return "";
}
