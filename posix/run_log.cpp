// SPDX-License-Identifier: GPL-2.0-or-later
#include "posix/run_log.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "app/card_file.h"
#include "base/console.h"
#include "base/exit_status.h"
#include "base/messages.h"
#include "posix/diagnostic_copy.h"
#include "posix/record_text.h"
#include "posix/sha256.h"

namespace {

using Json = RecordJson;

// Writes the records of one run to a log that several stations may share. startRunLog fills a
// RunLog and sets it as the observer in the settings; programming then appends a "reserved" record
// and finishRunLog a "result" record, both built on commonFields and carrying the same run ID.
// appendRecord does the file work for both: open, lock, append, sync. An empty path means no log
// was asked for, and finishRunLog then does nothing. The RunLog must outlive the run, since the
// settings and the diagnostics copy keep pointers into it.
constexpr int runIdBytes = 16;
constexpr unsigned logLockWaitMs = 60 * 1000;  // another station holds the log at most this long
constexpr long lockRetryMs = 10;
constexpr std::size_t readChunk = 64 * 1024;
constexpr long nsPerMs = 1000 * 1000;

// Two lowercase digits per byte, high half first: 0xA7 gives "a7".
std::string hexOf(const uint8_t* bytes, std::size_t count) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (std::size_t i = 0; i < count; ++i) {
    hex += digits[bytes[i] >> 4];
    hex += digits[bytes[i] & 0x0F];
  }
  return hex;
}

Json addressOrNull(bool known, const StationAddress& nodeId) {
  return known ? Json(addressText(nodeId)) : Json(nullptr);
}

std::string utcNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm parts{};
  gmtime_r(&now.tv_sec, &parts);
  char text[64];
  // tm counts years from 1900 and months from 0, hence the two corrections. The nanoseconds are
  // cut to milliseconds, not rounded: 45678901 ns prints as .045.
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                now.tv_nsec / nsPerMs);
  return text;
}

long millisecondsSince(const timespec& start) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The nanosecond part may be negative, and the sum still comes out right: from 5.900 s to 7.100
  // s is 2 * 1000 - 800 = 1200 ms.
  return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / nsPerMs;
}

std::string randomRunId() {
  uint8_t bytes[runIdBytes] = {};
  std::size_t got = 0;
  while (got < sizeof bytes) {
    // getrandom may be interrupted by a signal or return fewer bytes than asked, so each pass asks
    // only for the rest.
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return hexOf(bytes, sizeof bytes);
}

const char* sourceName(NodeIdSource source) {
  switch (source) {
    case NodeIdSource::given: return "nodeid";
    case NodeIdSource::card: return "card";
    case NodeIdSource::file: break;
  }
  return "file";
}

// The fields both records carry.
Json commonFields(const RunLog& log, const RunRecord& record, const char* kind) {
  Json json;
  json["record"] = kind;
  json["time"] = utcNow();
  json["host"] = log.host;
  json["station"] = log.station;
  json["program"] = log.program;
  json["version"] = programVersion;
  json["run"] = log.runId;
  // The hash is null as long as fileOpened has not stored one.
  json["config"] = {{"path", log.configPath},
                    {"sha256", log.configSha256.empty() ? Json(nullptr) : Json(log.configSha256)}};
  if (record.cardFound) {
    char slot[pciSlotTextSize], id[8];
    formatPciSlot(record.slot, slot, sizeof slot);
    Json card;
    card["slot"] = slot;
    std::snprintf(id, sizeof id, "%04x", record.vendorId);
    card["vendor"] = id;
    std::snprintf(id, sizeof id, "%04x", record.deviceId);
    card["device"] = id;
    json["card"] = card;
  } else {
    json["card"] = nullptr;
  }
  json["nodeid_source"] = sourceName(record.nodeIdSource);
  json["nodeid"] = addressOrNull(record.nodeIdKnown, record.nodeId);
  json["next_nodeid"] = addressOrNull(record.nextNodeIdWritten, record.nextNodeId);
  // The retired address is the run's own NodeID, so when set it repeats "nodeid"; "next_nodeid" is
  // the one that differs.
  json["retired_nodeid"] = addressOrNull(record.nodeIdRetired, record.nodeId);
  json["addresses_left"] = record.blockGiven ? Json(record.addressesLeft) : Json(nullptr);
  return json;
}

// Waits for the log's own lock; false when another station held it for the whole wait
// or the system refused it (errno says why).
bool lockLog(int handle) {
  // The zeroed fields matter: start 0 with length 0 covers the whole file however far it grows,
  // and F_OFD_SETLK demands a process ID of 0.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // The non-blocking request is repeated so that the wait can end: 60000 ms in steps of 10 ms
  // makes 6000 pauses before ETIMEDOUT.
  for (unsigned waited = 0;; waited += lockRetryMs) {
#ifdef F_OFD_SETLK
    if (fcntl(handle, F_OFD_SETLK, &lock) == 0) return true;
#else
    if (fcntl(handle, F_SETLK, &lock) == 0) return true;
#endif
    // These two codes mean that someone else holds the lock; any other error would not go away by
    // waiting.
    if (errno != EAGAIN && errno != EACCES) return false;
    if (waited >= logLockWaitMs) {
      errno = ETIMEDOUT;
      return false;
    }
    timespec pause{0, lockRetryMs * nsPerMs};
    nanosleep(&pause, nullptr);
  }
}

// write may take only part of the bytes, so it goes on from where it stopped. On false some bytes
// may already be in the file, and appendRecord has to cut them off.
bool writeAll(int handle, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(handle, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// A new file's name is on disk once its folder is.
bool syncFolderOf(const std::string& path) {
  // "logs/run.log" gives "logs" and "run.log" gives "."; "/run.log" gives an empty text, which the
  // next line turns into "/".
  std::string folder = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/'));
  if (folder.empty()) folder = "/";
  int handle = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle < 0) return false;
  bool synced = fsync(handle) == 0;
  close(handle);
  return synced;
}

// Appends one record, whole, under the log's lock, and puts it on disk. Null, or the
// reason it could not be.
const char* appendRecord(const std::string& path, const Json& record) {
  std::string line = recordLine(record);
  bool created = true;
  // O_EXCL tells whether this call made the file, which decides below if the folder needs a sync
  // too.
  int handle = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (handle < 0 && errno == EEXIST) {
    created = false;
    // The path may name something other than a file: O_NONBLOCK keeps the open from hanging on a
    // FIFO without a reader, and O_NOCTTY keeps a terminal from becoming the controlling one.
    handle = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  }
  if (handle < 0) return std::strerror(errno);
  struct stat status {};
  if (fstat(handle, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(handle);
    return "not a regular file";  // a device, a FIFO: no record would stay there
  }
  bool done = lockLog(handle);
  if (done) {
    // A record that did not go in whole is taken out again: the log holds whole records.
    off_t end = lseek(handle, 0, SEEK_END);
    // The end was taken under the lock, so a cut back to it removes only this record's bytes and
    // not those of another station.
    done = writeAll(handle, line);
    // ftruncate and fsync may overwrite errno, so the cause of the failed write is kept across
    // them.
    int error = errno;
    if (!done && end >= 0 && ftruncate(handle, end) == 0) fsync(handle);
    errno = error;
    done = done && fsync(handle) == 0;
  }
  int error = errno;
  // Closing also gives up the lock. A close error counts only if all went well before, so that the
  // first failure is the one reported.
  if (close(handle) != 0 && done) {
    error = errno;
    done = false;
  }
  if (done && created && !syncFolderOf(path)) {
    error = errno;
    done = false;
  }
  return done ? nullptr : std::strerror(error);
}

}  // namespace

// Keeps the hash for both records; it has to run before programming for the "reserved" record to
// carry it.
void RunLog::fileOpened(SystemFile& file) { configSha256 = fileSha256(file); }

// Returns 0 only when the "reserved" record is on disk. The message says that nothing was
// programmed, which holds only if the caller stops on a nonzero result.
int RunLog::programming(const RunRecord& record) {
  const char* reason = appendRecord(path, commonFields(*this, record, "reserved"));
  if (reason == nullptr) return 0;
  diagnosticPrintf("%s: the run log %s cannot be written: %s; nothing was programmed%s\n",
                   program.c_str(), path.c_str(), reason,
                   record.nextNodeIdWritten ? " and the reserved NodeID is given back" : "");
  return exitIoError;
}

// Reads in chunks, so the file's size does not matter. A short read just moves the offset on, and
// only a count of 0 ends the file; a read error yields no hash instead of one over the part read.
std::string fileSha256(SystemFile& file) {
  Sha256 hash;
  std::string chunk(readChunk, '\0');
  int64_t offset = 0;
  for (;;) {
    long count = systemReadFile(file, offset, chunk.data(), chunk.size());
    if (count < 0) return "";
    if (count == 0) break;
    sha256Add(hash, chunk.data(), static_cast<std::size_t>(count));
    offset += count;
  }
  return sha256Hex(hash);
}

void startRunLog(RunLog& log, const Request& request, const char* program,
                 RunSettings& settings) {
  if (request.logPath == nullptr) return;
  log.path = request.logPath;
  log.program = program;
  clock_gettime(CLOCK_MONOTONIC, &log.start);
  char host[HOST_NAME_MAX + 1] = {};
  // gethostname need not end a name it had to cut, so the last byte is held back and stays zero.
  if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  log.host = host;
  log.station = request.station != nullptr ? request.station : log.host;
  log.runId = randomRunId();
  char folder[PATH_MAX];
  // Joined with the working directory, so the record tells apart configurations of the same name
  // in different folders; the bare name remains if the directory cannot be had.
  log.configPath = getcwd(folder, sizeof folder) != nullptr
                       ? std::string(folder) + "/" + configFileName
                       : std::string(configFileName);
  settings.observer = &log;
  copyDiagnosticsTo(&log.diagnostics);
}

void finishRunLog(RunLog& log, const RunRecord& record, int status) {
  if (log.path.empty()) return;
  // Ends the copying before the record is built, so the message about a failed write further down
  // is not added to the collected diagnostics.
  copyDiagnosticsTo(nullptr);
  Json json = commonFields(log, record, "result");
  json["status"] = status;
  addFinalMessage(json, record.code, record.lineNumber);
  if (record.chipWordsKnown) {
    uint8_t bytes[cardImageSize];
    cardWordsToBytes(record.chipWords, bytes);
    json["eeprom_sha256"] = sha256Hex(bytes, sizeof bytes);
  } else {
    json["eeprom_sha256"] = nullptr;
  }
  json["warnings"] = lineList(log.diagnostics);
  json["duration_ms"] = millisecondsSince(log.start);
  // A failure here is only reported; the function returns nothing, so the run's status stays as
  // the caller had it.
  const char* reason = appendRecord(log.path, json);
  if (reason != nullptr) {
    diagnosticPrintf("%s: the result of this run could not be written to the run log %s: %s\n",
                     log.program.c_str(), log.path.c_str(), reason);
  }
}
