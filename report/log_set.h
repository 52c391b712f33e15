// SPDX-License-Identifier: GPL-2.0-or-later
// The logs a report reads, read again and again as they grow: one cursor per log and the
// line's tally over all of them.
#pragma once

#include <string>
#include <vector>

#include "logs/line_tally.h"
#include "logs/log_reading.h"

struct LogSet {
  std::vector<LogCursor> cursors;
  std::vector<std::string> problems;  // per log: why it could not be read last, or empty
  LineTally tally;
  unsigned threads = 1;
  // A pipe is read once: its records are kept, per log, to be counted again when the
  // other logs are read again from their start.
  std::vector<std::vector<LogRecord>> pipeRecords;
  bool replayPipes = false;
  uint64_t startsAgain = 0;  // how often every log was read again from its start
};

// The set of the logs at `paths`, nothing read yet.
LogSet logSetOf(const std::vector<std::string>& paths, const LineFilter& filter);

// Reads what the logs added since the last read. When a log is another file now or was
// rewritten, every log is read again from its start, so that the figures are those of the
// files now at the paths. A log missing or unreadable keeps what was read of it, and
// its problem is noted. True when every log could be read.
bool readLogSet(LogSet& set);

// What the figures take as now: the clock's time, or the --until cut when it is earlier.
int64_t reportNowMs(const LineFilter& filter);

uint64_t notRecordsOf(const LogSet& set);
uint64_t tornLinesOf(const LogSet& set);
