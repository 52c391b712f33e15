// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/run_log_index.h"

#include <fcntl.h>
#include <time.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/console.h"
#include "base/exit_status.h"
#include "logs/log_record.h"

namespace {

constexpr char indexMagic[16] = "prog9346 index1";
constexpr std::size_t identityBytes = 64;       // of the log's start, and before `covered`
constexpr std::size_t readChunk = 1 << 20;
constexpr std::size_t longestRecordLine = 1 << 20;  // a hit's line is read back up to this
constexpr uint64_t retiredFlag = uint64_t{1} << 63;
constexpr uint64_t addressMask = (uint64_t{1} << 48) - 1;
constexpr uint64_t checksumStart = 14695981039346656037u;
constexpr uint64_t checksumPrime = 1099511628211u;
constexpr long indexLockWaitMs = 5000;
constexpr long indexLockRetryMs = 5;
constexpr long nsPerMs = 1000 * 1000;

// The index file: this header, then `count` entries. Written on the machine that reads
// it, in its own byte order.
struct IndexHeader {
  char magic[sizeof indexMagic];
  uint64_t device;
  uint64_t inode;
  uint64_t covered;   // the log's bytes indexed, up to and including a line end
  uint64_t count;     // the entries that follow
  uint64_t checksum;  // of the entries, in order
  uint64_t headLength;
  uint64_t tailLength;
  char head[identityBytes];  // the log's first bytes
  char tail[identityBytes];  // the log's bytes just before `covered`
};

struct IndexEntry {
  uint64_t key;     // the address; with retiredFlag for a `retired_nodeid`
  uint64_t offset;  // where the record's line starts in the log
};

struct LogIndex {
  IndexHeader header{};
  std::vector<IndexEntry> entries;
};

uint64_t addressValue(const StationAddress& address) {
  uint64_t value = 0;
  for (uint8_t b : address.bytes) value = value << 8 | b;
  return value;
}

uint64_t addChecksum(uint64_t sum, const IndexEntry& entry) {
  sum = (sum ^ entry.key) * checksumPrime;
  return (sum ^ entry.offset) * checksumPrime;
}

class Handle {
 public:
  explicit Handle(int fd) : fd_(fd) {}
  ~Handle() {
    if (fd_ >= 0) close(fd_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Reads up to `count` bytes at `offset`; the number read, -1 on an error.
long readAt(int fd, uint64_t offset, char* into, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = pread(fd, into + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<long>(done);
}

bool writeAt(int fd, uint64_t offset, const void* bytes, std::size_t count) {
  const char* from = static_cast<const char*>(bytes);
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = pwrite(fd, from + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The entries of one line of the log: a reservation's `nodeid`, a retired `retired_nodeid`.
void indexLine(std::string_view line, uint64_t offset, LogRecord& scratch,
               std::vector<IndexEntry>& entries) {
  if (parseLogLine(line, scratch) != LogLineKind::record) return;
  if (scratch.kind == LogRecordKind::reserved && scratch.nodeId.known) {
    entries.push_back(IndexEntry{scratch.nodeId.value & addressMask, offset});
  }
  if (scratch.retiredNodeId.known) {
    entries.push_back(IndexEntry{(scratch.retiredNodeId.value & addressMask) | retiredFlag, offset});
  }
}

// Indexes the whole lines of the log from `from` up to `size`; `covered` becomes the end
// of the last whole line. A last line without its line end is left for a later run. False
// when the log cannot be read.
bool indexLines(int log, uint64_t from, uint64_t size, std::vector<IndexEntry>& entries,
                uint64_t& covered) {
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
        indexLine(bytes.substr(start, lineLength), lineStart, scratch, entries);
      } else {
        // A line that began in an earlier chunk.
        pending.append(bytes.substr(start, lineLength));
        indexLine(pending, lineStart, scratch, entries);
        lineLength = pending.size();
        pending.clear();
      }
      lineStart += lineLength + 1;
      start = end + 1;
    }
    pending.append(bytes.substr(start));
  }
  covered = lineStart;
  return true;
}

// The log's bytes that tell it is the one indexed: its start, and the bytes before the
// covered end.
bool readIdentity(int log, uint64_t covered, IndexHeader& header) {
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

// Whether the index still describes the log: the same file, at least as long, holding
// the same bytes where the index recorded them, and entries that match their checksum.
bool indexMatchesLog(const LogIndex& index, int log, const struct stat& status) {
  const IndexHeader& h = index.header;
  if (h.device != static_cast<uint64_t>(status.st_dev) ||
      h.inode != static_cast<uint64_t>(status.st_ino)) {
    return false;
  }
  if (h.covered > static_cast<uint64_t>(status.st_size)) return false;
  if (h.headLength > identityBytes || h.tailLength > identityBytes) return false;
  if (h.headLength != std::min<uint64_t>(identityBytes, h.covered)) return false;
  IndexHeader now{};
  if (!readIdentity(log, h.covered, now)) return false;
  if (std::memcmp(now.head, h.head, h.headLength) != 0 ||
      std::memcmp(now.tail, h.tail, h.tailLength) != 0) {
    return false;
  }
  uint64_t sum = checksumStart;
  for (const IndexEntry& entry : index.entries) {
    if (entry.offset >= h.covered) return false;
    sum = addChecksum(sum, entry);
  }
  return sum == h.checksum;
}

// Reads the index whole; false when it is empty, torn or of another form.
bool loadIndex(int fd, LogIndex& index) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return false;
  uint64_t size = static_cast<uint64_t>(status.st_size);
  if (size < sizeof(IndexHeader)) return false;
  if (readAt(fd, 0, reinterpret_cast<char*>(&index.header), sizeof(IndexHeader)) !=
      static_cast<long>(sizeof(IndexHeader))) {
    return false;
  }
  if (std::memcmp(index.header.magic, indexMagic, sizeof indexMagic) != 0) return false;
  uint64_t count = index.header.count;
  if (count > (size - sizeof(IndexHeader)) / sizeof(IndexEntry)) return false;
  index.entries.resize(static_cast<std::size_t>(count));
  std::size_t bytes = static_cast<std::size_t>(count) * sizeof(IndexEntry);
  return readAt(fd, sizeof(IndexHeader), reinterpret_cast<char*>(index.entries.data()), bytes) ==
         static_cast<long>(bytes);
}

// Writes the entries from `firstNew` on, then the header that counts them. No fsync: an
// index torn by a power cut fails its checksum and is built again from the log.
bool saveIndex(int fd, const LogIndex& index, std::size_t firstNew) {
  std::size_t count = index.entries.size() - firstNew;
  uint64_t at = sizeof(IndexHeader) + firstNew * sizeof(IndexEntry);
  if (count > 0 && !writeAt(fd, at, index.entries.data() + firstNew, count * sizeof(IndexEntry))) {
    return false;
  }
  if (!writeAt(fd, 0, &index.header, sizeof(IndexHeader))) return false;
  off_t end = static_cast<off_t>(sizeof(IndexHeader) + index.entries.size() * sizeof(IndexEntry));
  return ftruncate(fd, end) == 0;
}

// Another station's run holds the index only while it brings it up to date; one that
// holds it longer (stopped, or on a share whose lock outlived it) is not waited for:
// the log is then read whole.
bool lockIndex(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  for (long waited = 0;; waited += indexLockRetryMs) {
#ifdef F_OFD_SETLK
    if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
#else
    if (fcntl(fd, F_SETLK, &lock) == 0) return true;
#endif
    if (errno == ENOLCK || errno == EINVAL) return true;  // a system without locks
    if (errno != EAGAIN && errno != EACCES) return false;
    if (waited >= indexLockWaitMs) {
      errno = ETIMEDOUT;
      return false;
    }
    timespec pause{0, indexLockRetryMs * nsPerMs};
    nanosleep(&pause, nullptr);
  }
}

// The index file of the log, opened for reading and writing and locked; -1 when there is
// none that may be used, with the reason in `warning` where the user should hear it.
int openIndex(const std::string& path, std::string& warning) {
  int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0 && errno == ENOENT) {
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0 && errno == EEXIST) {
      fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    }
  }
  if (fd < 0) {
    warning = path + " cannot be used (" + std::strerror(errno) + "): the run log was read whole";
    return -1;
  }
  struct stat status {};
  char magic[sizeof indexMagic] = {};
  bool ours = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 1 &&
              (status.st_size == 0 ||
               (readAt(fd, 0, magic, sizeof magic) == static_cast<long>(sizeof magic) &&
                std::memcmp(magic, indexMagic, sizeof magic) == 0));
  if (!ours) {
    close(fd);
    warning = path + " is not an index of the run log and is left as it is: the run log was "
                     "read whole";
    return -1;
  }
  if (!lockIndex(fd)) {
    warning = path + " cannot be locked (" + std::strerror(errno) + "): the run log was read whole";
    close(fd);
    return -1;
  }
  return fd;
}

// Whether the log's line at `offset` is the record the entry says, with its run and time.
bool readBackEntry(int log, const IndexEntry& entry, uint64_t address, LedgerRecord& record) {
  std::string line(longestRecordLine, '\0');
  long got = readAt(log, entry.offset, line.data(), line.size());
  if (got <= 0) return false;
  line.resize(static_cast<std::size_t>(got));
  std::size_t end = line.find('\n');
  if (end == std::string::npos) return false;
  line.resize(end);
  LogRecord parsed;
  if (parseLogLine(line, parsed) != LogLineKind::record) return false;
  bool retired = (entry.key & retiredFlag) != 0;
  if (retired) {
    if (!parsed.retiredNodeId.known || (parsed.retiredNodeId.value & addressMask) != address) {
      return false;
    }
  } else if (parsed.kind != LogRecordKind::reserved || !parsed.nodeId.known ||
             (parsed.nodeId.value & addressMask) != address) {
    return false;
  }
  record.found = true;
  record.retired = retired;
  record.run = parsed.run;
  record.time = parsed.timeKnown ? logTimeText(parsed.timeMs) : "an unknown time";
  return true;
}

enum class Search { absent, found, disagrees };

Search searchIndex(const LogIndex& index, int log, uint64_t address, LedgerRecord& record) {
  for (const IndexEntry& entry : index.entries) {
    if ((entry.key & addressMask) != address) continue;
    if (readBackEntry(log, entry, address, record)) return Search::found;
    return Search::disagrees;
  }
  return Search::absent;
}

// Brings the index up to the log's `size`: extended by the lines appended since it was
// made, or built again from the start when it no longer describes the log.
bool bringUpToDate(LogIndex& index, int log, const struct stat& status, bool matches) {
  if (!matches) {
    index.entries.clear();
    index.header = IndexHeader{};
    std::memcpy(index.header.magic, indexMagic, sizeof indexMagic);
  }
  uint64_t covered = index.header.covered;
  if (!indexLines(log, covered, static_cast<uint64_t>(status.st_size), index.entries, covered)) {
    return false;
  }
  IndexHeader& h = index.header;
  h.device = static_cast<uint64_t>(status.st_dev);
  h.inode = static_cast<uint64_t>(status.st_ino);
  h.covered = covered;
  h.count = index.entries.size();
  if (!readIdentity(log, covered, h)) return false;
  uint64_t sum = checksumStart;
  for (const IndexEntry& entry : index.entries) sum = addChecksum(sum, entry);
  h.checksum = sum;
  return true;
}

// The look-up in the log open as `log`, through the index beside `logPath`; `reached`,
// when given, is where the log was read up to.
LedgerLookup lookUpInLog(int log, const std::string& logPath, const StationAddress& address,
                         LedgerRecord& record, std::string& problem, std::string& warning,
                         LedgerPosition* reached) {
  record = LedgerRecord{};
  struct stat status {};
  if (fstat(log, &status) != 0) {
    problem = std::strerror(errno);
    return LedgerLookup::failed;
  }
  if (!S_ISREG(status.st_mode)) {
    problem = "not a regular file";
    return LedgerLookup::failed;
  }
  Handle indexFile(openIndex(runLogIndexPath(logPath), warning));
  LogIndex index;
  bool matches = indexFile.fd() >= 0 && loadIndex(indexFile.fd(), index) &&
                 indexMatchesLog(index, log, status);
  std::size_t kept = matches ? index.entries.size() : 0;
  uint64_t value = addressValue(address);
  for (int attempt = 0;; ++attempt) {
    if (!bringUpToDate(index, log, status, matches)) {
      problem = std::strerror(errno);
      return LedgerLookup::failed;
    }
    if (indexFile.fd() >= 0) saveIndex(indexFile.fd(), index, kept);
    Search found = searchIndex(index, log, value, record);
    if (found != Search::disagrees) {
      if (reached != nullptr) {
        const IndexHeader& h = index.header;
        reached->known = true;
        reached->device = h.device;
        reached->inode = h.inode;
        reached->covered = h.covered;
        reached->tail.assign(h.tail, static_cast<std::size_t>(h.tailLength));
      }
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
    matches = false;  // the index does not agree with the log: built again
    kept = 0;
  }
}

// Whether the log open as `log` (`status`) is still the one `since` was read from, at
// least as long, with the same bytes before where that read ended.
bool stillTheLogRead(int log, const struct stat& status, const LedgerPosition& since) {
  if (!since.known || since.device != static_cast<uint64_t>(status.st_dev) ||
      since.inode != static_cast<uint64_t>(status.st_ino) ||
      since.covered > static_cast<uint64_t>(status.st_size) || since.tail.size() > since.covered) {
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
                           LedgerPosition* reached) {
  record = LedgerRecord{};
  if (reached != nullptr) *reached = LedgerPosition{};
  Handle log(open(logPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (log.fd() < 0) {
    if (errno == ENOENT) return LedgerLookup::looked;  // no run has written to it yet
    problem = std::strerror(errno);
    return LedgerLookup::failed;
  }
  return lookUpInLog(log.fd(), logPath, address, record, problem, warning, reached);
}

LedgerLookup lookUpAddressSince(int log, const std::string& logPath,
                                const StationAddress& address, const LedgerPosition& since,
                                LedgerRecord& record, std::string& problem) {
  record = LedgerRecord{};
  struct stat status {};
  if (fstat(log, &status) != 0) {
    problem = std::strerror(errno);
    return LedgerLookup::failed;
  }
  std::string warning;  // said by the earlier look-up, where the index could not be used
  if (!S_ISREG(status.st_mode) || !stillTheLogRead(log, status, since)) {
    return lookUpInLog(log, logPath, address, record, problem, warning, nullptr);
  }
  std::vector<IndexEntry> entries;
  uint64_t covered = since.covered;
  if (!indexLines(log, since.covered, static_cast<uint64_t>(status.st_size), entries, covered)) {
    problem = std::strerror(errno);
    return LedgerLookup::failed;
  }
  uint64_t value = addressValue(address);
  for (const IndexEntry& entry : entries) {
    if ((entry.key & addressMask) != value) continue;
    if (readBackEntry(log, entry, value, record)) return LedgerLookup::looked;
    // The line changed since it was read a moment ago: the address is taken as given.
    record.found = true;
    record.run = "(unknown: the log changed while it was read)";
    record.time = "an unknown time";
    return LedgerLookup::looked;
  }
  return LedgerLookup::looked;
}

int checkAddressInRunLog(const std::string& logPath, const char* program,
                         const StationAddress& address, MessageCode& code,
                         LedgerPosition& reached, const char* outcome) {
  code = MessageCode::none;
  LedgerRecord record;
  std::string problem;
  std::string warning;
  LedgerLookup looked = lookUpAddress(logPath, address, record, problem, warning, &reached);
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
  diagnosticPrintf("%s: the NodeID%s is in the run log %s: run %s %s at %s; %s\n", program,
                   text, logPath.c_str(), record.run.c_str(),
                   record.retired ? "retired it with its card" : "reserved it",
                   record.time.c_str(), outcome);
}
