// SPDX-License-Identifier: GPL-2.0-or-later
#include "report/log_set.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/stat.h>

#include <utility>

#include "report/quick_line_parser.h"

// Reads several logs into one shared tally and goes on, at each call, from where the cursors
// stopped. Cursors, problems and pipeRecords are filled in the order of the paths, so one index
// means the same log in all three. readLogSet makes one pass with readOnce; when a log turns out
// replaced, startAgain empties the tally and a second pass counts afresh. The replayPipes flag
// tells that pass to count the kept pipe records from memory.
LogSet logSetOf(const std::vector<std::string>& paths, const LineFilter& filter) {
  LogSet set;
  for (const std::string& path : paths) {
    LogCursor cursor;
    cursor.path = path;
    set.cursors.push_back(cursor);
  }
  set.problems.resize(paths.size());
  set.pipeRecords.resize(paths.size());
  set.tally.filter = filter;
  return set;
}

namespace {

// Every log read again from its start into a new tally.
void startAgain(LogSet& set) {
  LineTally empty;
  // The filter is moved over before the swap, or the new tally would count records the user
  // excluded.
  empty.filter = std::move(set.tally.filter);
  std::swap(set.tally, empty);
  for (LogCursor& cursor : set.cursors) {
    if (cursor.pipe) continue;  // read once: its records are counted again from memory
    LogCursor fresh;
    fresh.path = cursor.path;
    cursor = fresh;
  }
  set.replayPipes = true;
  ++set.startsAgain;
}

// Has to be asked before the log is read, as only an unopened cursor qualifies. A path stat cannot
// find is no pipe.
bool isUnreadPipe(const LogCursor& cursor) {
  struct stat status {};
  return !cursor.opened && stat(cursor.path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
}

bool readOnce(LogSet& set, bool& replaced) {
  LogRecord scratch;
  bool allRead = true;
  auto tally = [&set](const LogRecord& record) { tallyRecord(set.tally, record); };
  for (std::size_t i = 0; i < set.cursors.size(); ++i) {
    std::vector<LogRecord>& kept = set.pipeRecords[i];
    if (set.replayPipes) {
      for (const LogRecord& record : kept) tallyRecord(set.tally, record);
    }
    LogRecordVisitor visit = tally;
    if (isUnreadPipe(set.cursors[i])) {
      visit = [&set, &kept](const LogRecord& record) {
        tallyRecord(set.tally, record);
        kept.push_back(record);
      };
    }
    switch (readLogAppended(set.cursors[i], scratch, visit, set.threads, parseLogLineQuickly)) {
      case LogReadResult::appended: set.problems[i].clear(); break;
      case LogReadResult::replaced:
        replaced = true;
        // The pass ends here with a partial tally; startAgain discards it and sets the flag again.
        set.replayPipes = false;
        return allRead;
      case LogReadResult::missing:
        set.problems[i] = std::strerror(ENOENT);
        allRead = false;
        break;
      case LogReadResult::failed:
        // Taken right after the failed read, before another call can change errno.
        set.problems[i] = std::strerror(errno);
        allRead = false;
        break;
    }
  }
  set.replayPipes = false;
  return allRead;
}

}  // namespace

bool readLogSet(LogSet& set) {
  bool replaced = false;
  bool allRead = readOnce(set, replaced);
  if (!replaced) return allRead;
  startAgain(set);
  replaced = false;
  allRead = readOnce(set, replaced);
  // Replaced again while it was read: the next read starts once more.
  return allRead;
}

int64_t reportNowMs(const LineFilter& filter) {
  int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  return filter.untilGiven && filter.untilMs < now ? filter.untilMs : now;
}

uint64_t notRecordsOf(const LogSet& set) {
  uint64_t count = 0;
  for (const LogCursor& cursor : set.cursors) count += cursor.notRecords;
  return count;
}

uint64_t tornLinesOf(const LogSet& set) {
  uint64_t count = 0;
  // A flag per log, so each log adds at most 1.
  for (const LogCursor& cursor : set.cursors) count += cursor.tornLine ? 1 : 0;
  return count;
}
