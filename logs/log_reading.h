// SPDX-License-Identifier: GPL-2.0-or-later
// Reading a run log, also while stations append to it (docs/log.md, "Reading a log"). No
// lock is taken: a station holds the log's lock only while it appends one whole line (and
// takes a line that did not go in whole out again), so a reader sees whole lines and, at
// most, a last line still being written. A line counts once its line end is there; the
// bytes after the last line end are a torn last line, skipped and counted, and read
// again at the next read of the same log, when they may be whole.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "logs/log_record.h"

// What a read found besides the records.
struct LogLineCounts {
  uint64_t records = 0;
  uint64_t notRecords = 0;  // lines that are not blank and not a record
  uint64_t tornLines = 0;   // a last line without its line end
};

using LogRecordVisitor = std::function<void(const LogRecord& record)>;

// Reads one line as parseLogLine does (logs/log_record.h); a faster parser may stand in
// for it where it reads every line the same way.
using LogLineParser = LogLineKind (*)(std::string_view line, LogRecord& record);

// Passes every record among the whole lines of `bytes` to `visit`, in order, and counts
// the lines that are not records. Returns the length of the whole lines: the bytes up to
// and including the last line end. The rest (a line not yet ended) is neither read nor
// counted; the caller decides whether it is a torn last line. This is the reader's
// entry for any byte buffer: it never fails and never throws, whatever the bytes.
std::size_t readLogLines(std::string_view bytes, LogRecord& scratch, const LogRecordVisitor& visit,
                         LogLineCounts& counts, LogLineParser parse = parseLogLine);

// One log read again and again as it grows: where the last read stopped.
struct LogCursor {
  std::string path;
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t offset = 0;     // the end of the last whole line read
  std::string tail;        // the bytes before `offset` (at most a few hundred), to tell
                           // a log rewritten in place from one appended to
  bool opened = false;     // the file was read at least once
  bool pipe = false;       // a pipe: read once, to its end
  uint64_t size = 0;       // the file's size and modification time before the last read:
  int64_t modifiedNs = 0;  // the same again, and it is not read at all
  uint64_t skipped = 0;    // bytes after `offset` of a line too long to be a record, not
                           // yet ended: passed over, not held
  bool tornLine = false;   // the last read ended in a torn last line
  uint64_t notRecords = 0;
  uint64_t records = 0;
};

enum class LogReadResult {
  appended,  // the lines added since the last read were read (perhaps none)
  replaced,  // the path is another file now, or not the one read before: nothing read
  missing,   // no file at the path now
  failed,    // the file cannot be read; errno says why
};

// A line longer than this is not a record: it is passed over as it is read, never held,
// and counted as a line that is not a record once it ends (or as the torn last line).
constexpr std::size_t logLineLengthMost = 256 << 10;

// Reads the whole lines appended to the log since the last read through `cursor`. A log
// of the same size and modification time as at the last read is not read again; a pipe
// is read once, to its end.
// A log that is another file now (rotated), shorter than what was read, of the same size
// but modified since, or no longer holding the bytes last read before the cursor
// (rewritten in place) is `replaced`:
// nothing is read, and the caller decides what the records read before still count
// for, and starts again with a fresh cursor. On `missing` the cursor is left as it
// was; on `failed` it keeps the lines read before the failure, so that no line is passed
// on twice. Regular files and pipes are read (a pipe once); a device or a folder is
// `failed` (EINVAL, EISDIR).
// `threads` above 1 parses large reads on that many threads; the records still reach
// `visit` one at a time, in the log's order, on the calling thread.
LogReadResult readLogAppended(LogCursor& cursor, LogRecord& scratch, const LogRecordVisitor& visit,
                              unsigned threads = 1, LogLineParser parse = parseLogLine);
