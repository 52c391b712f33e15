// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/run_log.h"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "base/hex_digit.h"
#include "host/card_file.h"
#include "base/console.h"
#include "base/exit_status.h"
#include "base/messages.h"
#include "posix/diagnostic_copy.h"
#include "host/record_text.h"
#include "host/run_log_index.h"
#include "host/sha256.h"
#include "logs/log_record.h"

namespace {

using Json = RecordJson;

constexpr int runIdBytes = 16;
constexpr std::size_t lockHolderTextSize = 128;  // "process 1234 (prog9346-sim)"
constexpr unsigned logLockWaitSeconds = 60;  // another station holds the log at most this long
constexpr std::size_t readChunk = 64 * 1024;
constexpr long nsPerMs = 1000 * 1000;

std::string hexOf(const uint8_t* bytes, std::size_t count) {
  std::string hex;
  for (std::size_t i = 0; i < count; ++i) {
    hex += hexDigitOf(bytes[i] >> 4u, false);
    hex += hexDigitOf(bytes[i] & 0x0Fu, false);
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
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                now.tv_nsec / nsPerMs);
  return text;
}

long millisecondsSince(const timespec& start) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / nsPerMs;
}

std::string randomRunId() {
  uint8_t bytes[runIdBytes] = {};
  std::size_t got = 0;
  while (got < sizeof bytes) {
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
    case NodeIdSource::ledger: return "ledger";
    case NodeIdSource::lease: return "lease";
    case NodeIdSource::file: break;
  }
  return "file";
}

// The fields both records carry.
Json commonFields(const RunLog& log, const RunRecord& record, const char* kind) {
  Json json;
  json["record"] = kind;
  json["schema"] = logSchema;
  json["time"] = utcNow();
  json["host"] = log.host;
  json["station"] = log.station;
  json["program"] = log.program;
  json["version"] = programVersion;
  json["run"] = log.runId;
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
  json["retired_nodeid"] = addressOrNull(record.nodeIdRetired, record.nodeId);
  json["addresses_left"] = record.blockGiven ? Json(record.addressesLeft) : Json(nullptr);
  if (!log.ledgerServer.empty()) {
    json["ledger"] = {{"server", log.ledgerServer}, {"block", log.ledgerBlock}};
    if (log.leaseId != 0) {
      json["ledger"]["lease"] = log.leaseId;
      json["ledger"]["offline"] = log.leaseOffline;
    }
  }
  return json;
}

// How an append to the log ended.
enum class Appended {
  whole,   // the record is in the log and on disk
  none,    // nothing of it is in the log: it never got there, or was cut away whole
  partly,  // some or all of it may be in the log: `left` says what
  given,   // not written: the log already gives the record's address out (`given`)
};

struct AppendOutcome {
  Appended appended = Appended::whole;
  bool refused = false;     // the log's name changed since the run began
  bool unreadable = false;  // none: the address could not be looked up in the log
  std::string reason;       // the system's, for none and partly
  const char* left = "";
  LedgerRecord given;       // for given: the earlier run's record of the address
  std::string indexWarning;  // whole: the index beside the log could not take the record
};

AppendOutcome failedAppend(Appended appended, const char* left = "") {
  AppendOutcome outcome;
  outcome.appended = appended;
  outcome.reason = systemErrorText();
  outcome.left = left;
  return outcome;
}

// Whether the record names an address the log's index keeps: a reservation, a retired
// address.
bool countsInIndex(const Json& record) {
  return record["record"] == "reserved" || !record["retired_nodeid"].is_null();
}

// After a failed write or sync: the log cut back to its length before the record, and
// that put on disk. True when nothing of the record is left.
bool cutBack(SystemFile& file, int64_t end) {
  return systemTruncateFile(file, end) && systemSyncFile(file);
}

// Appends one record, whole, under the log's lock, and puts it on disk. A log whose last
// line has no newline (a power cut, another writer) gets one first, so that the record
// stands on a line of its own. With `unlessGiven`, the address is looked up in the log
// first, under the same lock, from where the run's first look-up left it (`since`), and
// the record is not written when another run reserved or retired it: no other station
// can append between that look-up and this record.
AppendOutcome appendRecord(const std::string& path, const Json& record,
                           const StationAddress* unlessGiven = nullptr,
                           const LedgerPosition* since = nullptr,
                           unsigned indexLockWaitSeconds = defaultIndexLockWaitSeconds) {
  std::string line = recordLine(record);
  SystemFile file;
  bool created = false;
  OutputResult opened = systemOpenOutput(file, path.c_str(), OutputMode::append, created);
  if (opened != OutputResult::done) {
    AppendOutcome outcome = failedAppend(Appended::none);
    outcome.refused = opened == OutputResult::refused;
    return outcome;
  }
  LockWait wait;
  wait.timeoutSeconds = logLockWaitSeconds;
  FileLockResult locked = systemLockFile(file, wait);
  if (locked != FileLockResult::locked) {
    AppendOutcome outcome = failedAppend(Appended::none);
    char holder[lockHolderTextSize];
    if (locked == FileLockResult::timedOut) {
      outcome.reason = std::strerror(ETIMEDOUT);
      if (systemFindLockHolder(file, holder, sizeof holder)) {
        outcome.reason += std::string(" (held by ") + holder + ")";
      }
    }
    systemCloseFile(file);
    return outcome;
  }
  if (unlessGiven != nullptr) {
    std::string problem;
    AppendOutcome outcome;
    if (lookUpAddressSince(file, path, *unlessGiven, *since, outcome.given, problem,
                           indexLockWaitSeconds) == LedgerLookup::failed) {
      outcome.appended = Appended::none;
      outcome.unreadable = true;
      outcome.reason = problem;
    } else if (outcome.given.found) {
      outcome.appended = Appended::given;
    }
    if (outcome.appended != Appended::whole) {
      systemCloseFile(file);
      return outcome;
    }
  }
  int64_t end = systemFileSize(file);
  char last = '\n';
  if (end < 0 || (end > 0 && systemReadFile(file, end - 1, &last, 1) != 1)) {
    AppendOutcome outcome = failedAppend(Appended::none);
    systemCloseFile(file);
    return outcome;
  }
  if (last != '\n') line.insert(0, 1, '\n');
  AppendOutcome outcome;
  if (!systemWriteFile(file, end, line.data(), line.size())) {
    outcome = failedAppend(Appended::partly, "part of the record may be left at the log's end");
  } else if (!systemSyncFile(file)) {
    outcome = failedAppend(Appended::partly, "the record is in the log, perhaps not on disk");
  }
  if (outcome.appended == Appended::whole && countsInIndex(record)) {
    indexAppendedRecord(file, path, indexLockWaitSeconds, outcome.indexWarning);
  }
  if (outcome.appended == Appended::partly && cutBack(file, end)) {
    outcome.appended = Appended::none;
    outcome.left = "";  // cut away whole: nothing of it is left
  }
  if (!systemCloseFile(file) && outcome.appended == Appended::whole) {
    outcome = failedAppend(Appended::partly, "the record is in the log, but its close failed");
  }
  if (outcome.appended == Appended::whole && created && !systemSyncOutputFolder(path.c_str())) {
    outcome = failedAppend(Appended::partly, "the record is in the new log, whose name may not "
                                             "be on disk yet");
  }
  return outcome;
}

}  // namespace

void RunLog::fileOpened(SystemFile& file) { configSha256 = fileSha256(file); }

int RunLog::lookUp(const StationAddress& nodeId, MessageCode& code, const char* outcome) {
  if (path.empty()) return 0;
  lookedUp = true;
  lookedUpNodeId = nodeId;
  return checkAddressInRunLog(path, program.c_str(), nodeId, code, lookedUpTo, lockWaitSeconds,
                              outcome);
}

int RunLog::programming(RunRecord& record, MessageCode& code) {
  code = MessageCode::none;
  if (path.empty()) return 0;  // the records go to the ledger alone
  AppendOutcome outcome = appendRecord(path, commonFields(*this, record, "reserved"),
                                       lookedUp ? &lookedUpNodeId : nullptr, &lookedUpTo,
                                       lockWaitSeconds);
  if (!outcome.indexWarning.empty()) {
    diagnosticPrintf("%s: warning: %s\n", program.c_str(), outcome.indexWarning.c_str());
  }
  if (outcome.appended == Appended::whole) return 0;
  const bool reserved = record.nextNodeIdWritten;
  if (outcome.appended == Appended::given) {
    // Another station, with its own copy of 6B51.cfg, logged the address first.
    sayAddressInRunLog(path, program.c_str(), lookedUpNodeId, outcome.given,
                       reserved ? "nothing was programmed and the reserved NodeID is given back"
                                : "nothing was programmed");
    code = MessageCode::nodeIdInRunLog;
    return 0;
  }
  if (outcome.appended == Appended::partly) {
    // A reader of the log may take the address as given: it is never handed out again.
    record.reservationLogged = true;
    diagnosticPrintf("%s: the run log %s cannot be written: %s; %s; nothing was programmed%s\n",
                     program.c_str(), path.c_str(), outcome.reason.c_str(), outcome.left,
                     reserved ? " and the reserved NodeID stays retired" : "");
    return exitIoError;
  }
  const char* givenBack = reserved ? " and the reserved NodeID is given back" : "";
  if (outcome.unreadable) {
    diagnosticPrintf("%s: the run log %s cannot be read to look the NodeID up: %s; nothing was "
                     "programmed%s\n", program.c_str(), path.c_str(), outcome.reason.c_str(),
                     givenBack);
    return exitIoError;
  }
  if (outcome.refused) {
    diagnosticPrintf("%s: refused: %s; nothing was programmed%s\n", program.c_str(),
                     outcome.reason.c_str(), givenBack);
    return exitUsage;
  }
  diagnosticPrintf("%s: the run log %s cannot be written: %s; nothing was programmed%s\n",
                   program.c_str(), path.c_str(), outcome.reason.c_str(), givenBack);
  return exitIoError;
}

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
  if (request.logPath == nullptr && request.ledger == nullptr) return;
  log.path = request.logPath != nullptr ? request.logPath : "";
  log.ledgerBlock = request.block != nullptr ? request.block : "";
  log.program = program;
  clock_gettime(CLOCK_MONOTONIC, &log.start);
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  log.host = host;
  log.station = request.station != nullptr ? request.station : log.host;
  log.runId = randomRunId();
  if (request.lockWaitSeconds >= 0) {
    log.lockWaitSeconds = static_cast<unsigned>(request.lockWaitSeconds);
  }
  char folder[PATH_MAX];
  log.configPath = getcwd(folder, sizeof folder) != nullptr
                       ? std::string(folder) + "/" + configFileName
                       : std::string(configFileName);
  settings.observer = &log;
  copyDiagnosticsTo(&log.diagnostics);
}

std::string ignoredLineWarning(const char* program, int64_t lineNumber) {
  return std::string(program) + ": warning: line " + std::to_string(lineNumber) +
         ": its command format is not recognized: the line is ignored\n";
}

void RunLog::lineIgnored(int64_t lineNumber) {
  diagnostics += ignoredLineWarning(program.c_str(), lineNumber);
}

std::string reservedRecordText(const RunLog& log, const RunRecord& record) {
  std::string line = recordLine(commonFields(log, record, "reserved"));
  line.pop_back();
  return line;
}

std::string finishRunLog(RunLog& log, const RunRecord& record, int status) {
  if (log.runId.empty()) return "";
  copyDiagnosticsTo(nullptr);
  Json json = commonFields(log, record, "result");
  json["status"] = status;
  addFinalMessage(json, record.code, record.lineNumber);
  if (record.chipWordsKnown) {
    uint8_t bytes[cardImageSize];
    cardImageOfWords(record.chipWords, bytes);
    json["eeprom_sha256"] = sha256Hex(bytes, sizeof bytes);
  } else {
    json["eeprom_sha256"] = nullptr;
  }
  json["warnings"] = lineList(log.diagnostics);
  json["duration_ms"] = millisecondsSince(log.start);
  if (!log.path.empty()) {
    AppendOutcome outcome = appendRecord(log.path, json, nullptr, nullptr, log.lockWaitSeconds);
    if (!outcome.indexWarning.empty()) {
      diagnosticPrintf("%s: warning: %s\n", log.program.c_str(), outcome.indexWarning.c_str());
    }
    if (outcome.appended != Appended::whole) {
      diagnosticPrintf("%s: the result of this run could not be written to the run log %s: "
                       "%s%s%s\n", log.program.c_str(), log.path.c_str(), outcome.reason.c_str(),
                       *outcome.left != '\0' ? "; " : "", outcome.left);
    }
  }
  std::string line = recordLine(json);
  line.pop_back();
  return line;
}
