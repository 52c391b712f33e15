// SPDX-License-Identifier: GPL-2.0-or-later
// The figures of --json and of the served /figures.json: one object (docs/report.md).
#pragma once

#include <nlohmann/json.hpp>

#include "logs/line_tally.h"
#include "report/log_set.h"

using ReportJson = nlohmann::ordered_json;

ReportJson figuresJson(const LogSet& set, const LineFigures& figures);

// A time as the log writes it, or null.
ReportJson timeJson(int64_t timeMs);

// The figures' text for a status: its final message as the log gave it, or "status N".
std::string statusText(const LineTally& tally, int64_t status);

// A station's state as the figures name it: "programming", "failing", "idle", "block
// used up".
const char* stationStateName(StationState state);
