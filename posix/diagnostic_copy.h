// SPDX-License-Identifier: GPL-2.0-or-later
// A copy of what the program says on standard error, for the run log's warnings.
#pragma once

#include <string>

// Everything written to the diagnostic stream from now on is appended to `copy` as
// well; null: no copy.
void copyDiagnosticsTo(std::string* copy);
