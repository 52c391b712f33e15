// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/file_checks.h"

#include "app/config_lock.h"
#include "base/console.h"
#include "config/address_block.h"

uint32_t addressesLeft(const EepromImage& image, const CommandState& commands) {
  if (!commands.lastNodeIdGiven) return 0;
  return addressesLeftAfter(nodeIdOf(image), commands.lastNodeId, commands.ignore42Or57);
}

MessageCode readAndCheckFile(RunState& state, const RunSettings& settings, bool& fileRead,
                             const StationAddress* ownNodeId) {
  fileRead = false;
  MessageCode code =
      openLockedConfigFile(state.configFile, settings.fileWindowSize, settings.lockWaitSeconds);
  if (code != MessageCode::none) return code;
  if (state.observer != nullptr) state.observer->fileOpened(state.configFile.system);

  code = readCommands(state.reader, state.commands);
  if (code != MessageCode::none) return code;
  fileRead = true;
  int64_t lastNodeIdLine = state.commands.keywordLine[fieldLastNodeID];
  if (lastNodeIdLine != 0 && !state.commands.lastNodeIdGiven) {
    diagnosticPrintf("prog9346: warning: line %lld: LastNodeID was not accepted: the address "
                     "block has no end\n", static_cast<long long>(lastNodeIdLine));
  }
  if (ownNodeId != nullptr) {
    state.ownNodeId = true;
    setNodeId(state.workingImage, *ownNodeId);
    if (!state.commands.ignore42Or57 && holds42Or57(*ownNodeId)) {
      char text[stationAddressTextSize];
      formatConsoleAddress(*ownNodeId, text, sizeof text);
      diagnosticPrintf("prog9346: the NodeID%s holds 42 or 57 (hex): give /I to program it\n",
                       text);
      return MessageCode::nodeId42Or57;
    }
  } else if (!state.commands.nodeIdAccepted) {
    // A NodeID line that was rejected counts as missing: programming the default
    // address would give this card and every card after it the same station address.
    return MessageCode::nodeIdMissing;
  }
  if (!imagesDiffer(state.workingImage, defaultImage)) return MessageCode::defaultConfiguration;
  if (!isCardAddress(nodeIdOf(state.workingImage))) return MessageCode::nodeIdNotCardAddress;
  if (ownNodeId == nullptr && state.commands.lastNodeIdGiven &&
      !nodeIdInBlock(nodeIdOf(state.workingImage), state.commands.lastNodeId)) {
    return MessageCode::nodeIdPastBlock;
  }
  return MessageCode::none;
}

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
