// SPDX-License-Identifier: GPL-2.0-or-later
// One line of the run log read back as a record (docs/log.md): the fields a reader of the
// log relies on, each known only when the line held it with the type the log writes.
// A line is a record when it is one JSON object whose "record" is "reserved" or "result"
// and whose "run" is a non-empty string; any other line that is not blank is not a
// record. A field of another type than the log writes (a number as "station", a list
// as "time") is taken as absent, never as an error. Needs nlohmann-json only (header-only),
// so that a statically linked program can use it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The schema of the records this reader knows; a record without "schema" is of schema 1.
constexpr int64_t logSchema = 1;

enum class LogRecordKind : uint8_t { reserved, result };

// Where the run took its address from: "file", "nodeid" (--nodeid), "card" (--keep-nodeid);
// unknown when the record does not say.
enum class LogAddressSource : uint8_t { unknown, file, nodeid, card };

// A station address as a 48-bit number, the first byte the highest. Two texts of one
// address that differ in letter case are the same value.
struct LogAddress {
  uint64_t value = 0;
  bool known = false;
};

inline bool operator==(const LogAddress& a, const LogAddress& b) {
  return a.known == b.known && (!a.known || a.value == b.value);
}

// The fields of one record. Strings are empty and flags false when the field was absent,
// null or of another type.
struct LogRecord {
  LogRecordKind kind = LogRecordKind::result;
  std::string run;           // the run id as written (compare with sameRunId)
  int64_t timeMs = 0;        // milliseconds since 1970-01-01T00:00:00Z
  bool timeKnown = false;
  std::string host;
  std::string station;
  std::string program;
  std::string version;
  std::string configPath;    // "config": {"path": ...}
  std::string cardSlot;      // "card": {"slot": ...}
  std::string ledgerBlock;   // "ledger": {"block": ...}: the ledger's block of the run
  LogAddressSource source = LogAddressSource::unknown;
  LogAddress nodeId;
  LogAddress nextNodeId;
  LogAddress retiredNodeId;
  int64_t addressesLeft = 0;
  bool addressesLeftKnown = false;
  // The result record's own fields.
  int64_t status = 0;
  bool statusKnown = false;
  int64_t message = 0;       // the final message's number
  bool messageKnown = false;
  std::string text;          // the final message's text
  bool eepromKnown = false;  // "eeprom_sha256" is a string: all 64 words were read back
  int64_t warnings = 0;      // the elements of "warnings"
  int64_t durationMs = 0;
  bool durationKnown = false;
  // "ledger": {"offline": true}: a run that took its address from a lease without
  // reaching the ledger (its records were in its log only when it ended).
  bool offline = false;
};

enum class LogLineKind : uint8_t {
  blank,      // nothing but white space: neither a record nor counted
  record,
  notRecord,  // not JSON, JSON that is no record, or a record of another schema
};

// Reads one line (its line end may be left on or off). `record` is filled only for a
// record; its strings keep their storage from one call to the next, so that a reader
// that passes the same record for every line allocates little.
LogLineKind parseLogLine(std::string_view line, LogRecord& record);

// As parseLogLine, but a record whatever its "schema" says (another number, a string,
// null): for the run log's look-up of the addresses it gave, where a reservation that a
// later version wrote, or one whose schema field was changed, still counts by its address.
LogLineKind parseLogLineOfAnySchema(std::string_view line, LogRecord& record);

// "00:11:22:33:44:55" in either letter case; not known for anything else.
LogAddress parseLogAddress(std::string_view text);

// The address as the log writes it: lower case, colons.
std::string logAddressText(LogAddress address);

// "2024-05-06T09:14:02.123Z" (any number of fraction digits or none, "Z" or an offset
// "+HH:MM") as milliseconds since 1970; false for any other text.
bool parseLogTime(std::string_view text, int64_t& timeMs);

// The time as the log writes it: UTC with milliseconds.
std::string logTimeText(int64_t timeMs);

// Run ids are hexadecimal: the same run in either letter case.
bool sameRunId(std::string_view a, std::string_view b);
