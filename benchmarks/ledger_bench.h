// SPDX-License-Identifier: GPL-2.0-or-later
// The benchmark of a whole run with the run log as the second ledger, on logs of several
// sizes.
#pragma once

#include <string>

// Registers it; its logs and run folders are made in `folder`.
void registerLedgerBenchmarks(const std::string& folder);
