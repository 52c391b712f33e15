// SPDX-License-Identifier: GPL-2.0-or-later
// A configuration file held in memory for the fuzz targets: a memory-backed file whose
// bytes are replaced for every input, opened afresh each time, exactly as a disk file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "config/config_file.h"

// Replaces the file's contents with `data` and attaches a fresh descriptor on it to
// `file`. Aborts when the system refuses the memory file or the descriptor.
void loadConfigStream(ConfigFile& file, const uint8_t* data, std::size_t size);

// Closes the file (writing what was overwritten) and gives back its bytes.
std::vector<uint8_t> unloadConfigStream(ConfigFile& file);
