// SPDX-License-Identifier: GPL-2.0-or-later
// The files a run of prog9346-sim writes (the chip file, the trace, the waveform) must not
// be the utility's configuration or one another: opened for writing, one would destroy
// the other.
#pragma once

#include <string>

#include "sim/sim_config.h"

// False with a one-line reason in `error` when one of the files named in `config` is the
// same file as `configPath` or as another of them: the same device and inode where it
// exists (a regular file; a device such as /dev/null can take several), the same
// resolved path where it does not exist yet.
bool checkOutputPaths(const SimConfig& config, const std::string& configPath, std::string& error);
