// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/run.h"

#include <cstdint>

#include "app/address_source.h"
#include "app/card_search.h"
#include "app/file_address_source.h"
#include "app/file_notices.h"
#include "app/config_lock.h"
#include "app/programming.h"
#include "app/file_checks.h"
#include "app/run_option.h"
#include "base/console.h"
#include "base/exit_status.h"
#include "base/messages.h"
#include "config/commands.h"
#include "config/eeprom_image.h"
#include "hw/card_eeprom.h"
#include "hw/controller.h"
#include "hw/pci_discovery.h"

namespace {

void reportSuccess(const EepromImage& image) {
  consolePuts(textProgrammingSuccessful);
  consolePuts(textNodeIdLabel);
  for (int i = 0; i < nodeIdByteCount; ++i) {
    consolePrintf(textNodeIdByte, static_cast<unsigned>(imageByte(image, nodeIdFirstByte + i)));
  }
  consolePuts(textLineEnd);
}

// The station address the card holds now (EEPROM addresses 1-3); false when a READ
// failed.
bool readCardNodeId(Platform& platform, uint16_t ioBase, StationAddress& nodeId) {
  constexpr int lastNodeIdAddress = eepromAddressOf((nodeIdFirstByte + nodeIdByteCount - 1) / 2);
  uint16_t words[eepromWordCount] = {};
  int wordsRead = 0;
  if (!readEepromWords(platform, ioBase, words, lastNodeIdAddress, wordsRead)) return false;
  nodeId = nodeIdOf(imageOfChip(words));
  return true;
}

int endRun(RunState& state, MessageCode code) {
  state.record->code = code;
  state.record->lineNumber = lineOfMessage(state, code);
  return printFinalMessage(code, state.record->lineNumber);
}

}  // namespace

int runUtility(const Request& request, Platform& platform, const RunSettings& settings) {
  RunState state;
  prepareRunState(state, false);
  state.observer = settings.observer;
  if (settings.record != nullptr) state.record = settings.record;
  FileAddressSource file;
  OwnAddressSource own(request.nodeIdSource);
  AddressSource* source = request.nodeIdSource != NodeIdSource::file ? &own
                          : settings.addressSource != nullptr     ? settings.addressSource
                                                                  : &file;
  state.record->nodeIdSource = source->origin();
  state.sourceNodeId = source != &own && source->origin() != NodeIdSource::file;

  RunOption option = request.option;
  CardOfRun card = findCardOfRun(platform, option == RunOption::updateIds,
                                 PciDeviceFilter{request.vendorId, request.deviceId, request.slot},
                                 state.record);
  if (card.refusal != 0) return card.refusal;
  if (card.code != MessageCode::none) return endRun(state, card.code);
  state.ioBase = card.ioBase;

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

  const StationAddress* ownNodeId = nullptr;
  StationAddress cardNodeId;
  if (request.nodeIdSource == NodeIdSource::given) ownNodeId = &request.nodeId;
  if (request.nodeIdSource == NodeIdSource::card) {
    if (!readCardNodeId(platform, state.ioBase, cardNodeId)) {
      return endRun(state, MessageCode::eepromError);
    }
    ownNodeId = &cardNodeId;
  }

  bool fileRead = false;
  MessageCode code = readAndCheckFile(state, settings, fileRead, ownNodeId);
  if (fileRead) {
    // --strict refuses a file the run would partly ignore before any other check ends it.
    int refused = refuseUncleanFile(state);
    if (refused != 0) return refused;
  }
  if (code != MessageCode::none) return endRun(state, code);
  int refused = refuseOwnAddress(state);
  if (refused != 0) return refused;
  MessageCode given = MessageCode::none;
  int status = source->chosen(state, given);
  if (given != MessageCode::none) return endRun(state, given);
  if (status != 0) return status;

  if (settings.beforeProgramming != nullptr) {
    status = settings.beforeProgramming(platform, state.ioBase, request);
    if (status != 0) return status;
  }

  status = source->take(state, code);
  if (status != 0) return status;
  if (code != MessageCode::none) return endRun(state, code);
  if (state.observer != nullptr) {
    // A run that cannot be recorded, or whose address another station logged meanwhile
    // (its final message then ends the run), programs nothing: the source takes its
    // address back, or keeps it out of use where it may be taken as given.
    status = state.observer->programming(*state.record, given);
    if (status != 0 || given != MessageCode::none) {
      source->unused(state);
      return given != MessageCode::none ? endRun(state, given) : status;
    }
  }

  writeImageToEeprom(state.workingImage, platform, state.ioBase);
  bool readBackComplete = readImageFromEeprom(state.readBackImage, platform, state.ioBase,
                                              state.record->chipWords);
  state.record->chipWordsKnown = readBackComplete;
  // A read-back that stopped early proves nothing about the words it did not reach.
  if (!readBackComplete || imagesDiffer(state.workingImage, state.readBackImage)) {
    source->cardFailed(state);
    return endRun(state, MessageCode::eepromError);
  }

  reportSuccess(state.workingImage);
  source->cardVerified(state);
  if (closeConfigFile(state.configFile)) return 0;
  // The close is the run's last step and its status is the close's result: the card is
  // good, but what the write-back left in the file is not known for sure.
  programDiagnostic("the card is programmed and verified, but closing %s failed: %s; "
                   "check its NodeID line before the next card (status %d)\n",
                   configFileName, systemErrorText(), exitCloseFailed);
  return exitCloseFailed;
}
