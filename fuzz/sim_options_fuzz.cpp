// SPDX-License-Identifier: GPL-2.0-or-later
// prog9346-sim's own options (sim/sim_options) over arbitrary arguments
// (fuzz/command_line_args.h), against getopt_long as prog9346-sim once called it
// (tests/support/sim_options_model.h), as the random test of its options does: where
// the options end, whether the command line is taken, and the refusal's words. A value
// the option does not take ("bad value for --x") is the options' own refusal, which the
// model does not judge. Besides: a refusal is one line, and the same arguments give
// the same answer twice.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/command_line_args.h"
#include "fuzz/fuzz_input.h"
#include "sim/sim_options.h"
#include "tests/support/sim_options_model.h"

namespace {

LongOptionTable table;
const char* optionName(std::size_t row) { return table.name(row); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  table = simOptionTable();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzCommandLine line = commandLineFrom(data, size, "prog9346-sim", optionName);
  int argc = static_cast<int>(line.argv.size());
  SimOptions options;
  std::string error;
  bool accepted = parseSimOptions(argc, line.argv.data(), options, error);
  SimOptions again;
  std::string errorAgain;
  if (parseSimOptions(argc, line.argv.data(), again, errorAgain) != accepted ||
      errorAgain != error || again.utilityArgsIndex != options.utilityArgsIndex) {
    fuzzFailure("the same arguments answered twice differently");
  }
  bool newlineGiven = false;
  for (const std::string& text : line.texts) newlineGiven = newlineGiven || text.find('\n') != std::string::npos;
  if (!accepted && (error.empty() || (!newlineGiven && error.find('\n') != std::string::npos))) {
    fuzzFailure("a refusal that is not one line");
  }
  if (!accepted && error.rfind("bad value for --", 0) == 0) return 0;

  ModelOutcome model = getoptModel(line.argv);
  if (accepted != model.accepted) fuzzFailure(accepted ? "accepted what getopt_long refuses"
                                                       : "refused what getopt_long reads");
  if (accepted) {
    if (options.utilityArgsIndex != model.utilityArgsIndex) fuzzFailure("the options end elsewhere");
  } else if (model.error == "unknown or ambiguous") {
    const char* refused = runGetoptLong(table, "+:h", line.argv).refused;
    if (!refusesAsUnknownOrAmbiguous(error, refused)) fuzzFailure("another refusal than getopt_long's");
  } else if (error != model.error) {
    fuzzFailure("another refusal than getopt_long's");
  }
  return 0;
}
