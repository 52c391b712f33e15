// SPDX-License-Identifier: GPL-2.0-or-later
#include "logs/log_reading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Reads logs in steps: a cursor remembers how far whole lines were read, and each call hands the
// records added since to a visitor, in file order. readLogAppended first decides from the file's
// identity, size and last bytes read whether it is still the same log, then fills a buffer in a
// loop. Each filling goes to readLogLines, or to readLogLinesOnThreads when there are threads and
// bytes enough; both return the bytes up to the last line end. The rest moves to the buffer's
// front and is completed by the next read. Parsing may run on several threads, but visiting stays
// on the caller's.
constexpr std::size_t readChunk = 1 << 20;
constexpr std::size_t parallelReadChunk = 16 << 20;
constexpr std::size_t parallelSliceLeast = 256 << 10;  // less: not worth a thread
constexpr std::size_t tailKept = 256;

// Empty text counts as blank, so a log that stops exactly at a line end has no torn line.
bool isBlankText(std::string_view text) {
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  }
  return true;
}

int64_t modifiedNsOf(const struct stat& status) {
  // Seconds alone would miss a file rewritten at the same size within one second.
  return static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

// Keeps the last bytes before the cursor: `whole` bytes of `bytes` were just passed.
void keepTail(LogCursor& cursor, const char* bytes, std::size_t whole) {
  if (whole == 0) return;
  // A pass of 256 bytes or more replaces the tail; a shorter one is appended and the oldest bytes
  // dropped: 200 kept and 100 new make 300, of which the first 44 go.
  std::size_t from = whole > tailKept ? whole - tailKept : 0;
  if (whole - from < tailKept) cursor.tail.append(bytes + from, whole - from);
  else cursor.tail.assign(bytes + from, whole - from);
  if (cursor.tail.size() > tailKept) cursor.tail.erase(0, cursor.tail.size() - tailKept);
}

ssize_t readSome(int handle, char* into, std::size_t size) {
  for (;;) {
    ssize_t n = read(handle, into, size);
    // A signal can interrupt a read before any byte arrives, which is no failure of the file. 0
    // still means the end, and a negative value leaves errno for the caller.
    if (n >= 0 || errno != EINTR) return n;
  }
}

// The records of one slice of whole lines, parsed on a thread of their own.
struct Slice {
  // A view into the caller's buffer, which must not change until the threads are joined.
  std::string_view bytes;
  std::vector<LogRecord> records;  // kept from read to read, so that strings keep storage
  // Only the first `used` records belong to the current read; those after them are left from
  // earlier ones.
  std::size_t used = 0;
  LogLineCounts counts;
};

void parseSlice(Slice& slice, LogLineParser parse) {
  slice.used = 0;
  slice.counts = {};
  std::size_t start = 0;
  while (start < slice.bytes.size()) {
    std::size_t end = slice.bytes.find('\n', start);
    if (end == std::string_view::npos) end = slice.bytes.size();
    // The slot is taken before the line is parsed. A line that gives no record leaves `used` as it
    // is, so the next line writes over the same slot.
    if (slice.used == slice.records.size()) slice.records.emplace_back();
    switch (parse(slice.bytes.substr(start, end - start), slice.records[slice.used])) {
      case LogLineKind::record:
        ++slice.counts.records;
        ++slice.used;
        break;
      case LogLineKind::notRecord: ++slice.counts.notRecords; break;
      case LogLineKind::blank: break;
    }
    start = end + 1;
  }
}

// readLogLines on several threads: the whole lines cut into slices at line ends.
std::size_t readLogLinesOnThreads(std::string_view bytes, std::vector<Slice>& slices,
                                  const LogRecordVisitor& visit, LogLineCounts& counts,
                                  LogLineParser parse) {
  std::size_t whole = bytes.rfind('\n');
  if (whole == std::string_view::npos) return 0;
  ++whole;
  std::size_t start = 0;
  for (std::size_t i = 0; i < slices.size(); ++i) {
    std::size_t end = i + 1 == slices.size() ? whole : whole / slices.size() * (i + 1);
    // A line longer than a slice can carry `start` past this cut. The slice is then empty, because
    // the search below finds the line end just before `start`.
    if (end < start) end = start;
    if (end < whole) {
      // Searching from one byte before the cut keeps a cut that already falls right after a line
      // end; from the cut itself, one more line would be taken in.
      std::size_t lineEnd = bytes.find('\n', end > 0 ? end - 1 : 0);
      end = lineEnd == std::string_view::npos ? whole : lineEnd + 1;
    }
    slices[i].bytes = bytes.substr(start, end - start);
    start = end;
  }
  std::vector<std::thread> workers;
  // The calling thread parses slice 0 itself, so n slices need n - 1 threads. `parse` must bear
  // being called from several threads at once.
  for (std::size_t i = 1; i < slices.size(); ++i) workers.emplace_back(parseSlice, std::ref(slices[i]), parse);
  parseSlice(slices[0], parse);
  for (std::thread& worker : workers) worker.join();
  // Visited only after all threads are joined, slice by slice, so the visitor sees the order of
  // the file and needs no locking.
  for (Slice& slice : slices) {
    for (std::size_t i = 0; i < slice.used; ++i) visit(slice.records[i]);
    counts.records += slice.counts.records;
    counts.notRecords += slice.counts.notRecords;
  }
  return whole;
}

}  // namespace

// Each line is parsed into the same `scratch`, so a visitor must copy what it wants to keep. Bytes
// after the last line end are neither parsed nor counted in the result, which is 0 when there is
// no line end.
std::size_t readLogLines(std::string_view bytes, LogRecord& scratch, const LogRecordVisitor& visit,
                         LogLineCounts& counts, LogLineParser parse) {
  std::size_t start = 0;
  for (;;) {
    const void* end = std::memchr(bytes.data() + start, '\n', bytes.size() - start);
    if (end == nullptr) return start;
    std::size_t lineEnd = static_cast<std::size_t>(static_cast<const char*>(end) - bytes.data());
    switch (parse(bytes.substr(start, lineEnd - start), scratch)) {
      case LogLineKind::record:
        ++counts.records;
        visit(scratch);
        break;
      case LogLineKind::notRecord: ++counts.notRecords; break;
      case LogLineKind::blank: break;
    }
    start = lineEnd + 1;
  }
}

LogReadResult readLogAppended(LogCursor& cursor, LogRecord& scratch, const LogRecordVisitor& visit,
                              unsigned threads, LogLineParser parse) {
  // Spares opening a log that has not changed. The same size with another modification time is
  // taken as rewritten in place, while another size or another file goes on to the full checks
  // below.
  if (cursor.opened) {
    struct stat now {};
    if (stat(cursor.path.c_str(), &now) == 0 && static_cast<uint64_t>(now.st_dev) == cursor.device &&
        static_cast<uint64_t>(now.st_ino) == cursor.inode) {
      if (cursor.pipe && S_ISFIFO(now.st_mode)) return LogReadResult::appended;
      if (S_ISREG(now.st_mode) && static_cast<uint64_t>(now.st_size) == cursor.size) {
        return modifiedNsOf(now) == cursor.modifiedNs ? LogReadResult::appended : LogReadResult::replaced;
      }
    }
  }
  // Without O_NONBLOCK, opening a pipe that has no writer would wait for one. The flag is cleared
  // again below for pipes, so that reads wait for a writer's bytes.
  int handle = open(cursor.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (handle < 0) return errno == ENOENT ? LogReadResult::missing : LogReadResult::failed;
  struct stat status {};
  bool statusRead = fstat(handle, &status) == 0;
  // A device could give bytes without end; a pipe is read as it comes, once.
  if (!statusRead || !(S_ISREG(status.st_mode) || S_ISFIFO(status.st_mode)) ||
      (S_ISFIFO(status.st_mode) && fcntl(handle, F_SETFL, 0) != 0)) {
    int error = !statusRead ? errno : S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    close(handle);
    // Set again after close, which may itself change errno.
    errno = error;
    return LogReadResult::failed;
  }
  uint64_t device = static_cast<uint64_t>(status.st_dev);
  uint64_t inode = static_cast<uint64_t>(status.st_ino);
  uint64_t offset = cursor.opened ? cursor.offset : 0;
  bool replaced = cursor.opened && (cursor.device != device || cursor.inode != inode ||
                                    S_ISFIFO(status.st_mode) ||
                                    static_cast<uint64_t>(status.st_size) < offset);
  // Catches a file cut short and written anew beyond the old offset, where neither the inode nor
  // the size gives it away. pread leaves the file position alone.
  if (!replaced && offset > 0 && !cursor.tail.empty()) {
    std::string before(cursor.tail.size(), '\0');
    ssize_t n = pread(handle, before.data(), before.size(),
                      static_cast<off_t>(offset - before.size()));
    replaced = n != static_cast<ssize_t>(before.size()) || before != cursor.tail;
  }
  if (replaced) {
    close(handle);
    return LogReadResult::replaced;
  }
  uint64_t skipped = cursor.skipped;
  // `skipped` counts the bytes already passed of an overlong line that starts at `offset`. A
  // shorter unfinished line is in neither number, so the next call reads it again from its start.
  if (offset + skipped > 0 && lseek(handle, static_cast<off_t>(offset + skipped), SEEK_SET) < 0) {
    int error = errno;
    close(handle);
    errno = error;
    return LogReadResult::failed;
  }
  LogLineCounts counts;
  std::vector<char> buffer(threads > 1 ? parallelReadChunk : readChunk);
  std::vector<Slice> slices(threads > 1 ? threads : 0);
  std::size_t kept = 0;  // bytes of a line not yet ended at the buffer's start
  bool readFailed = false;
  for (;;) {
    // logLineLengthMost has to be smaller than the buffer: with no room left, read would be asked
    // for 0 bytes and its 0 taken as the end.
    ssize_t n = readSome(handle, buffer.data() + kept, buffer.size() - kept);
    if (n < 0) {
      readFailed = true;
      break;
    }
    if (n == 0) break;
    std::size_t filled = kept + static_cast<std::size_t>(n);
    if (skipped > 0) {
      // Within a line too long to be a record: passed over up to its end.
      const void* end = std::memchr(buffer.data(), '\n', filled);
      if (end == nullptr) {
        skipped += filled;
        kept = 0;
        continue;
      }
      std::size_t past = static_cast<std::size_t>(static_cast<const char*>(end) - buffer.data()) + 1;
      // The overlong line is added to the offset in one step, once its end is found, and counts as
      // a single line that is no record.
      offset += skipped + past;
      skipped = 0;
      ++counts.notRecords;
      keepTail(cursor, buffer.data(), past);
      filled -= past;
      std::memmove(buffer.data(), buffer.data() + past, filled);
    }
    std::string_view bytes(buffer.data(), filled);
    // Four threads need 4 * 256 KiB = 1 MiB in the buffer. Without slices the size test holds for
    // any amount, so the second test is what picks the single thread.
    std::size_t whole = filled >= slices.size() * parallelSliceLeast && !slices.empty()
                            ? readLogLinesOnThreads(bytes, slices, visit, counts, parse)
                            : readLogLines(bytes, scratch, visit, counts, parse);
    offset += whole;
    keepTail(cursor, buffer.data(), whole);
    kept = filled - whole;
    if (kept > logLineLengthMost) {
      // From here the line's bytes are only counted, not stored, so its length does not matter to
      // the buffer.
      skipped = kept;
      kept = 0;
    } else {
      // memmove, since the rest of the line may overlap its new place.
      std::memmove(buffer.data(), buffer.data() + whole, kept);
    }
  }
  int error = errno;
  close(handle);
  if (S_ISFIFO(status.st_mode) && offset == 0 && skipped == 0 && kept == 0 && !readFailed) {
    // A pipe no writer has written to yet: tried again at the next read.
    return LogReadResult::appended;
  }
  // Stored after a failed read too, so that records already visited are not visited a second time.
  cursor.device = device;
  cursor.inode = inode;
  cursor.offset = offset;
  cursor.opened = true;
  cursor.pipe = S_ISFIFO(status.st_mode);
  // The size from before the reading: what was appended meanwhile shows as a different size at the
  // next call.
  cursor.size = static_cast<uint64_t>(status.st_size);
  cursor.modifiedNs = modifiedNsOf(status);
  cursor.skipped = skipped;
  cursor.tornLine = skipped > 0 || !isBlankText(std::string_view(buffer.data(), kept));
  cursor.records += counts.records;
  cursor.notRecords += counts.notRecords;
  if (readFailed) {
    errno = error;
    return LogReadResult::failed;
  }
  return LogReadResult::appended;
}
