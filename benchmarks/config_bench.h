// SPDX-License-Identifier: GPL-2.0-or-later
// The benchmarks of the configuration reader and the write-back.
#pragma once

#include <string>

// Registers the read and write-back benchmarks over the files in `folder`.
void registerConfigBenchmarks(const std::string& folder);
