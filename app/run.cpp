// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/run.h"

#include <cstdint>

#include "app/config_lock.h"
#include "app/options.h"
#include "app/programming.h"
#include "base/console.h"
#include "base/format.h"
#include "base/hex_digit.h"
#include "base/messages.h"
#include "base/system_io.h"
#include "config/commands.h"
#include "config/eeprom_image.h"
#include "config/parse_hex.h"
#include "config/reader.h"
#include "config/write_back.h"
#include "hw/controller.h"
#include "hw/pci_discovery.h"

namespace {

constexpr int statusCloseFailed = 255;
constexpr int consoleLineSize = 256;

// Everything one run works on, alive from its start to its end. The configuration file
// closes (and its lock goes) when the run's state does.
struct RunState {
  EepromImage workingImage = defaultImage;
  EepromImage readBackImage{};
  uint16_t ioBase = 0;
  ConfigFile configFile;
  ConfigReader reader;
  CommandState commands;
  NodeIdWriteBack writeBack;
};

// One typed ID. A console whose input ended before a line could be read gives an empty
// line, which converts to 0.
uint16_t readTypedId(const char* prompt) {
  char line[consoleLineSize];
  consolePuts(prompt);
  consoleReadLine(line, sizeof line);
  return static_cast<uint16_t>(parseHex(line));
}

void reportSuccess(const EepromImage& image) {
  consolePuts(textProgrammingSuccessful);
  consolePuts(textNodeIdLabel);
  for (int i = 0; i < nodeIdByteCount; ++i) {
    consolePrintf(textNodeIdByte, static_cast<unsigned>(imageByte(image, nodeIdFirstByte + i)));
  }
  consolePuts(textLineEnd);
}

// Plans the write-back of the next address, writing nothing. MessageCode::none when
// the plan rewrites the line that gave this card its address.
MessageCode planReservation(RunState& state, EepromImage& next) {
  next = state.workingImage;
  switch (planNodeIdWriteBack(state.reader, next, state.commands.ignore42Or57, state.writeBack)) {
    case WriteBackPlan::planned:
      break;
    case WriteBackPlan::cannotRead:
      diagnosticPrintf("prog9346: %s cannot be read again: %s\n", configFileName,
                       systemErrorText());
      return MessageCode::fileOperationError;
    case WriteBackPlan::tooManyLines:
      diagnosticPrintf("prog9346: %s holds more than %d lines whose keyword begins with "
                       "NodeID, the most one run advances\n", configFileName, maxNodeIdRewrites);
      return MessageCode::nodeIdNotAdvanced;
  }
  // The line that gave this card its address must be the one that is advanced, or the
  // next card would get the same address.
  if (!writeBackRewrites(state.writeBack, state.commands.nodeIdValueOffset)) {
    return MessageCode::nodeIdNotAdvanced;
  }
  return MessageCode::none;
}

// What the run says on standard error about the reservation it makes (and --check about
// the one it would make).
void warnAboutReservation(const NodeIdWriteBack& plan) {
  if (plan.addressBlockUsedUp) {
    diagnosticPrintf("prog9346: warning: the address block is used up: the next NodeID in %s "
                     "starts again at 00 00 00\n", configFileName);
  }
}

// Writes the next address into the file and puts it on disk before the card gets this
// one, so that no later run offers it again, whatever happens to this one.
MessageCode reserveNodeId(RunState& state) {
  EepromImage next;
  MessageCode planned = planReservation(state, next);
  if (planned != MessageCode::none) return planned;
  bool written = applyNodeIdWriteBack(state.configFile, state.writeBack);
  if (!flushConfigFile(state.configFile) || !written) {
    diagnosticPrintf("prog9346: %s cannot be written: %s\n", configFileName, systemErrorText());
    // What did reach the file is taken back where it can be.
    undoNodeIdWriteBack(state.configFile, state.writeBack);
    flushConfigFile(state.configFile);
    return MessageCode::fileOperationError;
  }
  // Another program saved the file while this run held it (an editor renames a new file
  // over the old one): the new file may lack the reservation, and a run that opened it
  // may have taken this address already. The card is not programmed.
  if (!systemFileIsNamed(state.configFile.system, configFileName)) {
    diagnosticPrintf("prog9346: %s was replaced while this run held it: the reservation may "
                     "be missing from the new file; nothing programmed\n", configFileName);
    return MessageCode::fileOperationError;
  }
  warnAboutReservation(state.writeBack);
  return MessageCode::none;
}

// The card failed after its programming began: any of its words, the NodeID among
// them, may be in its EEPROM, so its address stays taken (6B51.cfg keeps the advance)
// and goes with the card.
void retireNodeId(const RunState& state) {
  char address[nodeIdByteCount * 3 + 1];
  for (int i = 0; i < nodeIdByteCount; ++i) {
    formatText(address + 3 * i, sizeof address - static_cast<std::size_t>(3 * i), " %02X",
               static_cast<unsigned>(imageByte(state.workingImage, nodeIdFirstByte + i)));
  }
  diagnosticPrintf("prog9346: NodeID%s is retired with this card: reprogram the card or "
                   "scrap it; the next card gets the next address\n", address);
}

// The line a final message names: the NodeID command's for the two NodeID checks that
// come after the reading, the reader's for every other.
int64_t lineOfMessage(const RunState& state, MessageCode code) {
  if (code == MessageCode::nodeIdNotCardAddress || code == MessageCode::nodeIdNotAdvanced) {
    return state.commands.nodeIdLine;
  }
  return state.reader.lineNumber;
}

int endRun(const RunState& state, MessageCode code) {
  return printFinalMessage(code, lineOfMessage(state, code));
}

void prepareState(RunState& state, bool ignore42Or57) {
  state.reader.file = &state.configFile;
  state.reader.lineRejected = printRejectedLine;
  state.commands.workingImage = &state.workingImage;
  state.commands.ignore42Or57 = ignore42Or57;
}

// The file part of a run, up to the decision to program: open and lock, read the
// commands, then the checks of the NodeID (6), of the defaults (10) and of the address
// (16). `fileRead` tells whether the reading went to the end of the file.
MessageCode readAndCheckFile(RunState& state, const RunSettings& settings, bool& fileRead) {
  fileRead = false;
  MessageCode code =
      openLockedConfigFile(state.configFile, settings.fileWindowSize, settings.lockWaitSeconds);
  if (code != MessageCode::none) return code;

  code = readCommands(state.reader, state.commands);
  if (code != MessageCode::none) return code;
  fileRead = true;
  // A NodeID line that was rejected counts as missing: programming the default address
  // would give this card and every card after it the same station address.
  if (!state.commands.nodeIdAccepted) return MessageCode::nodeIdMissing;
  if (!imagesDiffer(state.workingImage, defaultImage)) return MessageCode::defaultConfiguration;
  if (!isCardAddress(state.workingImage)) return MessageCode::nodeIdNotCardAddress;
  return MessageCode::none;
}

}  // namespace

MessageCode findCardOfRun(Platform& platform, bool askIds, uint16_t vendorId,
                          uint16_t deviceId, uint16_t& ioBase) {
  ioBase = 0;
  PciMechanism mechanism = checkPciBios(platform);
  if (mechanism == PciMechanism::none) return MessageCode::pciSystemNotFound;
  if (mechanism == PciMechanism::mechanismOne) consolePuts(textMechanismOne);
  if (mechanism == PciMechanism::mechanismTwo) consolePuts(textMechanismTwo);

  if (askIds) {
    vendorId = readTypedId(textPromptVendorId);
    deviceId = readTypedId(textPromptDeviceId);
  }

  CardLocation card = findCard(platform, vendorId, deviceId);
  if (card.found) {
    consolePrintf(textIoBase, static_cast<unsigned>(card.ioBase));
    consolePrintf(textIrq, static_cast<int>(card.interruptLine));
  }
  if (card.ioBase == 0) return MessageCode::noCardFound;
  if (!probeController(platform, card.ioBase)) return MessageCode::noCardFound;
  ioBase = card.ioBase;
  return MessageCode::none;
}

void checkConfigFile(bool ignore42Or57, const RunSettings& settings, FileCheck& check) {
  RunState state;
  prepareState(state, ignore42Or57);
  check.code = readAndCheckFile(state, settings, check.fileRead);
  if (check.code == MessageCode::none) {
    EepromImage next;
    check.code = planReservation(state, next);
    if (check.code == MessageCode::none) {
      warnAboutReservation(state.writeBack);
      // What the run writes into the line that gave this card its address; further
      // lines whose keyword begins with NodeID advance the address again for their own.
      const NodeIdRewrite& line = *findRewrite(state.writeBack, state.commands.nodeIdValueOffset);
      for (int i = 0; i < nodeIdByteCount; ++i) {
        check.nodeIdAfter[i] = static_cast<uint8_t>(hexDigitValue(line.after[i][0]) << 4 |
                                                    hexDigitValue(line.after[i][1]));
      }
    }
  }
  check.lineNumber = lineOfMessage(state, check.code);
  check.image = state.workingImage;
  check.commands = state.commands;
  check.commands.workingImage = nullptr;
}

int runUtility(int argc, const char* const* argv, Platform& platform,
               const RunSettings& settings) {
  return runUtility(argc, argv, platform, settings, RunExtras{});
}

int runUtility(int argc, const char* const* argv, Platform& platform,
               const RunSettings& settings, const RunExtras& extras) {
  RunState state;
  prepareState(state, false);

  const char* firstArgument = argc > 1 ? argv[1] : nullptr;
  RunOption option = matchOption(firstArgument);

  MessageCode found = findCardOfRun(platform, option == RunOption::updateIds, extras.vendorId,
                                    extras.deviceId, state.ioBase);
  if (found != MessageCode::none) return endRun(state, found);

  switch (option) {
    case RunOption::autoLoad:
      autoLoad(platform, state.ioBase);
      return endRun(state, MessageCode::autoLoadComplete);
    case RunOption::ignore42Or57:
      state.commands.ignore42Or57 = true;
      break;
    case RunOption::unknown:
      return endRun(state, MessageCode::availableParameters);
    case RunOption::none:
    case RunOption::updateIds:
      break;
  }

  bool fileRead = false;
  MessageCode code = readAndCheckFile(state, settings, fileRead);
  if (code != MessageCode::none) return endRun(state, code);

  if (extras.beforeProgramming != nullptr) {
    int status = extras.beforeProgramming(platform, state.ioBase, extras.context);
    if (status != 0) return status;
  }

  code = reserveNodeId(state);
  if (code != MessageCode::none) return endRun(state, code);

  writeImageToEeprom(state.workingImage, platform, state.ioBase);
  bool readBackComplete = readImageFromEeprom(state.readBackImage, platform, state.ioBase);
  // A read-back that stopped early proves nothing about the words it did not reach.
  if (!readBackComplete || imagesDiffer(state.workingImage, state.readBackImage)) {
    retireNodeId(state);
    return endRun(state, MessageCode::eepromError);
  }

  reportSuccess(state.workingImage);
  return closeConfigFile(state.configFile) ? 0 : statusCloseFailed;
}
