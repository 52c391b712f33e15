// A configuration file held in memory for the fuzz targets: a memory-backed file whose
// bytes are replaced for every input, opened as a fresh binary stream each time so
// that positions are plain byte offsets, exactly as on a disk file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "config/config_file.h"

// Replaces the file's contents with `data` and attaches a fresh stream on it to `file`.
// Aborts when the system refuses the memory file or the stream.
void loadConfigStream(ConfigFile& file, const uint8_t* data, std::size_t size);

// Closes the stream (flushing what was written) and gives back the file's bytes.
std::vector<uint8_t> unloadConfigStream(ConfigFile& file);
