// SPDX-License-Identifier: GPL-2.0-or-later
// A copy of what the program says on standard error, for the warnings of the run log and
// of --json (progress text, systemWriteProgress, is left out).
#pragma once

#include <string>

// Everything written to the diagnostic stream from now on is appended to `copy` as
// well; null: no copy.
void copyDiagnosticsTo(std::string* copy);

// A line (with its newline) for the copy alone: something the run tells its warnings
// that it does not say on standard error (a line of 6B51.cfg it ignored, whose notice is
// on the console). Nothing without a copy.
void addToDiagnosticCopy(const std::string& line);
