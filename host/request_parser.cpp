// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/request_parser.h"

#include <cstring>

#include "host/long_options.h"
#include "host/utility_options.h"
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

// Row `row` of the table with its value; each option once: a second value would
// silently replace the first.
bool applyOption(Request& request, std::size_t row, const char* value, char* error,
                 std::size_t size) {
  const UtilityOption& option = utilityOptions[row];
  uint32_t bit = uint32_t{1} << row;
  if ((request.givenOptions & bit) != 0) {
    return refuse(error, size, "option '%s' is given twice: give it once", option.option);
  }
  request.givenOptions |= bit;
  // The files the run writes: an empty name would reach the card first.
  if (option.writesValue && *value == '\0') {
    return refuse(error, size, "option '%s' requires a file name", option.option);
  }
  return option.apply(request, value, error, size);
}

// The row of a one-letter option ("-h"), or utilityOptionCount when `argument` is none.
std::size_t shortOptionRow(const char* argument) {
  if (argument[0] != '-' || argument[1] == '\0' || argument[2] != '\0') return utilityOptionCount;
  for (std::size_t n = 0; n < utilityOptionCount; ++n) {
    if (utilityOptions[n].shortName != 0 && utilityOptions[n].shortName == argument[1]) return n;
  }
  return utilityOptionCount;
}

// What a function is called in a refusal: its option, or "a programming run".
const char* functionName(ServiceAction action) {
  return action == ServiceAction::programmingRun ? "a programming run" : nameOf(action);
}

// An option given with a function it does nothing for would be ignored without a word:
// refused, naming the functions it is for.
bool checkOptionsSuitFunction(const Request& request, char* error, std::size_t size) {
  uint32_t function = functionBit(request.action);
  for (std::size_t row = 0; row < utilityOptionCount; ++row) {
    const UtilityOption& option = utilityOptions[row];
    if ((request.givenOptions & (uint32_t{1} << row)) == 0) continue;
    if (option.onlyWith == 0 || (option.onlyWith & function) != 0) continue;
    // "a programming run, --read and --check": the functions it is for, in order.
    const ServiceAction actions[] = {ServiceAction::programmingRun, ServiceAction::read,
                                     ServiceAction::show, ServiceAction::verify,
                                     ServiceAction::restore, ServiceAction::check};
    const char* names[sizeof actions / sizeof actions[0]];
    std::size_t count = 0;
    for (ServiceAction action : actions) {
      if ((option.onlyWith & functionBit(action)) != 0) names[count++] = functionName(action);
    }
    char functions[requestErrorSize] = "";
    for (std::size_t n = 0; n < count; ++n) {
      const char* separator = n == 0 ? "" : n + 1 == count ? " and " : ", ";
      std::strncat(functions, separator, sizeof functions - std::strlen(functions) - 1);
      std::strncat(functions, names[n], sizeof functions - std::strlen(functions) - 1);
    }
    char subject[requestErrorSize];
    formatText(subject, sizeof subject, "option '%s' does nothing with %s", option.option,
               nameOf(request.action));
    return refuse(error, size, "%s: it is for %s", subject, functions);
  }
  return true;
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
    std::size_t shortRow = optionsEnded ? utilityOptionCount : shortOptionRow(argument);
    if (shortRow < utilityOptionCount) {
      if (!applyOption(request, shortRow, "", error, errorSize)) return false;
      continue;
    }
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
    if (read.problem != LongOptionProblem::none) {
      describeLongOptionProblem(table, read, argument, error, errorSize);
      return false;
    }
    if (!applyOption(request, read.row, read.value, error, errorSize)) return false;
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
  // The station's name goes into the run log's records, and the ledger's.
  if (request.station != nullptr && request.logPath == nullptr && request.ledger == nullptr) {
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
  if (request.leaseFile != nullptr && (request.ledger == nullptr || request.logPath == nullptr)) {
    return refuse(error, errorSize, "--lease needs %s: the lease is the ledger's, and the runs "
                  "made without it are sent up from the run log",
                  request.ledger == nullptr ? "--ledger CONNINFO and --block NAME" : "--log FILE");
  }
  if (request.leaseSize != 0 && request.leaseFile == nullptr) {
    return refuse(error, errorSize, "--lease-size needs %s", "--lease FILE");
  }
  if (!checkOptionsSuitFunction(request, error, errorSize)) return false;
  request.option = matchOption(request.utilityArgument);
  return checkUtilityArgument(request, error, errorSize);
}


bool asksForJson(int count, const char* const* arguments) {
  for (int i = 0; i < count; ++i) {
    const char* argument = arguments[i];
    if (!startsWith(argument, "--", 2)) continue;
    const char* name = argument + 2;
    if (*name == '\0') return false;  // "--": the options end
    std::size_t length = std::strcspn(name, "=");
    const UtilityOption* named = nullptr;
    int matches = 0;
    for (std::size_t n = 0; n < utilityOptionCount; ++n) {
      const char* rowName = utilityOptions[n].option + 2;
      if (!abbreviatesOptionName(name, length, rowName)) continue;
      if (std::strlen(rowName) == length) {
        named = &utilityOptions[n];  // the exact name wins over the names it begins
        matches = 1;
        break;
      }
      named = &utilityOptions[n];
      ++matches;
    }
    if (matches == 1 && std::strcmp(named->option, "--json") == 0) return true;
  }
  return false;
}
