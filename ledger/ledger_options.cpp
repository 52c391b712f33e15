// SPDX-License-Identifier: GPL-2.0-or-later
#include "ledger/ledger_options.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/long_options.h"

namespace {

enum class OptionId { help, version, ledger, json, lease };

// The reader reports an option by its row in the table, and `id` turns that row into a case of the
// switch. Rows can thus be reordered without touching the parser.
struct Option {
  const char* name;
  OptionId id;
  bool takesValue;
};

constexpr Option options[] = {
    {"help", OptionId::help, false},
    {"version", OptionId::version, false},
    {"ledger", OptionId::ledger, true},
    {"json", OptionId::json, false},
    {"lease", OptionId::lease, true},
};
constexpr std::size_t optionCount = sizeof options / sizeof options[0];

// Null past the last row marks the table's end for a caller that has no count: row 3 gives "json"
// and row 4 gives null.
const char* optionName(std::size_t row) { return row < optionCount ? options[row].name : nullptr; }
// Has no such bound: `row` must be one for which optionName() gave a name.
bool optionTakesValue(std::size_t row) { return options[row].takesValue; }
constexpr LongOptionTable optionTable = {optionName, optionTakesValue, nullptr};

// A command's arguments: `arguments` of them, or at least one with `several`.
struct CommandName {
  const char* name;
  LedgerCommand command;
  std::size_t arguments;
  bool several;
  const char* shape;  // the arguments as the refusal names them
};

constexpr CommandName commands[] = {
    {"init", LedgerCommand::init, 0, false, "no arguments"},
    {"add-block", LedgerCommand::addBlock, 3, false, "NAME FIRST LAST"},
    {"status", LedgerCommand::status, 0, false, "no arguments"},
    {"export-log", LedgerCommand::exportLog, 0, false, "no arguments"},
    {"grant", LedgerCommand::grant, 2, false, "ROLE station|supervisor"},
    {"reconcile", LedgerCommand::reconcile, 1, true, "LOG..."},
    {"release", LedgerCommand::release, 1, false, "STATION or --lease ID"},
};

// On failure `error` quotes the text as typed, so with two addresses on the line the user sees
// which one is meant.
bool readAddress(const char* text, StationAddress& address, std::string& error) {
  if (parseStationAddress(text, address)) return true;
  error = std::string("'") + text + "' is not a station address such as 00:11:22:33:40:00";
  return false;
}

}  // namespace

const char* const ledgerTryHelp = "Try 'prog9346-ledger --help' for more information.\n";

const char* const ledgerUsage =
    "Usage: prog9346-ledger --ledger CONNINFO COMMAND\n"
    "The station addresses of a factory's lines in a PostgreSQL database.\n"
    "\n"
    "  --ledger CONNINFO  the database: a libpq connection string or URI; the PG*\n"
    "                     environment and ~/.pgpass apply (give no password here)\n"
    "  --json             status as one JSON object\n"
    "  -h, --help         this help\n"
    "  --version          the version\n"
    "\n"
    "Commands:\n"
    "  init                     create the ledger's tables or upgrade them (again: no change)\n"
    "  add-block NAME FIRST LAST  a block of addresses, e.g. 00:11:22:33:40:00 00:11:22:33:4f:ff\n"
    "  status [--json]          every block: first, last, next, left, programmed, retired\n"
    "  export-log               every run's records as JSON Lines, as the run log holds them\n"
    "  grant ROLE station|supervisor  a role's rights: a station reserves and records\n"
    "                           through the ledger's functions, a supervisor reads\n"
    "  reconcile LOG...         put back what stations' run logs hold and the ledger lacks\n"
    "                           (after a restore or a failover)\n"
    "  release STATION | --lease ID  end the station's leases or one lease: their unused\n"
    "                           addresses are retired\n"
    "\n"
    "Exit status: 0 done, 64 a bad command line, 65 a block refused (overlap, bad range)\n"
    "or no lease to release, "
    "69 the database cannot be reached or has no ledger of this version.\n";

bool parseLedgerOptions(int argc, const char* const* argv, LedgerOptions& parsed,
                        std::string& error) {
  std::vector<const char*> words;
  bool optionsEnded = false;
  for (int index = 1; index < argc; ++index) {
    const char* argument = argv[index];
    // -h is --help, as in the other programs.
    if (!optionsEnded && std::strcmp(argument, "-h") == 0) {
      parsed.help = true;
      continue;
    }
    if (optionsEnded || std::strncmp(argument, "--", 2) != 0) {
      words.push_back(argument);
      continue;
    }
    if (argument[2] == '\0') {
      optionsEnded = true;
      continue;
    }
    LongOptionRead read = readLongOption(optionTable, argc, argv, index);
    if (read.problem != LongOptionProblem::none) {
      char text[256];
      describeLongOptionProblem(optionTable, read, argument, text, sizeof text);
      error = text;
      return false;
    }
    switch (options[read.row].id) {
      case OptionId::help: parsed.help = true; break;
      case OptionId::version: parsed.version = true; break;
      case OptionId::json: parsed.json = true; break;
      case OptionId::lease: {
        char* end = nullptr;
        unsigned long long id = std::strtoull(read.value, &end, 10);
        if (read.value[0] < '0' || read.value[0] > '9' || *end != '\0' || id == 0) {
          error = std::string("'") + read.value + "' is not a lease's number";
          return false;
        }
        parsed.leaseId = id;
        break;
      }
      case OptionId::ledger:
        if (parsed.conninfo != nullptr) {
          error = "option '--ledger' given twice";
          return false;
        }
        parsed.conninfo = read.value;
        break;
    }
  }
  if (parsed.help || parsed.version) return true;
  if (words.empty()) {
    error = "no command given (init, add-block, status, export-log, grant, reconcile, release)";
    return false;
  }
  const CommandName* command = nullptr;
  for (const CommandName& candidate : commands) {
    if (std::strcmp(candidate.name, words[0]) == 0) command = &candidate;
  }
  if (command == nullptr) {
    error = std::string("unknown command '") + words[0] + "'";
    return false;
  }
  std::size_t given = words.size() - 1;
  std::size_t arguments = command->arguments;
  if (parsed.leaseId != 0 && command->command != LedgerCommand::release) {
    error = "option '--lease' is for 'release' only";
    return false;
  }
  if (command->command == LedgerCommand::release && parsed.leaseId != 0) arguments = 0;
  if (command->several ? given < arguments : given != arguments) {
    error = std::string("'") + command->name + "' takes " + command->shape;
    return false;
  }
  parsed.command = command->command;
  if (parsed.json && parsed.command != LedgerCommand::status) {
    error = "option '--json' is for 'status' only";
    return false;
  }
  if (parsed.command == LedgerCommand::release && parsed.leaseId == 0) parsed.station = words[1];
  if (parsed.command == LedgerCommand::addBlock) {
    parsed.blockName = words[1];
    if (!readAddress(words[2], parsed.first, error) || !readAddress(words[3], parsed.last, error)) {
      return false;
    }
  }
  if (parsed.command == LedgerCommand::grant) {
    parsed.role = words[1];
    if (std::strcmp(words[2], "station") != 0 && std::strcmp(words[2], "supervisor") != 0) {
      error = std::string("'") + words[2] + "' is no right to grant (station, supervisor)";
      return false;
    }
    parsed.supervisor = std::strcmp(words[2], "supervisor") == 0;
  }
  if (parsed.command == LedgerCommand::reconcile) {
    parsed.logs.assign(words.begin() + 1, words.end());
  }
  if (parsed.conninfo == nullptr) {
    error = "option '--ledger CONNINFO' is required";
    return false;
  }
  return true;
}
