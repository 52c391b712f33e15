// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/request_parser.h"

#include <cstring>

#include "app/config_lock.h"
#include "app/long_options.h"
#include "base/format.h"
#include "base/hex_digit.h"

namespace {

enum class OptionId {
  help, version, read, show, verify, restore, backup, check, slot, id, lockWait, nodeId,
  keepNodeId, log, station, json
};

struct LongOption {
  const char* name;  // without the leading "--"
  OptionId id;
  bool takesValue;
};

constexpr LongOption longOptions[] = {
    {"help", OptionId::help, false},      {"version", OptionId::version, false},
    {"read", OptionId::read, true},       {"show", OptionId::show, false},
    {"verify", OptionId::verify, true},   {"restore", OptionId::restore, true},
    {"backup", OptionId::backup, true},   {"check", OptionId::check, false},
    {"slot", OptionId::slot, true},       {"id", OptionId::id, true},
    {"lock-wait", OptionId::lockWait, true},
    {"nodeid", OptionId::nodeId, true},   {"keep-nodeid", OptionId::keepNodeId, false},
    {"log", OptionId::log, true},         {"station", OptionId::station, true},
    {"json", OptionId::json, false},
};

constexpr int idDigits = 4;

bool startsWith(const char* text, const char* prefix, std::size_t length) {
  return std::strncmp(text, prefix, length) == 0;
}

constexpr std::size_t optionCount = sizeof longOptions / sizeof longOptions[0];

// The table as the long options' reader sees it.
const char* utilityOptionName(std::size_t row) {
  return row < optionCount ? longOptions[row].name : nullptr;
}
bool utilityOptionTakesValue(std::size_t row) { return longOptions[row].takesValue; }
constexpr LongOptionTable utilityOptionTable = {utilityOptionName, utilityOptionTakesValue,
                                                 nullptr};

// "VID:DID", each one to four hexadecimal digits.
bool parseIdPair(const char* text, uint16_t& vendorId, uint16_t& deviceId) {
  uint16_t values[2] = {0, 0};
  for (int part = 0; part < 2; ++part) {
    int digits = 0;
    unsigned value = 0;
    while (hexDigitValue(*text) >= 0) {
      if (++digits > idDigits) return false;
      value = value * 16 + static_cast<unsigned>(hexDigitValue(*text++));
    }
    if (digits == 0) return false;
    values[part] = static_cast<uint16_t>(value);
    if (part == 0 && *text++ != ':') return false;
  }
  if (*text != '\0') return false;
  vendorId = values[0];
  deviceId = values[1];
  return true;
}

// Whole seconds in decimal, 0 to maxLockWaitSeconds.
bool parseSeconds(const char* text, int& seconds) {
  if (*text == '\0') return false;
  unsigned long value = 0;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return false;
    value = value * 10 + static_cast<unsigned long>(*text - '0');
    if (value > maxLockWaitSeconds) return false;
  }
  seconds = static_cast<int>(value);
  return true;
}

const char* nameOf(ServiceAction action) {
  switch (action) {
    case ServiceAction::read: return "--read";
    case ServiceAction::show: return "--show";
    case ServiceAction::verify: return "--verify";
    case ServiceAction::restore: return "--restore";
    case ServiceAction::check: return "--check";
    case ServiceAction::programmingRun: break;
  }
  return "";
}

bool refuse(char* error, std::size_t size, const char* format, const char* a,
            const char* b = "") {
  formatText(error, size, format, a, b);
  return false;
}

bool setAction(Request& line, ServiceAction action, const char* file, char* error,
               std::size_t size) {
  if (line.action != ServiceAction::programmingRun && line.action != action) {
    return refuse(error, size, "%s and %s cannot be given together", nameOf(line.action),
                  nameOf(action));
  }
  line.action = action;
  line.file = file;
  return true;
}

bool setNodeIdSource(Request& line, NodeIdSource source, char* error, std::size_t size) {
  if (line.nodeIdSource != NodeIdSource::file && line.nodeIdSource != source) {
    return refuse(error, size, "%s and %s cannot be given together", "--nodeid", "--keep-nodeid");
  }
  line.nodeIdSource = source;
  return true;
}

bool applyOption(Request& line, const LongOption& option, const char* value, char* error,
                 std::size_t size) {
  // The files the service functions write: an empty name would reach the card first.
  if ((option.id == OptionId::read || option.id == OptionId::backup ||
       option.id == OptionId::log) && *value == '\0') {
    return refuse(error, size, "option '--%s' requires a file name", option.name);
  }
  switch (option.id) {
    case OptionId::help: line.help = true; return true;
    case OptionId::version: line.version = true; return true;
    case OptionId::read: return setAction(line, ServiceAction::read, value, error, size);
    case OptionId::show: return setAction(line, ServiceAction::show, nullptr, error, size);
    case OptionId::verify: return setAction(line, ServiceAction::verify, value, error, size);
    case OptionId::restore: return setAction(line, ServiceAction::restore, value, error, size);
    case OptionId::check: return setAction(line, ServiceAction::check, nullptr, error, size);
    case OptionId::backup: line.backupFile = value; return true;
    case OptionId::slot:
      if (!parsePciSlot(value, line.slot)) {
        return refuse(error, size, "invalid slot '%s' for '--slot' (want [[domain:]bus:]device.function)", value);
      }
      return true;
    case OptionId::id:
      if (!parseIdPair(value, line.vendorId, line.deviceId)) {
        return refuse(error, size, "invalid IDs '%s' for '--id' (want VID:DID in hexadecimal)", value);
      }
      return true;
    case OptionId::nodeId:
      if (!parseStationAddress(value, line.nodeId)) {
        return refuse(error, size, "invalid address '%s' for '--nodeid' (want six bytes: "
                      "00:11:22:33:44:55, 00-11-22-33-44-55, '00 11 22 33 44 55' or 001122334455)",
                      value);
      }
      return setNodeIdSource(line, NodeIdSource::given, error, size);
    case OptionId::keepNodeId:
      return setNodeIdSource(line, NodeIdSource::card, error, size);
    case OptionId::log:
      line.logPath = value;
      return true;
    case OptionId::json: line.json = true; return true;
    case OptionId::station:
      if (value[0] == '\0') return refuse(error, size, "%s needs a name", "--station");
      line.station = value;
      return true;
    case OptionId::lockWait:
      if (!parseSeconds(value, line.lockWaitSeconds)) {
        formatText(error, size, "invalid wait '%s' for '--lock-wait' (want 0 to %u seconds)",
                   value, maxLockWaitSeconds);
        return false;
      }
      return true;
  }
  return true;
}

// The utility's argument must suit the service function: only a programming run takes
// /A, and the functions that read the card take /U for the search (--check takes /I
// too, as it reads the file as a run with /I would).
bool checkUtilityArgument(const Request& line, char* error, std::size_t size) {
  if (line.utilityArgument == nullptr) return true;
  RunOption option = line.option;
  bool suits = true;
  const char* with = nameOf(line.action);
  switch (line.action) {
    case ServiceAction::programmingRun:
      suits = option != RunOption::autoLoad ||
              (line.backupFile == nullptr && line.nodeIdSource == NodeIdSource::file);
      with = line.backupFile != nullptr ? "--backup"
             : line.nodeIdSource == NodeIdSource::given ? "--nodeid" : "--keep-nodeid";
      break;
    case ServiceAction::check:
      suits = option == RunOption::ignore42Or57 || option == RunOption::updateIds;
      break;
    default:
      suits = option == RunOption::updateIds;
      break;
  }
  if (suits) return true;
  return refuse(error, size, "'%s' cannot be given with %s", line.utilityArgument, with);
}

const char* baseName(const char* path) {
  const char* name = path;
  for (const char* c = path; *c != '\0'; ++c) {
    if (*c == '/') name = c + 1;
  }
  return name;
}

}  // namespace

const char* longOptionName(std::size_t index) { return utilityOptionName(index); }

bool parseRequest(const char* program, int count, const char* const* arguments,
                      Request& line, char* error, std::size_t errorSize) {
  line = Request{};
  line.program = baseName(program);
  error[0] = '\0';
  // As GNU programs do, a long option counts wherever it stands, before or after the
  // utility's argument; "--" ends them. Of the other arguments only the first counts.
  bool optionsEnded = false;
  for (int i = 0; i < count; ++i) {
    const char* argument = arguments[i];
    if (optionsEnded || !startsWith(argument, "--", 2)) {
      if (line.utilityArgument == nullptr) line.utilityArgument = argument;
      continue;
    }
    if (argument[2] == '\0') {
      optionsEnded = true;
      continue;
    }
    LongOptionRead read = readLongOption(utilityOptionTable, count, arguments, i);
    const LongOption& option = longOptions[read.row];
    if (read.problem != LongOptionProblem::none) {
      describeLongOptionProblem(utilityOptionTable, read, argument, error, errorSize);
      return false;
    }
    if (!applyOption(line, option, read.value, error, errorSize)) return false;
  }
  if (line.backupFile != nullptr && line.action != ServiceAction::programmingRun) {
    return refuse(error, errorSize, "--backup and %s cannot be given together",
                  nameOf(line.action));
  }
  if (line.logPath != nullptr && line.action != ServiceAction::programmingRun) {
    return refuse(error, errorSize, "--log records programming runs; it cannot be given with %s",
                  nameOf(line.action));
  }
  bool shownAsJson = line.version || line.action == ServiceAction::read ||
                     line.action == ServiceAction::show || line.action == ServiceAction::verify ||
                     line.action == ServiceAction::check;
  if (line.json && !line.help && !shownAsJson) {
    return refuse(error, errorSize, "%s is for --read, --show, --verify, --check and %s", "--json",
                  "--version");
  }
  if (line.station != nullptr && line.logPath == nullptr) {
    return refuse(error, errorSize, "--station names the station in the run log: give %s",
                  "--log FILE");
  }
  if (line.nodeIdSource != NodeIdSource::file && line.action != ServiceAction::programmingRun) {
    return refuse(error, errorSize, "%s and %s cannot be given together",
                  line.nodeIdSource == NodeIdSource::given ? "--nodeid" : "--keep-nodeid",
                  nameOf(line.action));
  }
  line.option = matchOption(line.utilityArgument);
  return checkUtilityArgument(line, error, errorSize);
}

