// SPDX-License-Identifier: GPL-2.0-or-later
// What the reading of 6B51.cfg tells besides its console notices: every line it ignores
// (in the run's warnings through its observer, named on standard error with --strict),
// a LastNodeID after a [section], which is never read and leaves the block without an
// end (a warning in every run), and what --strict refuses. These are the hooks of the
// run's reader.
#pragma once

#include <cstdint>

#include "app/run_state.h"

// The reader of `state` with its hooks: a rejected line gets its console notice and is
// told as above; the lines after a "[" are looked at for a LastNodeID.
void setFileNotices(RunState& state);

// A line that begins with a command's keyword (or its abbreviation) and "=": into
// `keyword` (of `size` bytes), true.
bool readsAsCommand(const char* text, char* keyword, int size);

// With --strict, a file read to its end that held a line the run ignored, a LastNodeID
// that was not accepted or a LastNodeID after a [section]: exitDataError, each of them
// named on standard error, then one line that says the file is refused. 0 otherwise.
int refuseUncleanFile(const RunState& state);
