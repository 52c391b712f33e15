// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/request_parser.h"

#include <cstring>

#include "app/long_options.h"
#include "app/utility_options.h"
#include "base/format.h"

namespace {

bool startsWith(const char* text, const char* prefix, std::size_t length) {
  return std::strncmp(text, prefix, length) == 0;
}

// The option that chose the service function `action`; "" for the programming run.
const char* nameOf(ServiceAction action) {
  const UtilityOption* function = serviceFunction(action);
  return function != nullptr ? function->option : "";
}

bool refuse(char* error, std::size_t size, const char* format, const char* a,
            const char* b = "") {
  formatText(error, size, format, a, b);
  return false;
}

bool applyOption(Request& request, const UtilityOption& option, const char* value, char* error,
                 std::size_t size) {
  // The files the run writes: an empty name would reach the card first.
  if (option.writesValue && *value == '\0') {
    return refuse(error, size, "option '%s' requires a file name", option.option);
  }
  return option.apply(request, value, error, size);
}

// Whether the request's function can give its result as JSON.
bool shownAsJson(const Request& request) {
  const UtilityOption* function = serviceFunction(request.action);
  return request.version || (function != nullptr && function->jsonAction != nullptr);
}

// "--json is for --read, --show, --verify, --check and --version", from the table.
bool refuseJson(char* error, std::size_t size) {
  char functions[requestErrorSize] = "";
  for (std::size_t n = 0; n < utilityOptionCount; ++n) {
    const UtilityOption& row = utilityOptions[n];
    if (row.jsonAction == nullptr) continue;
    std::strncat(functions, row.option, sizeof functions - std::strlen(functions) - 1);
    std::strncat(functions, ", ", sizeof functions - std::strlen(functions) - 1);
  }
  std::size_t length = std::strlen(functions);
  if (length >= 2) functions[length - 2] = '\0';
  formatText(error, size, "%s is for %s and %s", "--json", functions, "--version");
  return false;
}

// The utility's argument must suit the service function: only a programming run takes
// /A, and the functions that read the card take /U for the search (--check takes /I
// too, as it reads the file as a run with /I would).
bool checkUtilityArgument(const Request& request, char* error, std::size_t size) {
  if (request.utilityArgument == nullptr) return true;
  RunOption option = request.option;
  bool suits = true;
  const char* with = nameOf(request.action);
  switch (request.action) {
    case ServiceAction::programmingRun:
      suits = option != RunOption::autoLoad ||
              (request.backupFile == nullptr && request.nodeIdSource == NodeIdSource::file);
      with = request.backupFile != nullptr ? "--backup"
             : request.nodeIdSource == NodeIdSource::given ? "--nodeid" : "--keep-nodeid";
      break;
    case ServiceAction::check:
      suits = option == RunOption::ignore42Or57 || option == RunOption::updateIds;
      break;
    default:
      suits = option == RunOption::updateIds;
      break;
  }
  if (suits) return true;
  return refuse(error, size, "'%s' cannot be given with %s", request.utilityArgument, with);
}

const char* baseName(const char* path) {
  const char* name = path;
  for (const char* c = path; *c != '\0'; ++c) {
    if (*c == '/') name = c + 1;
  }
  return name;
}

}  // namespace

bool parseRequest(const char* program, int count, const char* const* arguments,
                      Request& request, char* error, std::size_t errorSize) {
  request = Request{};
  request.program = baseName(program);
  error[0] = '\0';
  // As GNU programs do, a long option counts wherever it stands, before or after the
  // utility's argument; "--" ends them. Of the other arguments only the first counts.
  bool optionsEnded = false;
  for (int i = 0; i < count; ++i) {
    const char* argument = arguments[i];
    if (optionsEnded || !startsWith(argument, "--", 2)) {
      if (request.utilityArgument == nullptr) request.utilityArgument = argument;
      continue;
    }
    if (argument[2] == '\0') {
      optionsEnded = true;
      continue;
    }
    LongOptionTable table = utilityOptionTable();
    LongOptionRead read = readLongOption(table, count, arguments, i);
    const UtilityOption& option = utilityOptions[read.row];
    if (read.problem != LongOptionProblem::none) {
      describeLongOptionProblem(table, read, argument, error, errorSize);
      return false;
    }
    if (!applyOption(request, option, read.value, error, errorSize)) return false;
  }
  if (request.backupFile != nullptr && request.action != ServiceAction::programmingRun) {
    return refuse(error, errorSize, "--backup and %s cannot be given together",
                  nameOf(request.action));
  }
  if (request.logPath != nullptr && request.action != ServiceAction::programmingRun) {
    return refuse(error, errorSize, "--log records programming runs; it cannot be given with %s",
                  nameOf(request.action));
  }
  if (request.json && !request.help && !shownAsJson(request)) return refuseJson(error, errorSize);
  if (request.station != nullptr && request.logPath == nullptr) {
    return refuse(error, errorSize, "--station names the station in the run log: give %s",
                  "--log FILE");
  }
  if (request.nodeIdSource != NodeIdSource::file && request.action != ServiceAction::programmingRun) {
    return refuse(error, errorSize, "%s and %s cannot be given together",
                  request.nodeIdSource == NodeIdSource::given ? "--nodeid" : "--keep-nodeid",
                  nameOf(request.action));
  }
  if ((request.ledger == nullptr) != (request.block == nullptr)) {
    return refuse(error, errorSize, "%s needs %s: the ledger and its block go together",
                  request.ledger == nullptr ? "--block" : "--ledger",
                  request.ledger == nullptr ? "--ledger CONNINFO" : "--block NAME");
  }
  if (request.ledger != nullptr && request.action != ServiceAction::programmingRun) {
    return refuse(error, errorSize, "--ledger gives programming runs their address; it cannot be "
                  "given with %s", nameOf(request.action));
  }
  if (request.ledger != nullptr && request.nodeIdSource != NodeIdSource::file) {
    return refuse(error, errorSize, "--ledger and %s cannot be given together",
                  request.nodeIdSource == NodeIdSource::given ? "--nodeid" : "--keep-nodeid");
  }
  request.option = matchOption(request.utilityArgument);
  return checkUtilityArgument(request, error, errorSize);
}

