// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/run_log_guard.h"

// Both steps let the wrapped source act first and return its refusal unchanged; origin() then
// decides which of the two does the look-up, here from the working image or in take() from the
// run's record.
int RunLogGuard::chosen(RunState& state, MessageCode& code) {
  int status = source_.chosen(state, code);
  if (status != 0 || code != MessageCode::none || source_.origin() != NodeIdSource::file) {
    return status;
  }
  return log_.lookUp(nodeIdOf(state.workingImage), code, "nothing was written or programmed");
}

int RunLogGuard::take(RunState& state, MessageCode& code) {
  int status = source_.take(state, code);
  if (status != 0 || code != MessageCode::none || source_.origin() == NodeIdSource::file) {
    return status;
  }
  status = log_.lookUp(state.record->nodeId, code,
                       "nothing was programmed and the address is retired");
  // A look-up that fails with a status counts like a hit: the source has already handed the
  // address over, so it is told in both cases.
  if (status != 0 || code != MessageCode::none) source_.unused(state);
  return status;
}
