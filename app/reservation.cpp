// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/reservation.h"

#include "app/file_checks.h"
#include "base/console.h"
#include "base/hex_digit.h"
#include "base/system_io.h"
#include "config/address_block.h"
#include "config/write_back.h"

namespace {

// With LastNodeID and fewer than fewAddressesLeft addresses left after this card's: one
// warning on standard error that says how many.
void warnAboutBlockEnd(const CommandState& commands, uint32_t left) {
  if (!commands.lastNodeIdGiven || left >= fewAddressesLeft) return;
  programDiagnostic("warning: %lu addresses are left in the address block after this "
                   "card's (LastNodeID)\n", static_cast<unsigned long>(left));
}

}  // namespace

MessageCode planReservation(RunState& state) {
  EepromImage next = state.workingImage;
  switch (planNodeIdWriteBack(state.reader, next, state.commands.ignore42Or57, state.writeBack)) {
    case WriteBackPlan::planned:
      break;
    case WriteBackPlan::cannotRead:
      programDiagnostic("%s cannot be read again: %s\n", configFileName,
                       systemErrorText());
      return MessageCode::fileOperationError;
    case WriteBackPlan::tooManyLines:
      programDiagnostic("%s holds more than %d lines whose keyword begins with "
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

void warnAboutReservation(const RunState& state) {
  if (state.writeBack.addressBlockUsedUp) {
    programDiagnostic("warning: the address block is used up: the next NodeID in %s "
                     "starts again at 00 00 00\n", configFileName);
  }
  warnAboutBlockEnd(state.commands, addressesLeft(state.workingImage, state.commands));
}

StationAddress nextNodeIdOf(const RunState& state) {
  const NodeIdRewrite& line = *findRewrite(state.writeBack, state.commands.nodeIdValueOffset);
  StationAddress nodeId;
  for (int i = 0; i < nodeIdByteCount; ++i) {
    nodeId.bytes[i] = static_cast<uint8_t>(hexDigitValue(line.after[i][0]) << 4 |
                                           hexDigitValue(line.after[i][1]));
  }
  return nodeId;
}

MessageCode reserveNodeId(RunState& state) {
  MessageCode planned = planReservation(state);
  if (planned != MessageCode::none) return planned;
  bool written = applyNodeIdWriteBack(state.configFile, state.writeBack);
  if (!flushConfigFile(state.configFile) || !written) {
    programDiagnostic("%s cannot be written: %s\n", configFileName, systemErrorText());
    // What did reach the file is taken back where it can be.
    undoNodeIdWriteBack(state.configFile, state.writeBack);
    flushConfigFile(state.configFile);
    return MessageCode::fileOperationError;
  }
  // Another program saved the file while this run held it (an editor renames a new file
  // over the old one): the new file may lack the reservation, and a run that opened it
  // may have taken this address already. The card is not programmed.
  if (!systemFileIsNamed(state.configFile.system, configFileName)) {
    programDiagnostic("%s was replaced while this run held it: the reservation may "
                     "be missing from the new file; nothing programmed\n", configFileName);
    return MessageCode::fileOperationError;
  }
  warnAboutReservation(state);
  return MessageCode::none;
}

namespace {

// What the NodeID line of the file holds now, as the system reads it back, for a
// give-back that failed: the reserved address (given back after all), the advanced one
// (the reserved address stays retired) or neither (torn: the line must be mended).
void sayWhatIsLeft(RunState& state, const char* reason) {
  const NodeIdRewrite* line = findRewrite(state.writeBack, state.commands.nodeIdValueOffset);
  char now[nodeIdByteCount][nodeIdValueLength];
  bool read = line != nullptr;
  bool before = read;
  bool after = read;
  for (int i = 0; read && i < nodeIdByteCount; ++i) {
    read = systemReadFile(state.configFile.system, line->valueOffset[i], now[i],
                          nodeIdValueLength) == nodeIdValueLength;
    for (int c = 0; read && c < nodeIdValueLength; ++c) {
      before = before && now[i][c] == line->before[i][c];
      after = after && now[i][c] == line->after[i][c];
    }
  }
  if (!read) {
    programDiagnostic("%s: the reserved NodeID could not be given back: %s; what its "
                     "NodeID line holds now cannot be read: check it before the next card\n",
                     configFileName, reason);
    return;
  }
  char text[nodeIdByteCount * (nodeIdValueLength + 1)];
  int length = 0;
  for (int i = 0; i < nodeIdByteCount; ++i) {
    if (i > 0) text[length++] = ' ';
    for (int c = 0; c < nodeIdValueLength; ++c) text[length++] = now[i][c];
  }
  text[length] = '\0';
  const char* meaning = before  ? "the reserved address: it goes to the next card"
                        : after ? "the address after it: the reserved one stays retired"
                                : "neither the reserved address nor the one after it: mend "
                                  "the line before the next card";
  programDiagnostic("%s: the reserved NodeID could not be given back: %s; its NodeID "
                   "line now holds %s, %s\n", configFileName, reason, text, meaning);
}

}  // namespace

void keepReservation(RunState& state) {
  ConfigFile& file = state.configFile;
  if (!rewindConfigFile(file)) return;
  if (writeBackHolds(file, state.writeBack, state.commands.nodeIdValueOffset)) return;

  // What the file offers the next run now, read without the notices of its lines.
  EepromImage now = defaultImage;
  CommandState found;
  found.workingImage = &now;
  found.ignore42Or57 = state.commands.ignore42Or57;
  ConfigReader reader;
  reader.file = &file;
  bool offers = rewindConfigFile(file) && readCommands(reader, found) == MessageCode::none &&
                found.nodeIdAccepted;
  StationAddress offered = nodeIdOf(now);
  StationAddress card = nodeIdOf(state.workingImage);
  char cardText[stationAddressTextSize];
  formatConsoleAddress(card, cardText, sizeof cardText);
  if (!offers || compareAddressPrefix(offered, card) != 0 ||
      addressCounter(offered) > addressCounter(card)) {
    programDiagnostic("warning: %s was rewritten while this run held it and no longer "
                     "holds the reservation after NodeID%s; it offers no address at or below "
                     "this card's and is left as it is\n", configFileName, cardText);
    return;
  }
  // The reservation written again, planned from the file as it is now.
  EepromImage next = state.workingImage;
  NodeIdWriteBack plan;
  bool written = planNodeIdWriteBack(reader, next, state.commands.ignore42Or57, plan) ==
                     WriteBackPlan::planned &&
                 writeBackRewrites(plan, found.nodeIdValueOffset) &&
                 applyNodeIdWriteBack(file, plan);
  written = flushConfigFile(file) && written;
  char offeredText[stationAddressTextSize];
  formatConsoleAddress(offered, offeredText, sizeof offeredText);
  if (!written) {
    programDiagnostic("warning: %s was rewritten while this run held it: it offers "
                     "NodeID%s again, and the reservation could not be written again: %s; "
                     "set its NodeID past%s before the next card\n",
                     configFileName, offeredText, systemErrorText(), cardText);
    return;
  }
  state.writeBack = plan;
  programDiagnostic("warning: %s was rewritten while this run held it: it offered "
                   "NodeID%s again; the reservation after%s is written again\n",
                   configFileName, offeredText, cardText);
}

void giveBackNodeId(RunState& state) {
  bool restored = undoNodeIdWriteBack(state.configFile, state.writeBack);
  if (!flushConfigFile(state.configFile) || !restored) {
    // The reason's text stays valid: a later failed read does not change it.
    sayWhatIsLeft(state, systemErrorText());
  }
}

namespace {

// The card's address stays out of use; standard error says so, `why` after the address.
void retireWith(RunState& state, const char* why) {
  state.record->nodeIdRetired = true;
  char address[stationAddressTextSize];
  formatConsoleAddress(nodeIdOf(state.workingImage), address, sizeof address);
  programDiagnostic("NodeID%s is retired%s; the next card gets the next address\n",
                   address, why);
}

}  // namespace

void retireLoggedNodeId(RunState& state) {
  retireWith(state, ": its reservation may stand in the run log");
}

void retireNodeId(RunState& state) {
  retireWith(state, " with this card: reprogram the card or scrap it");
}
