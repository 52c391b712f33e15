// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/run_state.h"

#include "app/file_notices.h"

// Links the state's members by address, so a prepared state must not be copied or moved.
void prepareRunState(RunState& state, bool ignore42Or57) {
  state.reader.file = &state.configFile;
  setFileNotices(state);
  state.commands.workingImage = &state.workingImage;
  state.commands.ignore42Or57 = ignore42Or57;
}
