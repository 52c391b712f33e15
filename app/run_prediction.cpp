// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/run_prediction.h"

#include "app/file_checks.h"
#include "app/file_notices.h"
#include "app/reservation.h"
#include "app/run_state.h"

// Takes the file through a run's checks and then plans the reservation without applying it; a
// message or a refusal from any of these steps leaves nodeIdAfter and addressesLeft as the caller
// set them.
void predictRunFromFile(bool ignore42Or57, const RunSettings& settings, FilePrediction& check) {
  RunState state;
  prepareRunState(state, ignore42Or57);
  state.observer = settings.observer;
  state.writesNothing = true;
  check.code = readAndCheckFile(state, settings, check.fileRead);
  if (check.fileRead) check.refusal = refuseUncleanFile(state);
  if (check.code == MessageCode::none && check.refusal == 0) {
    check.code = planReservation(state);
    if (check.code == MessageCode::none) {
      warnAboutReservation(state);
      check.nodeIdAfter = nextNodeIdOf(state);
      check.addressesLeft = addressesLeft(state.workingImage, state.commands);
    }
  }
  check.lineNumber = lineOfMessage(state, check.code);
  check.image = state.workingImage;
  check.commands = state.commands;
  // The copied pointer aims at the local state's image, which is gone once this function returns.
  check.commands.workingImage = nullptr;
}
