// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/utility_options.h"

#include <cstring>

#include "app/config_lock.h"
#include "host/service.h"
#include "base/console.h"
#include "base/format.h"
#include "base/hex_digit.h"
#include "base/messages.h"

namespace {

constexpr int idDigits = 4;

bool refuse(char* error, std::size_t size, const char* format, const char* a,
            const char* b = "") {
  formatText(error, size, format, a, b);
  return false;
}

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

// One service function per command line: a second one is refused.
bool setAction(Request& request, ServiceAction action, const char* file, char* error,
               std::size_t size) {
  if (request.action != ServiceAction::programmingRun && request.action != action) {
    return refuse(error, size, "%s and %s cannot be given together",
                  serviceFunction(request.action)->option, serviceFunction(action)->option);
  }
  request.action = action;
  request.file = file;
  return true;
}

bool setNodeIdSource(Request& request, NodeIdSource source, char* error, std::size_t size) {
  if (request.nodeIdSource != NodeIdSource::file && request.nodeIdSource != source) {
    return refuse(error, size, "%s and %s cannot be given together", "--nodeid", "--keep-nodeid");
  }
  request.nodeIdSource = source;
  return true;
}

int runOnFile(const Request& request, Platform*, const RunSettings& settings) {
  return runCheck(request, settings);
}

}  // namespace

const UtilityOption utilityOptions[] = {
    {.option = "--read", .value = OptionValue::file, .valueName = "FILE",
     .heading = HelpHeading::service, .help = "save the EEPROM's 64 words in FILE and show them",
     .apply = [](Request& r, const char* v, char* e, std::size_t n) {
       return setAction(r, ServiceAction::read, v, e, n);
     },
     .action = ServiceAction::read, .jsonAction = "read", .needsCard = true,
     .writesValue = true, .fileField = &Request::file, .run = [](const Request& r, Platform* p, const RunSettings& s) {
       return runRead(r, *p, s);
     }},
    {.option = "--show", .value = OptionValue::none, .valueName = nullptr,
     .heading = HelpHeading::service, .help = "show the EEPROM's 64 words and their fields",
     .apply = [](Request& r, const char*, char* e, std::size_t n) {
       return setAction(r, ServiceAction::show, nullptr, e, n);
     },
     .action = ServiceAction::show, .jsonAction = "show", .needsCard = true,
     .writesValue = false, .fileField = nullptr, .run = [](const Request& r, Platform* p, const RunSettings& s) {
       return runShow(r, *p, s);
     }},
    {.option = "--verify", .value = OptionValue::file, .valueName = "FILE",
     .heading = HelpHeading::service,
     .help = "compare the EEPROM with FILE (status 8 when they differ)",
     .apply = [](Request& r, const char* v, char* e, std::size_t n) {
       return setAction(r, ServiceAction::verify, v, e, n);
     },
     .action = ServiceAction::verify, .jsonAction = "verify", .needsCard = true,
     .writesValue = false, .fileField = &Request::file, .run = [](const Request& r, Platform* p, const RunSettings& s) {
       return runVerify(r, *p, s);
     }},
    {.option = "--restore", .value = OptionValue::file, .valueName = "FILE",
     .heading = HelpHeading::service,
     .help = "write the 64 words of FILE to the EEPROM and verify them",
     .apply = [](Request& r, const char* v, char* e, std::size_t n) {
       return setAction(r, ServiceAction::restore, v, e, n);
     },
     .action = ServiceAction::restore, .jsonAction = nullptr, .needsCard = true,
     .writesValue = false, .fileField = &Request::file, .run = [](const Request& r, Platform* p, const RunSettings& s) {
       return runRestore(r, *p, s);
     }},
    {.option = "--backup", .value = OptionValue::file, .valueName = "FILE",
     .heading = HelpHeading::service,
     .help = "with a programming run: save the EEPROM in FILE first",
     .apply = [](Request& r, const char* v, char*, std::size_t) {
       r.backupFile = v;
       return true;
     },
     .action = ServiceAction::programmingRun, .jsonAction = nullptr, .needsCard = true,
     .writesValue = true, .fileField = &Request::backupFile, .run = nullptr},
    {.option = "--nodeid", .value = OptionValue::text, .valueName = "ADDRESS",
     .heading = HelpHeading::service,
     .help = "program the card with ADDRESS (00:11:22:33:44:55) instead of\n"
             "the NodeID of 6B51.cfg, which is neither used nor advanced",
     .apply = [](Request& r, const char* v, char* e, std::size_t n) {
       if (!parseStationAddress(v, r.nodeId)) {
         return refuse(e, n, "invalid address '%s' for '--nodeid' (want six bytes: "
                       "00:11:22:33:44:55, 00-11-22-33-44-55, '00 11 22 33 44 55' or "
                       "001122334455)", v);
       }
       return setNodeIdSource(r, NodeIdSource::given, e, n);
     },
     .action = ServiceAction::programmingRun, .jsonAction = nullptr, .needsCard = true,
     .writesValue = false, .fileField = nullptr, .run = nullptr},
    {.option = "--keep-nodeid", .value = OptionValue::none, .valueName = nullptr,
     .heading = HelpHeading::service,
     .help = "program the card with the NodeID it holds now, likewise",
     .apply = [](Request& r, const char*, char* e, std::size_t n) {
       return setNodeIdSource(r, NodeIdSource::card, e, n);
     },
     .action = ServiceAction::programmingRun, .jsonAction = nullptr, .needsCard = true,
     .writesValue = false, .fileField = nullptr, .run = nullptr},
    {.option = "--check", .value = OptionValue::none, .valueName = nullptr,
     .heading = HelpHeading::service,
     .help = "read 6B51.cfg as a run would, without hardware; write nothing",
     .apply = [](Request& r, const char*, char* e, std::size_t n) {
       return setAction(r, ServiceAction::check, nullptr, e, n);
     },
     .action = ServiceAction::check, .jsonAction = "check", .needsCard = false,
     .writesValue = false, .fileField = nullptr, .run = runOnFile},
    {.option = "--json", .value = OptionValue::none, .valueName = nullptr,
     .heading = HelpHeading::service,
     .help = "with --read, --show, --verify, --check, --version: one JSON\n"
             "object on standard output instead of the texts",
     .apply = [](Request& r, const char*, char*, std::size_t) {
       r.json = true;
       return true;
     },
     .action = ServiceAction::programmingRun, .jsonAction = nullptr, .needsCard = true,
     .writesValue = false, .fileField = nullptr, .run = nullptr},
    {.option = "--lock-wait", .value = OptionValue::text, .valueName = "SECONDS",
     .heading = HelpHeading::line,
     .help = "wait that long for another run's lock on 6B51.cfg\n(default 60; 0: do not wait)",
     .apply = [](Request& r, const char* v, char* e, std::size_t n) {
       if (parseSeconds(v, r.lockWaitSeconds)) return true;
       formatText(e, n, "invalid wait '%s' for '--lock-wait' (want 0 to %u seconds)", v,
                  maxLockWaitSeconds);
       return false;
     },
     .action = ServiceAction::programmingRun, .jsonAction = nullptr, .needsCard = true,
     .writesValue = false, .fileField = nullptr, .run = nullptr,
     .onlyWith = functionBit(ServiceAction::programmingRun) | functionBit(ServiceAction::check)},
    {.option = "--log", .value = OptionValue::file, .valueName = "FILE",
     .heading = HelpHeading::line, .help = "append the run's records to FILE (JSON Lines)",
     .apply = [](Request& r, const char* v, char*, std::size_t) {
       r.logPath = v;
       return true;
     },
     .action = ServiceAction::programmingRun, .jsonAction = nullptr, .needsCard = true,
     .writesValue = true, .fileField = &Request::logPath, .run = nullptr},
    {.option = "--station", .value = OptionValue::text, .valueName = "NAME",
     .heading = HelpHeading::line, .help = "the station's name in them (default: the host name)",
     .apply = [](Request& r, const char* v, char* e, std::size_t n) {
       if (v[0] == '\0') return refuse(e, n, "%s needs a name", "--station");
       r.station = v;
       return true;
     },
     .action = ServiceAction::programmingRun, .jsonAction = nullptr, .needsCard = true,
     .writesValue = false, .fileField = nullptr, .run = nullptr},
    {.option = "--strict", .value = OptionValue::none, .valueName = nullptr,
     .heading = HelpHeading::line,
     .help = "refuse (status 65) a 6B51.cfg with a line the run would ignore,\n"
             "a LastNodeID not accepted, or a LastNodeID after a [section]",
     .apply = [](Request& r, const char*, char*, std::size_t) {
       r.strict = true;
       return true;
     },
     .action = ServiceAction::programmingRun, .jsonAction = nullptr, .needsCard = true,
     .writesValue = false, .fileField = nullptr, .run = nullptr,
     .onlyWith = functionBit(ServiceAction::programmingRun) | functionBit(ServiceAction::check)},
    {.option = "--ledger", .value = OptionValue::text, .valueName = "CONNINFO",
     .heading = HelpHeading::line,
     .help = "take the station address from the PostgreSQL ledger CONNINFO\n"
             "(a libpq connection string or URI) instead of 6B51.cfg's NodeID",
     .apply = [](Request& r, const char* v, char* e, std::size_t n) {
       if (v[0] == '\0') return refuse(e, n, "%s needs a connection string", "--ledger");
       r.ledger = v;
       return true;
     },
     .action = ServiceAction::programmingRun, .jsonAction = nullptr, .needsCard = true,
     .writesValue = false, .fileField = nullptr, .run = nullptr},
    {.option = "--block", .value = OptionValue::text, .valueName = "NAME",
     .heading = HelpHeading::line, .help = "the ledger's block of addresses to take it from",
     .apply = [](Request& r, const char* v, char* e, std::size_t n) {
       if (v[0] == '\0') return refuse(e, n, "%s needs a name", "--block");
       r.block = v;
       return true;
     },
     .action = ServiceAction::programmingRun, .jsonAction = nullptr, .needsCard = true,
     .writesValue = false, .fileField = nullptr, .run = nullptr},
    {.option = "--lease", .value = OptionValue::text, .valueName = "FILE",
     .heading = HelpHeading::line,
     .help = "take it from the station's lease of the block, held in FILE, so that\n"
             "the run programs while the ledger cannot be reached (needs --log)",
     .apply = [](Request& r, const char* v, char* e, std::size_t n) {
       if (v[0] == '\0') return refuse(e, n, "%s needs a file name", "--lease");
       r.leaseFile = v;
       return true;
     },
     .action = ServiceAction::programmingRun, .jsonAction = nullptr, .needsCard = true,
     .writesValue = false, .fileField = nullptr, .run = nullptr},
    {.option = "--lease-size", .value = OptionValue::text, .valueName = "N",
     .heading = HelpHeading::line,
     .help = "the addresses a new lease takes from the block (default 50)",
     .apply = [](Request& r, const char* v, char* e, std::size_t n) {
       unsigned long value = 0;
       for (const char* c = v; *c != '\0' && value <= maxLeaseSize; ++c) {
         if (*c < '0' || *c > '9') {
           value = 0;
           break;
         }
         value = value * 10 + static_cast<unsigned long>(*c - '0');
       }
       if (value < 1 || value > maxLeaseSize) {
         formatText(e, n, "invalid size '%s' for '--lease-size' (want 1 to %u addresses)", v,
                    maxLeaseSize);
         return false;
       }
       r.leaseSize = static_cast<unsigned>(value);
       return true;
     },
     .action = ServiceAction::programmingRun, .jsonAction = nullptr, .needsCard = true,
     .writesValue = false, .fileField = nullptr, .run = nullptr},
    {.option = "--slot", .value = OptionValue::slot,
     .valueName = "[[DOMAIN:]BUS:]DEVICE.FUNCTION", .heading = HelpHeading::card,
     .help = "only the PCI device in this slot",
     .apply = [](Request& r, const char* v, char* e, std::size_t n) {
       if (parsePciSlot(v, r.slot)) return true;
       return refuse(e, n, "invalid slot '%s' for '--slot' (want [[domain:]bus:]device.function)",
                     v);
     },
     .action = ServiceAction::programmingRun, .jsonAction = nullptr, .needsCard = true,
     .writesValue = false, .fileField = nullptr, .run = nullptr,
     .onlyWith = functionBit(ServiceAction::programmingRun) | functionBit(ServiceAction::read) |
                 functionBit(ServiceAction::show) | functionBit(ServiceAction::verify) |
                 functionBit(ServiceAction::restore)},
    {.option = "--id", .value = OptionValue::text, .valueName = "VID:DID",
     .heading = HelpHeading::card,
     .help = "search under these IDs (hexadecimal) instead of 7E5A:6B51",
     .apply = [](Request& r, const char* v, char* e, std::size_t n) {
       if (parseIdPair(v, r.vendorId, r.deviceId)) return true;
       return refuse(e, n, "invalid IDs '%s' for '--id' (want VID:DID in hexadecimal)", v);
     },
     .action = ServiceAction::programmingRun, .jsonAction = nullptr, .needsCard = true,
     .writesValue = false, .fileField = nullptr, .run = nullptr,
     .onlyWith = functionBit(ServiceAction::programmingRun) | functionBit(ServiceAction::read) |
                 functionBit(ServiceAction::show) | functionBit(ServiceAction::verify) |
                 functionBit(ServiceAction::restore)},
    {.option = "--help", .value = OptionValue::none, .valueName = nullptr,
     .heading = HelpHeading::other, .help = "show this help and exit",
     .apply = [](Request& r, const char*, char*, std::size_t) {
       r.help = true;
       return true;
     },
     .action = ServiceAction::programmingRun, .jsonAction = nullptr, .needsCard = false,
     .writesValue = false, .fileField = nullptr, .run = nullptr, .shortName = 'h'},
    {.option = "--version", .value = OptionValue::none, .valueName = nullptr,
     .heading = HelpHeading::other, .help = "show the version and exit",
     .apply = [](Request& r, const char*, char*, std::size_t) {
       r.version = true;
       return true;
     },
     .action = ServiceAction::programmingRun, .jsonAction = nullptr, .needsCard = false,
     .writesValue = false, .fileField = nullptr, .run = nullptr},
};
const std::size_t utilityOptionCount = sizeof utilityOptions / sizeof utilityOptions[0];
// A request keeps the rows given as bits of Request::givenOptions.
static_assert(sizeof utilityOptions / sizeof utilityOptions[0] <= 32);

namespace {

const char* utilityOptionName(std::size_t row) {
  return row < utilityOptionCount ? utilityOptions[row].option + 2 : nullptr;
}
bool utilityOptionTakesValue(std::size_t row) {
  return utilityOptions[row].value != OptionValue::none;
}

// The help's column of texts, and the widest label that still leaves two blanks before
// it; a wider one stands on a line of its own.
constexpr std::size_t helpIndent = 6;
constexpr std::size_t helpTextColumn = 22;
constexpr std::size_t widestInlineLabel = 16;

const char* headingText(HelpHeading heading) {
  switch (heading) {
    case HelpHeading::service: return textUsageServiceHeading;
    case HelpHeading::line: return textUsageLineHeading;
    case HelpHeading::card: return textUsageCardHeading;
    case HelpHeading::other: return textUsageOtherHeading;
  }
  return "";
}

void printBlanks(std::size_t count) {
  for (std::size_t n = 0; n < count; ++n) consolePuts(" ");
}

// One row: "      --read FILE     save ...", its further lines under the first.
void printHelpRow(const UtilityOption& row) {
  printBlanks(helpIndent);
  consolePuts(row.option);
  std::size_t label = std::strlen(row.option);
  if (row.valueName != nullptr) {
    consolePrintf(" %s", row.valueName);
    label += 1 + std::strlen(row.valueName);
  }
  if (label <= widestInlineLabel) {
    printBlanks(label + 2 > widestInlineLabel ? 2 : widestInlineLabel - label);
  } else {
    consolePuts(textLineEnd);
    printBlanks(helpTextColumn);
  }
  for (const char* c = row.help; *c != '\0'; ++c) {
    consoleWrite(c, 1);
    if (*c == '\n') printBlanks(helpTextColumn);
  }
  consolePuts(textLineEnd);
}

}  // namespace

LongOptionTable utilityOptionTable() {
  return LongOptionTable{utilityOptionName, utilityOptionTakesValue, nullptr};
}

const UtilityOption* serviceFunction(ServiceAction action) {
  if (action == ServiceAction::programmingRun) return nullptr;
  for (const UtilityOption& row : utilityOptions) {
    if (row.action == action) return &row;
  }
  return nullptr;
}

const char* writtenFile(const UtilityOption& row, const Request& request) {
  if (!row.writesValue) return nullptr;
  if (row.action != ServiceAction::programmingRun && row.action != request.action) return nullptr;
  return request.*row.fileField;
}

void printUsage(const char* program) {
  consolePrintf(textUsage, program);
  const HelpHeading headings[] = {HelpHeading::service, HelpHeading::line, HelpHeading::card,
                                  HelpHeading::other};
  for (HelpHeading heading : headings) {
    consolePuts(headingText(heading));
    for (const UtilityOption& row : utilityOptions) {
      if (row.heading == heading) printHelpRow(row);
    }
  }
}
