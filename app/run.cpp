// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/run.h"

#include <cstdint>

#include "app/options.h"
#include "app/programming.h"
#include "base/console.h"
#include "base/messages.h"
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
constexpr uint8_t groupAddressBit = 0x01;  // bit 0 of the first byte of a station address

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

void sayWaitingForLock() {
  diagnosticPrintf("prog9346: %s is in use by another run; waiting for it\n", configFileName);
}

// Opens and locks the configuration file; MessageCode::none when both succeeded (or the
// system has no locks), cannotOpenFile otherwise, with the reason on standard error.
MessageCode openAndLock(RunState& state, const RunSettings& settings) {
  FileOpenResult opened =
      openConfigFile(state.configFile, configFileName, settings.fileWindowSize);
  if (opened == FileOpenResult::cannotOpen) return MessageCode::cannotOpenFile;
  if (opened == FileOpenResult::notRegularFile) {
    diagnosticPrintf("prog9346: %s is not a regular file\n", configFileName);
    return MessageCode::cannotOpenFile;
  }
  switch (systemLockFile(state.configFile.system, settings.lockWaitSeconds, sayWaitingForLock)) {
    case FileLockResult::locked:
    case FileLockResult::unsupported:
      return MessageCode::none;
    case FileLockResult::timedOut:
      diagnosticPrintf("prog9346: %s is still locked by another run after %u s\n",
                       configFileName, settings.lockWaitSeconds);
      return MessageCode::cannotOpenFile;
    case FileLockResult::failed:
      break;
  }
  diagnosticPrintf("prog9346: %s cannot be locked: %s\n", configFileName, systemErrorText());
  return MessageCode::cannotOpenFile;
}

// A station address a card may carry: not a group address (the broadcast address is
// one) and not all zeros.
bool isCardAddress(const EepromImage& image) {
  if ((imageByte(image, nodeIdFirstByte) & groupAddressBit) != 0) return false;
  for (int i = 0; i < nodeIdByteCount; ++i) {
    if (imageByte(image, nodeIdFirstByte + i) != 0) return true;
  }
  return false;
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
      diagnosticPrintf("prog9346: %s holds more than %d NodeID lines\n", configFileName,
                       maxNodeIdRewrites);
      return MessageCode::fileOperationError;
  }
  // The line that gave this card its address must be the one that is advanced, or the
  // next card would get the same address.
  if (!writeBackRewrites(state.writeBack, state.commands.nodeIdValueOffset)) {
    return MessageCode::nodeIdNotAdvanced;
  }
  return MessageCode::none;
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
  if (state.writeBack.addressBlockUsedUp) {
    diagnosticPrintf("prog9346: warning: the address block is used up: the next NodeID in %s "
                     "starts again at 00 00 00\n", configFileName);
  }
  return MessageCode::none;
}

// The card was not programmed: the address goes back to the file for the next card.
void giveBackNodeId(RunState& state) {
  bool restored = undoNodeIdWriteBack(state.configFile, state.writeBack);
  if (!flushConfigFile(state.configFile) || !restored) {
    diagnosticPrintf("prog9346: %s: the reserved NodeID could not be given back: %s\n",
                     configFileName, systemErrorText());
  }
}

// The line a final message names: the NodeID command's for the two NodeID checks that
// come after the reading, the reader's for every other.
int lineOfMessage(const RunState& state, MessageCode code) {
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
  MessageCode code = openAndLock(state, settings);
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
  CardNotFound search{vendorId, deviceId, CardRefusal::noDevice, card.ioBase, PciSlot{}};
  if (card.ioBase == 0) {
    if (card.found) search.refusal = CardRefusal::noIoBase;
    platform.explainNoCard(search);
    return MessageCode::noCardFound;
  }
  if (!probeController(platform, card.ioBase)) {
    search.refusal = CardRefusal::noController;
    platform.explainNoCard(search);
    return MessageCode::noCardFound;
  }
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
      for (int i = 0; i < nodeIdByteCount; ++i) {
        check.nodeIdAfter[i] = imageByte(next, nodeIdFirstByte + i);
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
    giveBackNodeId(state);
    return endRun(state, MessageCode::eepromError);
  }

  reportSuccess(state.workingImage);
  return closeConfigFile(state.configFile) ? 0 : statusCloseFailed;
}
