// SPDX-License-Identifier: GPL-2.0-or-later
// The long options of the Linux and simulator builds: `--name`, `--name=value`,
// `--name value`, unambiguous abbreviations, `--` to end them. As in GNU programs they
// count wherever they stand, before or after the utility's own argument (/A, /I, /U or
// anything else), which keeps its rule: only the first argument that is no long option
// counts, by its first two characters; the others are ignored. The DOS build has no
// long options; its main calls runUtility.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/run.h"
#include "hw/pci_slot.h"
#include "hw/platform.h"

// The statuses of the long options' own refusals, with the meanings of sysexits.
constexpr int exitUsage = 64;      // a bad option or value
constexpr int exitDataError = 65;  // a card file of the wrong size
constexpr int exitNoInput = 66;    // a card file that cannot be read
constexpr int exitIoError = 74;    // a card file that cannot be written

enum class ServiceAction { programmingRun, read, show, verify, restore, check };

struct CommandLine {
  const char* program = "";         // the program's name, for its messages
  bool help = false;
  bool version = false;
  ServiceAction action = ServiceAction::programmingRun;
  const char* file = nullptr;        // of --read, --verify and --restore
  const char* backupFile = nullptr;  // --backup: null when not given
  uint16_t vendorId = defaultVendorId;  // --id, or the default search key
  uint16_t deviceId = defaultDeviceId;
  PciSlot slot{};                    // --slot; given: search only there
  int lockWaitSeconds = -1;          // --lock-wait; -1: not given, the run's setting holds
  const char* utilityArgument = nullptr;  // the first argument that is no long option
  NodeIdSource nodeIdSource = NodeIdSource::file;  // --nodeid, --keep-nodeid
  uint8_t nodeId[nodeIdByteCount] = {};            // --nodeid
  const char* logPath = nullptr;  // --log: the run log a programming run appends to
  const char* station = nullptr;  // --station: the station's name in it (default: the host's)
  bool json = false;              // --json: one JSON object on standard output instead
};

constexpr std::size_t commandLineErrorSize = 256;

// The name of the index-th long option, without its "--", in the order of the table the
// parser reads; null past the last one. --help lists every one of them.
const char* longOptionName(std::size_t index);

// Parses the arguments after the program's name. False on a bad option, with the one
// line that says so (without its line end) in `error`.
bool parseCommandLine(const char* program, int count, const char* const* arguments,
                      CommandLine& line, char* error, std::size_t errorSize);

// What ends without a card: --help, --version, --check and a bad option (its line and
// "Try 'PROGRAM --help' for more information." on standard error, status 64). Returns
// the status, or -1 when the command line needs the card: then runCommandLine does it.
int runCommandLineWithoutCard(const char* program, int count, const char* const* arguments,
                              const RunSettings& settings = RunSettings{});

// The whole command line on `platform` (argv[0] is the program's name). A slot given in
// `line` restricts the PCI BIOS's search to the device at that slot, in PCI domain 0 as
// a PCI BIOS sees the bus; a platform that chooses the card by its slot itself takes
// the slot out of the command line before it calls this.
int runCommandLine(const CommandLine& line, Platform& platform,
                   const RunSettings& settings = RunSettings{});
int runCommandLine(int argc, const char* const* argv, Platform& platform,
                   const RunSettings& settings = RunSettings{});
