// SPDX-License-Identifier: GPL-2.0-or-later
// The command line of prog9346 and prog9346-sim's utility (host/request_parser) over
// arbitrary arguments (fuzz/command_line_args.h), against getopt_long with permutation
// as the model of the long options (tests/support/getopt_model.h), where an argument of
// one "-" is no option but the utility's own, unless it is a one-letter option of the
// table alone ("-h"). Besides the sanitizers' checks:
// - a refusal is one line that fits its buffer, and the same arguments give the same
//   answer twice;
// - a refusal in the words of the long options (unrecognized, ambiguous, a value
//   missing or not allowed) is the one getopt_long gives, and quotes the argument it
//   refuses (cut after 90 characters or more); an accepted command line is one
//   getopt_long reads to its end;
// - once accepted, the utility's argument is the first argument that is no option,
//   before or after "--", and names the option its first two characters name (/A, /I,
//   /U, either case); each file of the request is the value of the last option that
//   names it; --help, --version and --json are set when given.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/request_parser.h"
#include "host/utility_options.h"
#include "fuzz/command_line_args.h"
#include "fuzz/fuzz_input.h"
#include "tests/support/getopt_model.h"

namespace {

LongOptionTable parserTable;  // the parser's own, from host/utility_options
const char* optionName(std::size_t row) { return parserTable.name(row); }
std::string shortOptions = ":";  // getopt_long's form of the table's one-letter options

// The row of an option getopt_long read, long or short.
const char* nameOfRead(const GetoptOption& read) {
  if (read.shortName == 0) return parserTable.name(read.row);
  for (std::size_t n = 0; n < utilityOptionCount; ++n) {
    if (utilityOptions[n].shortName == read.shortName) return parserTable.name(n);
  }
  return "";
}

bool startsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}
bool endsWith(const std::string& text, const char* suffix) {
  std::size_t length = std::strlen(suffix);
  return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

bool isUnknownOrAmbiguous(const std::string& error) {
  return startsWith(error, "unrecognized option '") ||
         (startsWith(error, "option '") && error.find("' is ambiguous; possibilities: '--") !=
                                                  std::string::npos);
}

// A refusal in the words of the long options themselves, not of what the options say.
bool isLongOptionRefusal(const std::string& error) {
  return isUnknownOrAmbiguous(error) ||
         (startsWith(error, "option '--") && (endsWith(error, "' requires an argument") ||
                                              endsWith(error, "' doesn't allow an argument")));
}

// The utility's option by the first two characters of its argument, written apart from
// app/run_option.
RunOption optionOfArgument(const char* argument) {
  if (argument == nullptr) return RunOption::none;
  if (argument[0] != '/' || argument[1] == '\0') return RunOption::unknown;
  switch (argument[1]) {
    case 'A': case 'a': return RunOption::autoLoad;
    case 'I': case 'i': return RunOption::ignore42Or57;
    case 'U': case 'u': return RunOption::updateIds;
    default: return RunOption::unknown;
  }
}

// The value of the last of the options named, or null: none of them given, or the last
// one takes no value.
const char* lastValueOf(const GetoptOutcome& model, std::vector<const char*> names) {
  const char* value = nullptr;
  for (const GetoptOption& read : model.options) {
    for (const char* name : names) {
      if (std::strcmp(nameOfRead(read), name) == 0) value = read.value;
    }
  }
  return value;
}

bool given(const GetoptOutcome& model, const char* name) {
  for (const GetoptOption& read : model.options) {
    if (std::strcmp(nameOfRead(read), name) == 0) return true;
  }
  return false;
}

void checkAccepted(const Request& request, const GetoptOutcome& model) {
  const char* first = model.operands.empty() ? nullptr : model.operands[0];
  if (request.utilityArgument != first) fuzzFailure("another utility argument than the first");
  if (request.option != optionOfArgument(first)) fuzzFailure("the utility's option misread");
  if (request.file != lastValueOf(model, {"read", "verify", "restore", "show", "check"})) {
    fuzzFailure("the file of the service function is not the one given last");
  }
  if (request.backupFile != lastValueOf(model, {"backup"})) fuzzFailure("--backup's file");
  if (request.logPath != lastValueOf(model, {"log"})) fuzzFailure("--log's file");
  if (request.station != lastValueOf(model, {"station"})) fuzzFailure("--station's name");
  if (request.help != given(model, "help")) fuzzFailure("--help");
  if (request.version != given(model, "version")) fuzzFailure("--version");
  if (request.json != given(model, "json")) fuzzFailure("--json");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  parserTable = utilityOptionTable();
  for (std::size_t n = 0; n < utilityOptionCount; ++n) {
    if (utilityOptions[n].shortName != 0) shortOptions += utilityOptions[n].shortName;
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzCommandLine line = commandLineFrom(data, size, "prog9346", optionName);
  int count = static_cast<int>(line.argv.size()) - 1;
  const char* const* arguments = line.argv.data() + 1;

  Request request;
  char error[requestErrorSize];
  bool accepted = parseRequest(line.argv[0], count, arguments, request, error, sizeof error);
  Request again;
  char errorAgain[requestErrorSize];
  bool acceptedAgain = parseRequest(line.argv[0], count, arguments, again, errorAgain,
                                    sizeof errorAgain);
  if (accepted != acceptedAgain || std::strcmp(error, errorAgain) != 0) {
    fuzzFailure("the same arguments answered twice differently");
  }
  if (std::strlen(error) >= sizeof error) fuzzFailure("the refusal overran its buffer");
  bool newlineGiven = false;
  for (int k = 0; k < count; ++k) newlineGiven = newlineGiven || std::strchr(arguments[k], '\n');
  if (!accepted && (error[0] == '\0' || (!newlineGiven && std::strchr(error, '\n') != nullptr))) {
    fuzzFailure("a refusal that is not one line");
  }

  GetoptOutcome model = runGetoptLong(parserTable, shortOptions.c_str(), line.argv, true);
  std::string refusal = error;
  if (accepted) {
    if (model.problem != GetoptProblem::none) fuzzFailure("accepted what getopt_long refuses");
    checkAccepted(request, model);
  } else if (isLongOptionRefusal(refusal)) {
    if (model.problem == GetoptProblem::none) fuzzFailure("refused what getopt_long reads");
    bool same = model.problem == GetoptProblem::unknownOrAmbiguous
                    ? refusesAsUnknownOrAmbiguous(refusal, model.refused)
                    : refusal == getoptRefusal(parserTable, model);
    if (!same) fuzzFailure("another refusal than getopt_long's");
  }
  return 0;
}
