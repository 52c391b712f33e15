// SPDX-License-Identifier: GPL-2.0-or-later
// The command line of prog9346-report: the logs to read, the filter, and what to make
// of them (the text summary, --json, --html FILE, --serve [ADDRESS:]PORT).
#pragma once

#include <string>
#include <vector>

#include "logs/line_tally.h"

struct ReportRequest {
  std::vector<std::string> logs;
  LineFilter filter;
  bool json = false;         // the figures as one JSON object instead of the text
  std::string htmlPath;      // empty: no page written
  bool serve = false;
  std::string serveAddress = "127.0.0.1";
  int servePort = 0;
  std::vector<std::string> hosts;  // --host: names the served page may be asked for by
  bool help = false;
  bool version = false;
};

// Reads the arguments (GNU long options: abbreviations, --opt=value, options among the
// logs, "--"). False with a one-line reason in `error` for a command line that cannot
// be run.
bool parseReportArguments(int argc, char** argv, ReportRequest& request, std::string& error);

// A time of --since and --until: "2024-05-06", "2024-05-06T09:14", "2024-05-06T09:14:02"
// with or without fraction, "T" or a blank between date and time, UTC unless an offset
// "+02:00" or "Z" ends it.
bool parseReportTime(const std::string& text, int64_t& timeMs);

// The --help text.
extern const char reportUsage[];
