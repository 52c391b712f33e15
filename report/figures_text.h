// SPDX-License-Identifier: GPL-2.0-or-later
// The text summary for a terminal: per station, per address block, then the duplicates,
// the retired addresses, the interrupted runs and the bench runs by name.
#pragma once

#include <string>

#include "logs/line_tally.h"
#include "report/log_set.h"

std::string figuresText(const LogSet& set, const LineFigures& figures);
