// SPDX-License-Identifier: GPL-2.0-or-later
// The run's settings in the DOS programs. The configuration file's window is small: the
// program's data, its stack and the window share one 64 KB segment.
#pragma once

#include "app/run.h"

constexpr int dosConfigWindowSize = 2048;

inline RunSettings dosRunSettings() {
  RunSettings settings;
  settings.fileWindowSize = dosConfigWindowSize;
  return settings;
}
