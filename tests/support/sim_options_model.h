// SPDX-License-Identifier: GPL-2.0-or-later
// The model of prog9346-sim's command line, for its test and its fuzz target: getopt_long
// as prog9346-sim once called it, with "+:h", tells where its options end and which
// refusal an argument gets.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "sim/sim_options.h"
#include "tests/support/getopt_model.h"

// `error` is the refusal's text, or "unknown or ambiguous" where getopt_long does not
// tell the two apart.
struct ModelOutcome {
  bool accepted;
  std::string error;
  int utilityArgsIndex;
};

inline ModelOutcome getoptModel(const std::vector<const char*>& args) {
  LongOptionTable table = simOptionTable();
  GetoptOutcome got = runGetoptLong(table, "+:h", args);
  if (got.problem != GetoptProblem::none) return {false, getoptRefusal(table, got), 0};
  int optionEnd = got.optionEnd;
  bool endedByDashes = got.optind == optionEnd + 1 &&
                       std::strcmp(args[static_cast<std::size_t>(optionEnd)], "--") == 0;
  if (endedByDashes) return {true, "", got.optind};
  if (got.optind < static_cast<int>(args.size())) {
    return {false, std::string("unexpected argument: ") + args[static_cast<std::size_t>(got.optind)] +
                       " (the utility's arguments go after --)", 0};
  }
  return {true, "", static_cast<int>(args.size())};
}
