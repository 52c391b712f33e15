// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/file_checks.h"

#include "app/config_lock.h"
#include "base/console.h"
#include "base/exit_status.h"
#include "base/messages.h"
#include "config/address_block.h"
#include "config/config_file.h"
#include "config/reader.h"

namespace {

// Where the run's own address came from, as its texts say it.
const char* sourceOf(NodeIdSource source) {
  // Meant for a run with its own address: every source but the card is worded as the command line.
  return source == NodeIdSource::card ? "from the card" : "from the command line";
}

}  // namespace

uint32_t addressesLeft(const EepromImage& image, const CommandState& commands) {
  // 0 stands both for a block without an end and for a block with nothing left, so a caller must
  // look at lastNodeIdGiven to tell them apart, as recordNodeId does with blockGiven.
  if (!commands.lastNodeIdGiven) return 0;
  return addressesLeftAfter(nodeIdOf(image), commands.lastNodeId, commands.ignore42Or57);
}

// Opens, reads and checks the file for one of three kinds of run: the address is the run's own,
// comes from another source, or is the file's NodeID. Once opened and locked, the file stays so on
// return, even after a failed check, except for a run with another source.
MessageCode readAndCheckFile(RunState& state, const RunSettings& settings, bool& fileRead,
                             const StationAddress* ownNodeId) {
  fileRead = false;
  MessageCode code = openLockedConfigFile(state.configFile, settings.fileWindowSize,
                                          settings.lockWaitSeconds, state.writesNothing,
                                          state.sourceNodeId);
  if (code != MessageCode::none) return code;
  if (state.observer != nullptr) state.observer->fileOpened(state.configFile.system);

  state.strict = settings.strict;
  code = readCommands(state.reader, state.commands);
  // The file gives this run nothing it must keep: its shared lock goes at once.
  if (state.sourceNodeId) closeConfigFile(state.configFile);
  if (code != MessageCode::none) return code;
  // From here on a refusal concerns what the file says or the run's address; before this, the file
  // could not be locked or read.
  fileRead = true;
  // A line number with no accepted value means that the keyword was there but its value was
  // rejected. That is worth a warning and no more, since the run can go on without an end to the
  // block.
  int64_t lastNodeIdLine = state.commands.keywordLine[fieldLastNodeID];
  if (lastNodeIdLine != 0 && !state.commands.lastNodeIdGiven) {
    programDiagnostic("warning: line %lld: LastNodeID was not accepted: the address "
                     "block has no end\n", static_cast<long long>(lastNodeIdLine));
  }
  if (ownNodeId != nullptr) {
    state.ownNodeId = true;
    // The file's NodeID must be saved before setNodeId overwrites it in the image:
    // refuseOwnAddress later compares the run's own address with it.
    state.fileNodeId = nodeIdOf(state.workingImage);
    setNodeId(state.workingImage, *ownNodeId);
    char text[stationAddressTextSize];
    formatConsoleAddress(*ownNodeId, text, sizeof text);
    const char* source = sourceOf(state.record->nodeIdSource);
    if (!state.commands.ignore42Or57 && holds42Or57(*ownNodeId)) {
      programDiagnostic("the NodeID%s %s holds 42 or 57 (hex): give /I to program "
                       "it\n", text, source);
      return MessageCode::nodeId42Or57;
    }
    if (!isCardAddress(*ownNodeId)) {
      programDiagnostic("the NodeID%s %s is a group or zero address, not a card's "
                       "address\n", text, source);
      return MessageCode::nodeIdNotCardAddress;
    }
  } else if (state.sourceNodeId) {
    // The card's address is not known yet, so the checks below, which judge the one in the image,
    // are passed over.
    return MessageCode::none;
  } else if (!state.commands.nodeIdAccepted) {
    // A NodeID line that was rejected counts as missing: programming the default
    // address would give this card and every card after it the same station address.
    if (state.commands.nodeIdColonLine != 0) {
      programDiagnostic("line %lld: the NodeID's values are joined by colons; the "
                       "values of %s are separated by blanks: NodeID = 00 11 22 33 44 55\n",
                       static_cast<long long>(state.commands.nodeIdColonLine), configFileName);
    }
    return MessageCode::nodeIdMissing;
  }
  // Runs after the run's own address has gone into the image, so the comparison covers what the
  // card would really get.
  if (!imagesDiffer(state.workingImage, defaultImage)) return MessageCode::defaultConfiguration;
  if (!isCardAddress(nodeIdOf(state.workingImage))) return MessageCode::nodeIdNotCardAddress;
  // The end of the block binds the file's address alone. An own address beyond it passes here and
  // is judged by refuseAddressOfFile.
  if (ownNodeId == nullptr && state.commands.lastNodeIdGiven &&
      !nodeIdInBlock(nodeIdOf(state.workingImage), state.commands.lastNodeId)) {
    return MessageCode::nodeIdPastBlock;
  }
  return MessageCode::none;
}

// Refuses an address that the file would later give to another card. With the file's NodeID ending
// in 10 and LastNodeID in 20, an address ending in 18 is refused with exitDataError, one ending in
// 30 gets a warning and 0, and one ending in 08 passes silently.
int refuseAddressOfFile(const StationAddress& address, const char* source,
                        const StationAddress& fileNodeId, const CommandState& commands,
                        const char* program) {
  // Without an accepted NodeID the file hands out nothing: a run taking its address from there
  // ends with nodeIdMissing.
  if (!commands.nodeIdAccepted) return 0;
  // Null stands for a block without an end. The pastBlock case reads through this pointer, so it
  // relies on placeOfAddress giving that answer only when there is an end.
  const StationAddress* last = commands.lastNodeIdGiven ? &commands.lastNodeId : nullptr;
  char text[stationAddressTextSize];
  char first[stationAddressTextSize];
  char end[stationAddressTextSize];
  formatConsoleAddress(address, text, sizeof text);
  formatConsoleAddress(fileNodeId, first, sizeof first);
  switch (placeOfAddress(address, fileNodeId, last)) {
    case AddressPlace::notHandedOut:
      return 0;
    case AddressPlace::pastBlock:
      formatConsoleAddress(*last, end, sizeof end);
      diagnosticPrintf("%s: warning: the NodeID%s %s is past LastNodeID%s: it belongs to no "
                       "block of %s\n", program, text, source, end, configFileName);
      return 0;
    case AddressPlace::handedOut:
      break;
  }
  if (last != nullptr) {
    formatConsoleAddress(*last, end, sizeof end);
  } else {
    // Without LastNodeID the file hands out every counter value up to the wrap.
    StationAddress wrap = fileNodeId;
    // The bytes ahead of the counter stay the file's, so the text shows the highest address under
    // the same prefix.
    for (int i = stationAddressCounterFirstByte; i < stationAddressByteCount; ++i) {
      wrap.bytes[i] = 0xFF;
    }
    formatConsoleAddress(wrap, end, sizeof end);
  }
  diagnosticPrintf("%s: the NodeID%s %s is one that %s still hands out (NodeID%s to%s%s): "
                   "another card would get it too; nothing written\n",
                   program, text, source, configFileName, first,
                   last != nullptr ? " LastNodeID" : "", end);
  return exitDataError;
}

int refuseOwnAddress(const RunState& state) {
  // For a run with its own address the image no longer holds the file's NodeID, hence the saved
  // fileNodeId below.
  if (!state.ownNodeId) return 0;
  return refuseAddressOfFile(nodeIdOf(state.workingImage), sourceOf(state.record->nodeIdSource),
                             state.fileNodeId, state.commands, programName());
}

int refuseRestoredAddress(const StationAddress& address, const char* source,
                          const char* program) {
  ConfigFile file;
  // A file that cannot be opened gives no range to compare with, so the address is not refused.
  if (openConfigFile(file, configFileName, minimumConfigWindowSize) != FileOpenResult::opened) {
    return 0;
  }
  // The commands are read into a local image, which serves to obtain the file's NodeID and is then
  // dropped.
  EepromImage image = defaultImage;
  CommandState commands;
  commands.workingImage = &image;
  ConfigReader reader;
  reader.file = &file;
  readCommands(reader, commands);
  int refused = refuseAddressOfFile(address, source, nodeIdOf(image), commands, program);
  closeConfigFile(file);
  return refused;
}

// Gives the line a message should point to, or 0 for none. The cases for an address from elsewhere
// come first; otherwise the message would blame the file's NodeID line for an address that is not
// on it.
int64_t lineOfMessage(const RunState& state, MessageCode code) {
  // An address of the command line, of the card or of another source stands on no line
  // of the file.
  if (state.ownNodeId &&
      (code == MessageCode::nodeId42Or57 || code == MessageCode::nodeIdNotCardAddress)) {
    return 0;
  }
  if (state.sourceNodeId &&
      (code == MessageCode::nodeId42Or57 || code == MessageCode::nodeIdNotCardAddress ||
       code == MessageCode::nodeIdPastBlock)) {
    return 0;
  }
  if (code == MessageCode::nodeIdNotCardAddress || code == MessageCode::nodeIdNotAdvanced ||
      code == MessageCode::nodeIdPastBlock || code == MessageCode::nodeIdInRunLog) {
    return state.commands.nodeIdLine;
  }
  return state.reader.lineNumber;
}
