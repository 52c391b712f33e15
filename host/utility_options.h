// SPDX-License-Identifier: GPL-2.0-or-later
// The long options of the Linux and simulator builds, one row each, in the order --help
// lists them: the name, the kind of value, the help text, what the option stores in the
// request, and for a service function the function itself (what it writes, whether it
// needs the card, its JSON name, how it runs). The parser (host/request_parser), --help,
// the run's dispatch (host/command_line), the JSON object's action and the check of the
// files a run writes (host/output_paths) all read this table; the bash completion's list is held
// against it by a test. A new service function is one row and the function it runs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/long_options.h"
#include "app/request.h"
#include "app/run.h"
#include "hw/platform.h"

// What an option's value is; also the kind the bash completion offers for it.
enum class OptionValue : uint8_t {
  none,     // the option takes no value
  file,     // a file name
  slot,     // a PCI slot
  text,     // anything else: numbers, IDs, addresses, names
};

// The heading --help lists an option under.
enum class HelpHeading : uint8_t { service, line, card, other };

struct UtilityOption {
  const char* option;     // "--read"
  OptionValue value;
  const char* valueName;  // the value in --help: "FILE"; null without a value
  HelpHeading heading;
  const char* help;       // its text in --help; a '\n' starts a line of its own
  // Stores the option (and its value) in the request; false with the one line that
  // refuses the value in `error`.
  bool (*apply)(Request& request, const char* value, char* error, std::size_t size);
  // The service function the option chooses; programmingRun: the option chooses none.
  ServiceAction action;
  const char* jsonAction;  // a service function's "action" in --json; null: no JSON
  bool needsCard;          // false: the function reads 6B51.cfg alone
  bool writesValue;        // the value names a file the run writes
  const char* Request::*fileField;  // where the request keeps a file value; null: none
  // Runs the service function on `platform` (null when it needs no card).
  int (*run)(const Request& request, Platform* platform, const RunSettings& settings);
  char shortName = 0;    // the option's one-letter form ("-h"); 0: none
  // The functions the option does something for (functionBit of each); 0: every one. Given
  // with another function it is refused, as it would be silently ignored.
  uint32_t onlyWith = 0;
};

constexpr uint32_t functionBit(ServiceAction action) {
  return uint32_t{1} << static_cast<unsigned>(action);
}

extern const UtilityOption utilityOptions[];
extern const std::size_t utilityOptionCount;

// The table as the long options' reader sees it (names without their "--").
LongOptionTable utilityOptionTable();

// The row of the service function `action`; null for the programming run.
const UtilityOption* serviceFunction(ServiceAction action);

// The file the option of `row` names as an output of `request`, when the request gave
// it; null otherwise.
const char* writtenFile(const UtilityOption& row, const Request& request);

// --help: the usage, the utility's own arguments, then every row under its heading.
void printUsage(const char* program);
