// SPDX-License-Identifier: GPL-2.0-or-later
// The console on C streams of the caller's, for the tests, fuzz targets and benchmarks
// that run the utility in-process.
#pragma once

#include <cstdio>

void setConsoleOutput(std::FILE* out);  // null: standard output
void setConsoleInput(std::FILE* in);    // null: standard input
