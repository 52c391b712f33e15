// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/run_log_index.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/console.h"
#include "base/exit_status.h"
#include "logs/log_record.h"

namespace {

constexpr char indexMagic[16] = "prog9346 index2";
// The form before: the current log's entries only, rebuilt from it without a warning.
constexpr char firstIndexMagic[16] = "prog9346 index1";
constexpr std::size_t identityBytes = 64;       // of the log's start, and before `covered`
constexpr std::size_t readChunk = 1 << 20;
constexpr std::size_t longestRecordLine = 1 << 20;  // a hit's line is read back up to this
constexpr uint64_t retiredFlag = uint64_t{1} << 63;
constexpr int logNumberShift = 48;  // an entry's place: its log's number above its offset
constexpr uint64_t offsetMask = (uint64_t{1} << logNumberShift) - 1;
constexpr uint64_t lastLogNumber = 0xFFFF;  // later logs share this number
constexpr int64_t unknownTime = INT64_MIN;
constexpr int shrinkingLogTries = 5;  // look-ups of a log cut shorter while it was read
constexpr uint64_t checksumStart = 14695981039346656037u;
constexpr uint64_t checksumPrime = 1099511628211u;

// The index file: this header, then `count` entries. Written on the machine that reads
// it, in its own byte order. The first `earlierCount` entries are those of the logs
// that stood at the log's name before the current one; they stay when the log is
// rotated, so that an address a rotated log gave out still counts.
struct IndexHeader {
  char magic[sizeof indexMagic];
  uint64_t device;
  uint64_t inode;
  uint64_t covered;   // the current log's bytes indexed, up to and including a line end
  uint64_t count;     // the entries that follow
  uint64_t checksum;  // of the entries, in order
  uint64_t headLength;
  uint64_t tailLength;
  uint64_t earlierCount;  // the entries of earlier logs, first
  uint64_t logNumber;     // the current log's: the logs indexed before it (at most lastLogNumber)
  char head[identityBytes];  // the log's first bytes
  char tail[identityBytes];  // the log's bytes just before `covered`
};

struct IndexEntry {
  uint64_t key;    // the address; with retiredFlag for a `retired_nodeid`
  uint64_t place;  // where the record's line starts in its log, its log's number above
  int64_t timeMs;  // the record's time; unknownTime when it has none
};

struct LogIndex {
  IndexHeader header{};
  std::vector<IndexEntry> entries;
};

uint64_t addressOfKey(uint64_t key) { return stationAddressValue(stationAddressOfValue(key)); }

uint64_t addChecksum(uint64_t sum, const IndexEntry& entry) {
  sum = (sum ^ entry.key) * checksumPrime;
  sum = (sum ^ entry.place) * checksumPrime;
  return (sum ^ static_cast<uint64_t>(entry.timeMs)) * checksumPrime;
}

// Closes the file it is given when it goes.
struct ClosedAtEnd {
  SystemFile& file;
  ~ClosedAtEnd() { systemCloseFile(file); }
};

// Reads up to `count` bytes at `offset`; the number read, -1 on an error.
long readAt(SystemFile& file, uint64_t offset, char* into, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    long n = systemReadFile(file, static_cast<int64_t>(offset + done), into + done, count - done);
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<long>(done);
}

// The entries of one line of the log: a reservation's `nodeid`, a retired `retired_nodeid`,
// whatever schema the record names (a refusal costs a gap, a miss a second card).
void indexLine(std::string_view line, uint64_t offset, uint64_t logNumber, LogRecord& scratch,
               std::vector<IndexEntry>& entries) {
  if (parseLogLineOfAnySchema(line, scratch) != LogLineKind::record) return;
  uint64_t place = (offset & offsetMask) | logNumber << logNumberShift;
  int64_t time = scratch.timeKnown ? scratch.timeMs : unknownTime;
  if (scratch.kind == LogRecordKind::reserved && scratch.nodeId.known) {
    entries.push_back(IndexEntry{addressOfKey(scratch.nodeId.value), place, time});
  }
  if (scratch.retiredNodeId.known) {
    entries.push_back(IndexEntry{addressOfKey(scratch.retiredNodeId.value) | retiredFlag, place, time});
  }
}

// Indexes the whole lines of the log from `from` up to `size`; `covered` becomes the end
// of the last whole line. A last line without its line end is left for a later run to
// index; when it is a whole record all the same, its entries go to `lastLine`, for this
// look-up only. False when the log cannot be read.
bool indexLines(SystemFile& log, uint64_t from, uint64_t size, uint64_t logNumber,
                std::vector<IndexEntry>& entries, uint64_t& covered,
                std::vector<IndexEntry>& lastLine) {
  LogRecord scratch;
  std::string pending;  // the bytes of the line not yet ended
  std::string chunk(readChunk, '\0');
  uint64_t lineStart = from;
  uint64_t position = from;
  while (position < size) {
    std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(readChunk, size - position));
    long got = readAt(log, position, chunk.data(), want);
    if (got < 0) return false;
    if (got == 0) break;  // the log is shorter now: what was read counts
    position += static_cast<uint64_t>(got);
    std::string_view bytes(chunk.data(), static_cast<std::size_t>(got));
    std::size_t start = 0;
    for (std::size_t end = bytes.find('\n'); end != std::string_view::npos;
         end = bytes.find('\n', start)) {
      std::size_t lineLength = end - start;
      if (pending.empty()) {
        indexLine(bytes.substr(start, lineLength), lineStart, logNumber, scratch, entries);
      } else {
        // A line that began in an earlier chunk.
        pending.append(bytes.substr(start, lineLength));
        indexLine(pending, lineStart, logNumber, scratch, entries);
        lineLength = pending.size();
        pending.clear();
      }
      lineStart += lineLength + 1;
      start = end + 1;
    }
    pending.append(bytes.substr(start));
  }
  covered = lineStart;
  lastLine.clear();
  if (!pending.empty()) indexLine(pending, lineStart, logNumber, scratch, lastLine);
  return true;
}

// The log's bytes that tell it is the one indexed: its start, and the bytes before the
// covered end.
bool readIdentity(SystemFile& log, uint64_t covered, IndexHeader& header) {
  std::size_t headLength = static_cast<std::size_t>(std::min<uint64_t>(identityBytes, covered));
  std::size_t tailLength = headLength;
  if (readAt(log, 0, header.head, headLength) != static_cast<long>(headLength)) return false;
  if (readAt(log, covered - tailLength, header.tail, tailLength) != static_cast<long>(tailLength)) {
    return false;
  }
  header.headLength = headLength;
  header.tailLength = tailLength;
  return true;
}

// Whether the index's current log is the log: the same file, at least as long, holding
// the same bytes where the index recorded them.
bool indexMatchesLog(const IndexHeader& h, SystemFile& log, const SystemFileStatus& status) {
  if (h.device != status.device || h.inode != status.inode) return false;
  if (h.covered > static_cast<uint64_t>(status.size)) return false;
  IndexHeader now{};
  if (!readIdentity(log, h.covered, now)) return false;
  return std::memcmp(now.head, h.head, h.headLength) == 0 &&
         std::memcmp(now.tail, h.tail, h.tailLength) == 0;
}

// Whether the entries and the header agree: their checksum, their count, their places.
bool indexHoldsTogether(const LogIndex& index) {
  const IndexHeader& h = index.header;
  if (h.headLength > identityBytes || h.tailLength > identityBytes ||
      h.headLength != std::min<uint64_t>(identityBytes, h.covered) ||
      h.earlierCount > h.count || h.logNumber > lastLogNumber) {
    return false;
  }
  uint64_t sum = checksumStart;
  for (std::size_t n = 0; n < index.entries.size(); ++n) {
    const IndexEntry& entry = index.entries[n];
    uint64_t logNumber = entry.place >> logNumberShift;
    bool current = n >= h.earlierCount;
    if (logNumber > h.logNumber || (current && (logNumber != h.logNumber ||
                                                (entry.place & offsetMask) >= h.covered))) {
      return false;
    }
    sum = addChecksum(sum, entry);
  }
  return sum == h.checksum;
}

enum class Loaded {
  empty,   // a new index: nothing in it yet
  whole,   // the index, holding together
  older,   // the form before, which held the current log only
  torn,    // cut short, damaged, or not holding together
  failed,  // the system could not read it
};

Loaded loadIndex(SystemFile& file, LogIndex& index) {
  SystemFileStatus status;
  if (!systemFileStatus(file, status)) return Loaded::failed;
  uint64_t size = static_cast<uint64_t>(status.size);
  if (size == 0) return Loaded::empty;
  if (size < sizeof(IndexHeader)) return Loaded::torn;
  long got = readAt(file, 0, reinterpret_cast<char*>(&index.header), sizeof(IndexHeader));
  if (got < 0) return Loaded::failed;
  if (got != static_cast<long>(sizeof(IndexHeader))) return Loaded::torn;
  if (std::memcmp(index.header.magic, firstIndexMagic, sizeof firstIndexMagic) == 0) {
    return Loaded::older;
  }
  if (std::memcmp(index.header.magic, indexMagic, sizeof indexMagic) != 0) return Loaded::torn;
  uint64_t count = index.header.count;
  if (count > (size - sizeof(IndexHeader)) / sizeof(IndexEntry)) return Loaded::torn;
  index.entries.resize(static_cast<std::size_t>(count));
  std::size_t bytes = static_cast<std::size_t>(count) * sizeof(IndexEntry);
  got = readAt(file, sizeof(IndexHeader), reinterpret_cast<char*>(index.entries.data()), bytes);
  if (got < 0) return Loaded::failed;
  if (got != static_cast<long>(bytes) || !indexHoldsTogether(index)) return Loaded::torn;
  return Loaded::whole;
}

// An index with nothing in it yet.
void startIndex(LogIndex& index) {
  index.entries.clear();
  index.header = IndexHeader{};
  std::memcpy(index.header.magic, indexMagic, sizeof indexMagic);
}

// The log the index described is no longer the one at its name: its entries stay, as
// those of an earlier log, and the log now there is indexed after them.
void startNextLog(LogIndex& index) {
  IndexHeader& h = index.header;
  h.earlierCount = index.entries.size();
  h.logNumber = std::min(h.logNumber + 1, lastLogNumber);
  h.covered = 0;
  h.headLength = 0;
  h.tailLength = 0;
}

// Writes the entries from `firstNew` on, then the header that counts them. No fsync: an
// index torn by a power cut fails its checksum and is built again from the log. Entries
// written before a failed header are beyond the count the old header gives.
bool saveIndex(SystemFile& file, const LogIndex& index, std::size_t firstNew) {
  std::size_t count = index.entries.size() - firstNew;
  uint64_t at = sizeof(IndexHeader) + firstNew * sizeof(IndexEntry);
  if (count > 0 && !systemWriteFile(file, static_cast<int64_t>(at), index.entries.data() + firstNew,
                                    count * sizeof(IndexEntry))) {
    return false;
  }
  if (!systemWriteFile(file, 0, &index.header, sizeof(IndexHeader))) return false;
  int64_t end = static_cast<int64_t>(sizeof(IndexHeader) + index.entries.size() * sizeof(IndexEntry));
  return systemTruncateFile(file, end);
}

enum class IndexUse {
  locked,    // read and written, under its lock
  readOnly,  // another run held its lock for the whole wait: read as it is, not written
  none,      // not to be used: the log is read whole
  failed,    // another user's, or unreadable: the look-up fails, `problem` says why
};

// The index file of the log, opened and locked, into `file`; created when missing only
// for a log that holds something (`createdNow` says so). The reason in `warning` (none,
// readOnly) or `problem` (failed) where the user should hear it.
IndexUse openIndex(const std::string& path, bool create, unsigned lockWaitSeconds,
                   SystemFile& file, std::string& warning, std::string& problem,
                   bool* createdNow = nullptr) {
  bool ignored = false;
  if (createdNow == nullptr) createdNow = &ignored;
  *createdNow = false;
  bool created = false;
  FileOpenResult opened = systemOpenOwnFile(file, path.c_str(), create, created);
  if (opened == FileOpenResult::cannotOpen && !create && errno == ENOENT) {
    return IndexUse::none;  // an empty log and no index: nothing to remember yet
  }
  if (opened == FileOpenResult::cannotOpen) {
    warning = path + " cannot be used (" + systemErrorText() + "): the run log was read whole";
    return IndexUse::none;
  }
  if (opened == FileOpenResult::opened && !created &&
      systemIsForeignInSharedFolder(path.c_str())) {
    problem = "its index " + path + " belongs to another user in a shared sticky folder and is "
              "not trusted";
    systemCloseFile(file);
    return IndexUse::failed;
  }
  SystemFileStatus status;
  char magic[sizeof indexMagic] = {};
  long got = 0;
  if (opened == FileOpenResult::opened &&
      (!systemFileStatus(file, status) ||
       (status.size > 0 && (got = readAt(file, 0, magic, sizeof magic)) < 0))) {
    problem = "its index " + path + " cannot be read: " + systemErrorText();
    systemCloseFile(file);
    return IndexUse::failed;
  }
  bool ours = opened == FileOpenResult::opened && status.links == 1 &&
              (status.size == 0 ||
               (got == static_cast<long>(sizeof magic) &&
                (std::memcmp(magic, indexMagic, sizeof magic) == 0 ||
                 std::memcmp(magic, firstIndexMagic, sizeof magic) == 0)));
  if (!ours) {
    systemCloseFile(file);
    warning = path + " is not an index of the run log and is left as it is: the run log was "
                     "read whole";
    return IndexUse::none;
  }
  if (created) *createdNow = true;
  LockWait wait;
  wait.timeoutSeconds = lockWaitSeconds;
  FileLockResult locked = systemLockFile(file, wait);
  if (locked == FileLockResult::locked || locked == FileLockResult::unsupported) {
    return IndexUse::locked;
  }
  warning = path + " stayed locked by another run (" +
            (locked == FileLockResult::timedOut ? std::string(std::strerror(ETIMEDOUT))
                                                : std::string(systemErrorText())) +
            "): it was read as it is and the run log read whole";
  return IndexUse::readOnly;
}

// Whether the log's line at the entry's place is the record the entry says, with its run
// and time. A last line without its line end counts when it is a whole record.
bool readBackEntry(SystemFile& log, const IndexEntry& entry, uint64_t address,
                   LedgerRecord& record) {
  std::string line(longestRecordLine, '\0');
  long got = readAt(log, entry.place & offsetMask, line.data(), line.size());
  if (got <= 0) return false;
  line.resize(static_cast<std::size_t>(got));
  std::size_t end = line.find('\n');
  if (end == std::string::npos && got == static_cast<long>(longestRecordLine)) return false;
  if (end != std::string::npos) line.resize(end);
  LogRecord parsed;
  if (parseLogLineOfAnySchema(line, parsed) != LogLineKind::record) return false;
  bool retired = (entry.key & retiredFlag) != 0;
  if (retired) {
    if (!parsed.retiredNodeId.known || addressOfKey(parsed.retiredNodeId.value) != address) {
      return false;
    }
  } else if (parsed.kind != LogRecordKind::reserved || !parsed.nodeId.known ||
             addressOfKey(parsed.nodeId.value) != address) {
    return false;
  }
  record.found = true;
  record.retired = retired;
  record.run = parsed.run;
  record.time = parsed.timeKnown ? logTimeText(parsed.timeMs) : "an unknown time";
  return true;
}

enum class Search { absent, found, disagrees };

// The entries of the current log (from `first` on) and its last line: each hit read back.
Search searchCurrentLog(const std::vector<IndexEntry>& entries, std::size_t first,
                        SystemFile& log, uint64_t address, LedgerRecord& record) {
  for (std::size_t n = first; n < entries.size(); ++n) {
    const IndexEntry& entry = entries[n];
    if (addressOfKey(entry.key) != address) continue;
    if (readBackEntry(log, entry, address, record)) return Search::found;
    return Search::disagrees;
  }
  return Search::absent;
}

// The entries of the earlier logs: they count as the index keeps them.
bool searchEarlierLogs(const LogIndex& index, uint64_t address, LedgerRecord& record) {
  for (std::size_t n = 0; n < index.header.earlierCount && n < index.entries.size(); ++n) {
    const IndexEntry& entry = index.entries[n];
    if (addressOfKey(entry.key) != address) continue;
    record.found = true;
    record.retired = (entry.key & retiredFlag) != 0;
    record.run.clear();
    record.time = entry.timeMs != unknownTime ? logTimeText(entry.timeMs) : "an unknown time";
    uint64_t logNumber = entry.place >> logNumberShift;
    record.logsBefore = static_cast<unsigned>(std::max<uint64_t>(index.header.logNumber - logNumber, 1));
    record.offset = entry.place & offsetMask;
    return true;
  }
  return false;
}

// Brings the current log's entries up to the log's `size`, from where the index covered
// it; `lastLine` gets the entries of a last line without its line end. False when the log
// cannot be read, or was cut shorter than `covered` while it was read (`shrank`).
bool bringUpToDate(LogIndex& index, SystemFile& log, const SystemFileStatus& status,
                   std::vector<IndexEntry>& lastLine, bool* shrank = nullptr) {
  uint64_t covered = index.header.covered;
  if (!indexLines(log, covered, static_cast<uint64_t>(status.size), index.header.logNumber,
                  index.entries, covered, lastLine)) {
    return false;
  }
  IndexHeader& h = index.header;
  h.device = status.device;
  h.inode = status.inode;
  h.covered = covered;
  h.count = index.entries.size();
  if (!readIdentity(log, covered, h)) {
    SystemFileStatus now;
    if (shrank != nullptr && systemFileStatus(log, now) && static_cast<uint64_t>(now.size) < covered) {
      *shrank = true;
    }
    return false;
  }
  uint64_t sum = checksumStart;
  for (const IndexEntry& entry : index.entries) sum = addChecksum(sum, entry);
  h.checksum = sum;
  return true;
}

// The index as the log (`status`) needs it, into `index`: loaded, the entries of the log
// it described kept as an earlier log's when the log is another now, or started again
// when there is none or it is torn (said in `warning`); `kept`, the entries on disk as
// they are. False with `problem` when it cannot be read.
bool loadForLog(SystemFile& indexFile, IndexUse use, const std::string& indexPath,
                SystemFile& log, const SystemFileStatus& status, LogIndex& index,
                std::size_t& kept, std::string& problem, std::string& warning) {
  Loaded loaded = use == IndexUse::none ? Loaded::empty : loadIndex(indexFile, index);
  if (loaded == Loaded::failed) {
    problem = "its index " + indexPath + " cannot be read: " + systemErrorText();
    return false;
  }
  if (loaded == Loaded::torn) {
    warning = indexPath + " was damaged and is built again from the run log alone: the "
              "addresses of the logs before it at this name no longer count";
  }
  kept = 0;
  if (loaded == Loaded::whole) {
    kept = index.entries.size();
    if (!indexMatchesLog(index.header, log, status)) startNextLog(index);
  } else {
    startIndex(index);
  }
  if (use == IndexUse::readOnly) kept = index.entries.size();
  return true;
}

// The index extended by the lines the log holds beyond what it covers, when its header
// says it covers this log: only the header is read, and the new entries are written
// after the others. False when the index does not describe the log (or cannot be read).
bool extendIndex(SystemFile& indexFile, SystemFile& log, const SystemFileStatus& status,
                 bool& written) {
  written = false;
  SystemFileStatus indexStatus;
  IndexHeader h{};
  if (!systemFileStatus(indexFile, indexStatus) ||
      readAt(indexFile, 0, reinterpret_cast<char*>(&h), sizeof h) != static_cast<long>(sizeof h) ||
      std::memcmp(h.magic, indexMagic, sizeof indexMagic) != 0 ||
      h.count > (static_cast<uint64_t>(indexStatus.size) - sizeof h) / sizeof(IndexEntry) ||
      h.earlierCount > h.count || h.headLength > identityBytes || h.tailLength > identityBytes ||
      h.logNumber > lastLogNumber || !indexMatchesLog(h, log, status)) {
    return false;
  }
  std::vector<IndexEntry> added;
  std::vector<IndexEntry> lastLine;
  uint64_t covered = h.covered;
  if (!indexLines(log, h.covered, static_cast<uint64_t>(status.size), h.logNumber, added,
                  covered, lastLine)) {
    return false;
  }
  uint64_t at = sizeof h + h.count * sizeof(IndexEntry);
  for (const IndexEntry& entry : added) h.checksum = addChecksum(h.checksum, entry);
  h.count += added.size();
  h.covered = covered;
  if (!readIdentity(log, covered, h)) return false;
  written = (added.empty() || systemWriteFile(indexFile, static_cast<int64_t>(at), added.data(),
                                              added.size() * sizeof(IndexEntry))) &&
            systemWriteFile(indexFile, 0, &h, sizeof h) &&
            systemTruncateFile(indexFile, static_cast<int64_t>(sizeof h + h.count * sizeof(IndexEntry)));
  return true;
}

void fillReached(const IndexHeader& h, LedgerPosition* reached) {
  if (reached == nullptr) return;
  reached->known = true;
  reached->device = h.device;
  reached->inode = h.inode;
  reached->covered = h.covered;
  reached->tail.assign(h.tail, static_cast<std::size_t>(h.tailLength));
}

// The look-up in the log open as `log`, through the index beside `logPath`; `reached`,
// when given, is where the log was read up to.
LedgerLookup lookUpInLog(SystemFile& log, const std::string& logPath,
                         const StationAddress& address, LedgerRecord& record,
                         std::string& problem, std::string& warning, LedgerPosition* reached,
                         unsigned lockWaitSeconds, int triesLeft = shrinkingLogTries) {
  record = LedgerRecord{};
  SystemFileStatus status;
  if (!systemFileStatus(log, status)) {
    problem = systemErrorText();
    return LedgerLookup::failed;
  }
  if (!status.regular) {
    problem = "not a regular file";
    return LedgerLookup::failed;
  }
  std::string indexPath = runLogIndexPath(logPath);
  SystemFile indexFile;
  ClosedAtEnd closeIndex{indexFile};
  bool createdNow = false;
  IndexUse use = openIndex(indexPath, status.size > 0, lockWaitSeconds, indexFile, warning,
                           problem, &createdNow);
  if (use == IndexUse::failed) return LedgerLookup::failed;
  // The log as it is now that the index is this run's: another run may have appended
  // to both while this one waited.
  if (!systemFileStatus(log, status)) {
    problem = systemErrorText();
    return LedgerLookup::failed;
  }
  LogIndex index;
  std::size_t kept = 0;  // the entries on disk as they are
  if (!loadForLog(indexFile, use, indexPath, log, status, index, kept, problem, warning)) {
    return LedgerLookup::failed;
  }
  uint64_t value = stationAddressValue(address);
  std::vector<IndexEntry> lastLine;
  for (int attempt = 0;; ++attempt) {
    std::size_t current = static_cast<std::size_t>(index.header.earlierCount);
    bool shrank = false;
    if (!bringUpToDate(index, log, status, lastLine, &shrank)) {
      if (shrank && triesLeft > 1) {
        // Cut shorter while it was read (a copy and a cut of logrotate): looked up
        // again as it is now, the index let go of first.
        systemCloseFile(indexFile);
        return lookUpInLog(log, logPath, address, record, problem, warning, reached,
                           lockWaitSeconds, triesLeft - 1);
      }
      problem = shrank ? "it was cut shorter each time it was read" : systemErrorText();
      return LedgerLookup::failed;
    }
    if (attempt == 0 && createdNow && !index.entries.empty()) {
      // A log that holds records has had its index from its first record on: this one
      // was removed, and what it remembered of the logs before is gone.
      warning = indexPath + " was missing and is built again from the run log alone: the "
                "addresses of the logs before it at this name no longer count";
    }
    if (use == IndexUse::locked && !saveIndex(indexFile, index, kept)) {
      warning = indexPath + " cannot be written (" + systemErrorText() +
                "): the next run reads the log again";
    }
    Search found = searchCurrentLog(index.entries, current, log, value, record);
    if (found == Search::absent) found = searchCurrentLog(lastLine, 0, log, value, record);
    if (found == Search::absent && searchEarlierLogs(index, value, record)) found = Search::found;
    if (found != Search::disagrees) {
      fillReached(index.header, reached);
      return LedgerLookup::looked;
    }
    if (attempt > 0) {
      // Built from the log just now and still not what the log holds: the log is
      // changing under the reader. It is the record; the address is taken as given.
      record.found = true;
      record.run = "(unknown: the log changed while it was read)";
      record.time = "an unknown time";
      return LedgerLookup::looked;
    }
    // The log no longer holds what the index says of it: rewritten, so indexed again,
    // what the index saw of it kept as an earlier log's.
    kept = index.entries.size();
    startNextLog(index);
  }
}

// Whether the log open as `log` (`status`) is still the one `since` was read from, at
// least as long, with the same bytes before where that read ended.
bool stillTheLogRead(SystemFile& log, const SystemFileStatus& status,
                     const LedgerPosition& since) {
  if (!since.known || since.device != status.device || since.inode != status.inode ||
      since.covered > static_cast<uint64_t>(status.size) || since.tail.size() > since.covered) {
    return false;
  }
  std::string now(since.tail.size(), '\0');
  return readAt(log, since.covered - since.tail.size(), now.data(), now.size()) ==
             static_cast<long>(now.size()) &&
         now == since.tail;
}

}  // namespace

std::string runLogIndexPath(const std::string& logPath) { return logPath + ".index"; }

LedgerLookup lookUpAddress(const std::string& logPath, const StationAddress& address,
                           LedgerRecord& record, std::string& problem, std::string& warning,
                           LedgerPosition* reached, unsigned lockWaitSeconds) {
  record = LedgerRecord{};
  if (reached != nullptr) *reached = LedgerPosition{};
  SystemFile log;
  ClosedAtEnd closeLog{log};
  FileOpenResult opened = systemOpenFileToRead(log, logPath.c_str());
  if (opened == FileOpenResult::notRegularFile) {
    problem = "not a regular file";
    return LedgerLookup::failed;
  }
  if (opened != FileOpenResult::opened) {
    if (errno == ENOENT) return LedgerLookup::looked;  // no run has written to it yet
    problem = systemErrorText();
    return LedgerLookup::failed;
  }
  return lookUpInLog(log, logPath, address, record, problem, warning, reached, lockWaitSeconds);
}

LedgerLookup lookUpAddressSince(SystemFile& log, const std::string& logPath,
                                const StationAddress& address, const LedgerPosition& since,
                                LedgerRecord& record, std::string& problem,
                                unsigned lockWaitSeconds) {
  record = LedgerRecord{};
  SystemFileStatus status;
  if (!systemFileStatus(log, status)) {
    problem = systemErrorText();
    return LedgerLookup::failed;
  }
  std::string warning;  // said by the earlier look-up, where the index could not be used
  if (!status.regular || !stillTheLogRead(log, status, since)) {
    return lookUpInLog(log, logPath, address, record, problem, warning, nullptr,
                       lockWaitSeconds);
  }
  std::vector<IndexEntry> entries;
  std::vector<IndexEntry> lastLine;
  uint64_t covered = since.covered;
  if (!indexLines(log, since.covered, static_cast<uint64_t>(status.size), 0, entries, covered,
                  lastLine)) {
    problem = systemErrorText();
    return LedgerLookup::failed;
  }
  entries.insert(entries.end(), lastLine.begin(), lastLine.end());
  uint64_t value = stationAddressValue(address);
  if (searchCurrentLog(entries, 0, log, value, record) == Search::disagrees) {
    // The line changed since it was read a moment ago: the address is taken as given.
    record.found = true;
    record.run = "(unknown: the log changed while it was read)";
    record.time = "an unknown time";
  }
  return LedgerLookup::looked;
}

void indexAppendedRecord(SystemFile& log, const std::string& logPath, unsigned lockWaitSeconds,
                         std::string& warning) {
  SystemFileStatus status;
  if (!systemFileStatus(log, status) || !status.regular) return;
  std::string indexPath = runLogIndexPath(logPath);
  SystemFile indexFile;
  ClosedAtEnd closeIndex{indexFile};
  std::string problem;
  std::string unused;  // the look-up before said why an index cannot be used
  if (openIndex(indexPath, true, lockWaitSeconds, indexFile, unused, problem) != IndexUse::locked) {
    return;
  }
  bool written = false;
  if (!extendIndex(indexFile, log, status, written)) {
    LogIndex index;
    std::size_t kept = 0;
    std::vector<IndexEntry> lastLine;
    if (!loadForLog(indexFile, IndexUse::locked, indexPath, log, status, index, kept, problem,
                    warning) ||
        !bringUpToDate(index, log, status, lastLine)) {
      return;
    }
    written = saveIndex(indexFile, index, kept);
  }
  if (!written) {
    warning = indexPath + " cannot be written (" + systemErrorText() +
              "): the record's address counts from the log alone until a run indexes it";
  }
}

int checkAddressInRunLog(const std::string& logPath, const char* program,
                         const StationAddress& address, MessageCode& code,
                         LedgerPosition& reached, unsigned lockWaitSeconds,
                         const char* outcome) {
  code = MessageCode::none;
  LedgerRecord record;
  std::string problem;
  std::string warning;
  LedgerLookup looked =
      lookUpAddress(logPath, address, record, problem, warning, &reached, lockWaitSeconds);
  if (!warning.empty()) diagnosticPrintf("%s: warning: %s\n", program, warning.c_str());
  if (looked == LedgerLookup::failed) {
    diagnosticPrintf("%s: the run log %s cannot be read to look the NodeID up: %s; nothing was "
                     "programmed\n", program, logPath.c_str(), problem.c_str());
    return exitIoError;
  }
  if (!record.found) return 0;
  sayAddressInRunLog(logPath, program, address, record, outcome);
  code = MessageCode::nodeIdInRunLog;
  return 0;
}

void sayAddressInRunLog(const std::string& logPath, const char* program,
                        const StationAddress& address, const LedgerRecord& record,
                        const char* outcome) {
  char text[stationAddressTextSize];
  formatConsoleAddress(address, text, sizeof text);
  const char* what = record.retired ? "retired it with its card" : "reserved it";
  if (record.logsBefore > 0) {
    diagnosticPrintf("%s: the NodeID%s is in an earlier run log at %s, %u before the current "
                     "one (rotated, cut or replaced since): the record at its byte %llu %s at "
                     "%s; %s\n", program, text, logPath.c_str(), record.logsBefore,
                     static_cast<unsigned long long>(record.offset), what, record.time.c_str(),
                     outcome);
    return;
  }
  diagnosticPrintf("%s: the NodeID%s is in the run log %s: run %s %s at %s; %s\n", program,
                   text, logPath.c_str(), record.run.c_str(), what, record.time.c_str(),
                   outcome);
}
