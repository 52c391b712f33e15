// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/run.h"

#include <cstdint>

#include "app/card_search.h"
#include "app/config_lock.h"
#include "app/options.h"
#include "app/programming.h"
#include "base/console.h"
#include "base/format.h"
#include "base/hex_digit.h"
#include "base/messages.h"
#include "config/address_block.h"
#include "config/commands.h"
#include "config/eeprom_image.h"
#include "config/reader.h"
#include "config/write_back.h"
#include "hw/card_eeprom.h"
#include "hw/controller.h"
#include "hw/pci_discovery.h"

namespace {

constexpr int statusCloseFailed = 255;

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
  bool ownNodeId = false;  // the address comes from the command line or the card
  RunRecord ownRecord;      // where the record goes when no observer keeps one
  RunRecord* record = &ownRecord;
  const RunObserver* observer = nullptr;
};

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
void warnAboutReservation(const RunState& state) {
  if (state.writeBack.addressBlockUsedUp) {
    diagnosticPrintf("prog9346: warning: the address block is used up: the next NodeID in %s "
                     "starts again at 00 00 00\n", configFileName);
  }
  warnAboutBlockEnd(state.commands, addressesLeft(state.workingImage, state.commands));
}

// The address the plan writes into the line that gave this card its address; further
// lines whose keyword begins with NodeID advance the address again for their own.
void nextNodeIdOf(const RunState& state, uint8_t* nodeId) {
  const NodeIdRewrite& line = *findRewrite(state.writeBack, state.commands.nodeIdValueOffset);
  for (int i = 0; i < nodeIdByteCount; ++i) {
    nodeId[i] = static_cast<uint8_t>(hexDigitValue(line.after[i][0]) << 4 |
                                     hexDigitValue(line.after[i][1]));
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
  warnAboutReservation(state);
  return MessageCode::none;
}

// The station address the card holds now (EEPROM addresses 1-3); false when a READ
// failed.
bool readCardNodeId(Platform& platform, uint16_t ioBase, uint8_t* nodeId) {
  constexpr int lastNodeIdAddress = nodeIdFirstByte / 2 + nodeIdByteCount / 2 - 1;
  uint16_t words[lastNodeIdAddress + 1] = {};
  int wordsRead = 0;
  if (!readEepromWords(platform, ioBase, words, lastNodeIdAddress, wordsRead)) return false;
  EepromImage image = defaultImage;
  for (int w = nodeIdFirstByte / 2; w <= lastNodeIdAddress; ++w) image.words[w] = words[w];
  nodeIdOf(image, nodeId);
  return true;
}

// No EEPROM instruction was sent (the run could not be recorded): the reserved address
// goes back to the file for the next card.
void giveBackNodeId(RunState& state) {
  bool restored = undoNodeIdWriteBack(state.configFile, state.writeBack);
  if (!flushConfigFile(state.configFile) || !restored) {
    diagnosticPrintf("prog9346: %s: the reserved NodeID could not be given back: %s\n",
                     configFileName, systemErrorText());
  }
}

// The card failed after its programming began: any of its words, the NodeID among
// them, may be in its EEPROM, so its address stays taken (6B51.cfg keeps the advance)
// and goes with the card.
void retireNodeId(RunState& state) {
  state.record->nodeIdRetired = true;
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
  // An address of the command line or of the card stands on no line of the file.
  if (state.ownNodeId &&
      (code == MessageCode::nodeId42Or57 || code == MessageCode::nodeIdNotCardAddress)) {
    return 0;
  }
  if (code == MessageCode::nodeIdNotCardAddress || code == MessageCode::nodeIdNotAdvanced ||
      code == MessageCode::nodeIdPastBlock) {
    return state.commands.nodeIdLine;
  }
  return state.reader.lineNumber;
}

int endRun(RunState& state, MessageCode code) {
  state.record->code = code;
  state.record->lineNumber = lineOfMessage(state, code);
  return printFinalMessage(code, state.record->lineNumber);
}

// The address the reservation wrote into the card's own NodeID line.
void recordNextNodeId(RunState& state) {
  nextNodeIdOf(state, state.record->nextNodeId);
  state.record->nextNodeIdWritten = true;
}

// What the checks decided the card gets.
void recordNodeId(RunState& state) {
  nodeIdOf(state.workingImage, state.record->nodeId);
  state.record->nodeIdKnown = true;
  state.record->blockGiven = !state.ownNodeId && state.commands.lastNodeIdGiven;
  if (state.record->blockGiven) {
    state.record->addressesLeft = addressesLeft(state.workingImage, state.commands);
  }
}

void prepareState(RunState& state, bool ignore42Or57) {
  state.reader.file = &state.configFile;
  state.reader.lineRejected = printRejectedLine;
  state.commands.workingImage = &state.workingImage;
  state.commands.ignore42Or57 = ignore42Or57;
}

bool holds42Or57(const EepromImage& image) {
  for (int i = 0; i < nodeIdByteCount; ++i) {
    uint8_t value = imageByte(image, nodeIdFirstByte + i);
    if (value == ndisConflictByteA || value == ndisConflictByteB) return true;
  }
  return false;
}

// The file part of a run, up to the decision to program: open and lock, read the
// commands, then the checks of the NodeID (6), of the defaults (10), of the address
// (16) and of the address block (18). With `ownNodeId` (not null) the card gets that
// address instead of the file's: the file needs no NodeID, the address must be free of
// 42h and 57h unless /I (13), and no block applies. `fileRead` tells whether the
// reading went to the end of the file.
MessageCode readAndCheckFile(RunState& state, const RunSettings& settings, bool& fileRead,
                             const uint8_t* ownNodeId = nullptr) {
  fileRead = false;
  MessageCode code =
      openLockedConfigFile(state.configFile, settings.fileWindowSize, settings.lockWaitSeconds);
  if (code != MessageCode::none) return code;
  if (state.observer != nullptr && state.observer->fileOpened != nullptr) {
    state.observer->fileOpened(state.configFile.system, state.observer->context);
  }

  code = readCommands(state.reader, state.commands);
  if (code != MessageCode::none) return code;
  fileRead = true;
  int64_t lastNodeIdLine = state.commands.keywordLine[commandLastNodeID];
  if (lastNodeIdLine != 0 && !state.commands.lastNodeIdGiven) {
    diagnosticPrintf("prog9346: warning: line %lld: LastNodeID was not accepted: the address "
                     "block has no end\n", static_cast<long long>(lastNodeIdLine));
  }
  if (ownNodeId != nullptr) {
    state.ownNodeId = true;
    setNodeId(state.workingImage, ownNodeId);
    if (!state.commands.ignore42Or57 && holds42Or57(state.workingImage)) {
      diagnosticPrintf("prog9346: the NodeID %02X %02X %02X %02X %02X %02X holds 42 or 57 "
                       "(hex): give /I to program it\n", ownNodeId[0], ownNodeId[1],
                       ownNodeId[2], ownNodeId[3], ownNodeId[4], ownNodeId[5]);
      return MessageCode::nodeId42Or57;
    }
  } else if (!state.commands.nodeIdAccepted) {
    // A NodeID line that was rejected counts as missing: programming the default
    // address would give this card and every card after it the same station address.
    return MessageCode::nodeIdMissing;
  }
  if (!imagesDiffer(state.workingImage, defaultImage)) return MessageCode::defaultConfiguration;
  if (!isCardAddress(state.workingImage)) return MessageCode::nodeIdNotCardAddress;
  if (ownNodeId == nullptr && state.commands.lastNodeIdGiven) {
    uint8_t nodeId[nodeIdByteCount];
    nodeIdOf(state.workingImage, nodeId);
    if (!nodeIdInBlock(nodeId, state.commands.lastNodeId)) return MessageCode::nodeIdPastBlock;
  }
  return MessageCode::none;
}

}  // namespace

uint32_t addressesLeft(const EepromImage& image, const CommandState& commands) {
  if (!commands.lastNodeIdGiven) return 0;
  uint8_t nodeId[nodeIdByteCount];
  nodeIdOf(image, nodeId);
  return addressesLeftAfter(nodeId, commands.lastNodeId, commands.ignore42Or57);
}

void warnAboutBlockEnd(const CommandState& commands, uint32_t left) {
  if (!commands.lastNodeIdGiven || left >= fewAddressesLeft) return;
  diagnosticPrintf("prog9346: warning: %lu addresses are left in the address block after this "
                   "card's (LastNodeID)\n", static_cast<unsigned long>(left));
}

void checkConfigFile(bool ignore42Or57, const RunSettings& settings, FileCheck& check) {
  RunState state;
  prepareState(state, ignore42Or57);
  check.code = readAndCheckFile(state, settings, check.fileRead);
  if (check.code == MessageCode::none) {
    EepromImage next;
    check.code = planReservation(state, next);
    if (check.code == MessageCode::none) {
      warnAboutReservation(state);
      nextNodeIdOf(state, check.nodeIdAfter);
      check.addressesLeft = addressesLeft(state.workingImage, state.commands);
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
  state.observer = settings.observer;
  if (state.observer != nullptr && state.observer->record != nullptr) {
    state.record = state.observer->record;
  }
  state.record->nodeIdSource = extras.nodeIdSource;

  const char* firstArgument = argc > 1 ? argv[1] : nullptr;
  RunOption option = matchOption(firstArgument);

  MessageCode found = findCardOfRun(platform, option == RunOption::updateIds, extras.vendorId,
                                    extras.deviceId, state.ioBase, state.record);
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

  const uint8_t* ownNodeId = nullptr;
  uint8_t cardNodeId[nodeIdByteCount];
  if (extras.nodeIdSource == NodeIdSource::given) ownNodeId = extras.nodeId;
  if (extras.nodeIdSource == NodeIdSource::card) {
    if (!readCardNodeId(platform, state.ioBase, cardNodeId)) {
      return endRun(state, MessageCode::eepromError);
    }
    ownNodeId = cardNodeId;
  }
  bool reserving = ownNodeId == nullptr;

  bool fileRead = false;
  MessageCode code = readAndCheckFile(state, settings, fileRead, ownNodeId);
  if (code != MessageCode::none) return endRun(state, code);

  if (extras.beforeProgramming != nullptr) {
    int status = extras.beforeProgramming(platform, state.ioBase, extras.context);
    if (status != 0) return status;
  }

  recordNodeId(state);
  if (reserving) {
    code = reserveNodeId(state);
    if (code != MessageCode::none) return endRun(state, code);
    recordNextNodeId(state);
  }
  if (state.observer != nullptr && state.observer->programming != nullptr) {
    // A run that cannot be recorded programs nothing: its address goes back.
    int status = state.observer->programming(state.observer->context);
    if (status != 0) {
      if (reserving) giveBackNodeId(state);
      state.record->nextNodeIdWritten = false;
      return status;
    }
  }

  writeImageToEeprom(state.workingImage, platform, state.ioBase);
  bool readBackComplete = readImageFromEeprom(state.readBackImage, platform, state.ioBase,
                                              state.record->chipWords);
  state.record->chipWordsKnown = readBackComplete;
  // A read-back that stopped early proves nothing about the words it did not reach.
  if (!readBackComplete || imagesDiffer(state.workingImage, state.readBackImage)) {
    if (reserving) retireNodeId(state);
    return endRun(state, MessageCode::eepromError);
  }

  reportSuccess(state.workingImage);
  return closeConfigFile(state.configFile) ? 0 : statusCloseFailed;
}
