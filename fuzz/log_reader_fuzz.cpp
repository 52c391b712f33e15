// SPDX-License-Identifier: GPL-2.0-or-later
// The readers of the run log (logs/) over arbitrary bytes: torn lines, long lines, deep
// JSON, invalid UTF-8. Besides the sanitizers' checks, every figure must equal a count
// made here the plain way: the bytes split at line ends, each whole line parsed into a
// JSON tree and judged by the rule of docs/log.md (an object whose "record" is
// "reserved" or "result", whose "run" is a non-empty string and whose "schema", when it
// has one, is 1), the runs grouped by their lower-cased id with the first record of
// each kind, and the line's figures counted from those runs.
// - readLogBuffer over the bytes: the records, the lines that are not records, the torn
//   last line, and the figures of the line (per station: programmed, failed, retired,
//   interrupted, bench; the runs; the addresses given by two line runs);
// - readLogAppended over a file of the same bytes, written in two parts with a read
//   after each: the same records, lines and figures, the torn line as at the end;
// - the report's quick reader (report/quick_line_parser) on each whole line: the same
//   kind of line, and for a record the same run, station, source, status and addresses.
// The first byte cuts the file in two (its share of the rest, in 255ths); only a first
// byte that is a multiple of 4 reads the file. A first
// byte FFh makes the rest a large log instead: its lines repeated past 512 KiB, read
// from a file on two threads.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/plain_log_fields.h"
#include "logs/line_tally.h"
#include "logs/log_reading.h"
#include "logs/log_record.h"
#include "report/quick_line_parser.h"
#include "tests/support/log_reference.h"

namespace {

using Json = nlohmann::json;

constexpr unsigned char largeLogByte = 0xFF;
// Large enough that a read on two threads parses it on both.
constexpr std::size_t largeLogSize = (512u << 10) + 1;
constexpr unsigned largeLogThreads = 2;

std::string logPath;

// What a record gives the figures, as the reference reads it.
struct PlainRecord {
  bool reserved = false;  // else a result
  std::string run;        // lower-cased
  std::string station;
  std::string source;
  bool statusKnown = false;
  int64_t status = 0;
  bool nodeIdKnown = false;
  uint64_t nodeId = 0;
  bool retiredKnown = false;
  uint64_t retired = 0;
};

struct PlainCounts {
  uint64_t records = 0;
  uint64_t notRecords = 0;
  bool torn = false;
  std::vector<PlainRecord> read;
};

bool blank(std::string_view line) {
  return line.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

using plain_log::addressOf;
using plain_log::textOf;

bool recordOf(std::string_view line, PlainRecord& record) {
  Json object = Json::parse(line.begin(), line.end(), nullptr, false);
  if (object.is_discarded() || !object.is_object()) return false;
  std::string kind = textOf(object, "record");
  std::string run = textOf(object, "run");
  if ((kind != "reserved" && kind != "result") || run.empty()) return false;
  auto schema = object.find("schema");
  if (schema != object.end() && !(schema->is_number_integer() && *schema == 1)) return false;
  record.reserved = kind == "reserved";
  for (char& c : run) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  record.run = run;
  record.station = textOf(object, "station");
  record.source = textOf(object, "nodeid_source");
  auto status = object.find("status");
  if (status != object.end() && status->is_number_integer() &&
      !(status->is_number_unsigned() && status->get<uint64_t>() > INT64_MAX)) {
    record.statusKnown = true;
    record.status = status->get<int64_t>();
  }
  record.nodeIdKnown = addressOf(object, "nodeid", record.nodeId);
  record.retiredKnown = addressOf(object, "retired_nodeid", record.retired);
  return true;
}

PlainCounts plainCount(std::string_view bytes) {
  PlainCounts counts;
  std::size_t start = 0;
  for (std::size_t end = bytes.find('\n'); end != std::string_view::npos;
       start = end + 1, end = bytes.find('\n', start)) {
    std::string_view line = bytes.substr(start, end - start);
    if (blank(line)) continue;
    PlainRecord record;
    if (recordOf(line, record)) {
      ++counts.records;
      counts.read.push_back(record);
    } else {
      ++counts.notRecords;
    }
  }
  counts.torn = !blank(bytes.substr(start));
  return counts;
}

struct PlainStation {
  uint64_t programmed = 0, failed = 0, retired = 0, interrupted = 0, bench = 0;
  bool operator==(const PlainStation&) const = default;
};

struct PlainFigures {
  std::map<std::string, PlainStation> stations;
  uint64_t runs = 0;
  std::map<uint64_t, uint64_t> duplicates;  // address -> line runs that gave it
  bool operator==(const PlainFigures&) const = default;
};

// The figures from the records in the order read, by the rules of logs/line_tally.h.
PlainFigures plainFigures(const std::vector<PlainRecord>& records) {
  struct Run {
    std::string station, source;
    const PlainRecord* reserved = nullptr;
    const PlainRecord* result = nullptr;
  };
  std::map<std::string, Run> runs;
  for (const PlainRecord& record : records) {
    bool added = runs.find(record.run) == runs.end();
    Run& run = runs[record.run];
    const PlainRecord*& slot = record.reserved ? run.reserved : run.result;
    if (slot != nullptr) continue;  // the same kind again: read twice
    slot = &record;
    if (added) run.station = record.station;
    if (run.source.empty() || (run.source != "file" && run.source != "nodeid" && run.source != "card")) {
      run.source = record.source;
    }
  }
  PlainFigures figures;
  figures.runs = runs.size();
  std::map<uint64_t, uint64_t> given;
  for (const auto& [id, run] : runs) {
    PlainStation& station = figures.stations[run.station];
    bool bench = run.source == "nodeid" || run.source == "card";
    bool retired = run.result != nullptr && run.result->retiredKnown;
    bool programmed = run.result != nullptr && run.result->statusKnown &&
                      (run.result->status == 0 || run.result->status == 255) && !retired;
    if (run.result == nullptr) {
      ++station.interrupted;
    } else if (programmed) {
      ++station.programmed;
      if (bench) ++station.bench;
    } else {
      ++station.failed;
    }
    if (retired) ++station.retired;
    bool nodeIdKnown = (run.result != nullptr && run.result->nodeIdKnown) ||
                       (run.reserved != nullptr && run.reserved->nodeIdKnown);
    uint64_t nodeId = run.result != nullptr && run.result->nodeIdKnown ? run.result->nodeId
                      : run.reserved != nullptr ? run.reserved->nodeId : 0;
    if (bench) continue;
    if (retired) {
      ++given[run.result->retired];
    } else if ((programmed || run.result == nullptr) && nodeIdKnown) {
      ++given[nodeId];
    }
  }
  for (const auto& [address, count] : given) {
    if (count > 1) figures.duplicates[address] = count;
  }
  return figures;
}

PlainFigures figuresOf(const LineTally& tally) {
  LineFigures line = lineFigures(tally);
  PlainFigures figures;
  figures.runs = line.runs;
  for (const StationFigures& station : line.stations) {
    figures.stations[station.station] = {station.programmed, station.failed, station.retired,
                                         station.interrupted, station.bench};
  }
  for (const DuplicateFigures& duplicate : line.duplicates) {
    figures.duplicates[duplicate.nodeId.value] = duplicate.runs.size();
  }
  return figures;
}

LogAddressSource sourceOf(const std::string& text) {
  return text == "file"     ? LogAddressSource::file
         : text == "nodeid" ? LogAddressSource::nodeid
         : text == "card"   ? LogAddressSource::card
                            : LogAddressSource::unknown;
}

// The report's quick reader, line by line: the same kind of line, and for a record the
// same fields the figures take.
void checkQuickReader(std::string_view bytes) {
  LogRecord record;
  std::size_t start = 0;
  for (std::size_t end = bytes.find('\n'); end != std::string_view::npos;
       start = end + 1, end = bytes.find('\n', start)) {
    std::string_view line = bytes.substr(start, end - start);
    LogLineKind kind = parseLogLineQuickly(line, record);
    PlainRecord plain;
    LogLineKind expected = blank(line)             ? LogLineKind::blank
                           : recordOf(line, plain) ? LogLineKind::record
                                                   : LogLineKind::notRecord;
    if (kind != expected) fuzzFailure("the quick reader took a line for another kind");
    if (kind != LogLineKind::record) continue;
    std::string run = record.run;
    for (char& c : run) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    bool same = (record.kind == LogRecordKind::reserved) == plain.reserved && run == plain.run &&
                record.station == plain.station && record.source == sourceOf(plain.source) &&
                record.statusKnown == plain.statusKnown &&
                (!plain.statusKnown || record.status == plain.status) &&
                record.nodeId == LogAddress{plain.nodeId, plain.nodeIdKnown} &&
                record.retiredNodeId == LogAddress{plain.retired, plain.retiredKnown};
    if (!same) fuzzFailure("the quick reader read a record's fields otherwise");
  }
}

void writeFile(const std::string& bytes, std::ios::openmode mode) {
  std::ofstream out(logPath, std::ios::binary | mode);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The log read from its file in parts, each part appended before a read.
void checkFile(const std::vector<std::string>& parts, unsigned threads, const PlainCounts& plain,
               const PlainFigures& expected) {
  LogCursor cursor;
  cursor.path = logPath;
  LogRecord scratch;
  LineTally tally;
  uint64_t visited = 0;
  for (std::size_t n = 0; n < parts.size(); ++n) {
    writeFile(parts[n], n == 0 ? std::ios::trunc : std::ios::app);
    LogReadResult result = readLogAppended(
        cursor, scratch, [&](const LogRecord& record) { ++visited; tallyRecord(tally, record); },
        threads);
    if (result != LogReadResult::appended) fuzzFailure("a log appended to not read on");
  }
  if (cursor.records != plain.records || visited != plain.records) fuzzFailure("the file's records");
  if (cursor.notRecords != plain.notRecords) fuzzFailure("the file's lines that are no records");
  if (cursor.tornLine != plain.torn) fuzzFailure("the file's torn last line");
  if (figuresOf(tally) != expected) fuzzFailure("the file's figures");
}

void removeLog() { unlink(logPath.c_str()); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/prog9346-fuzz-log-XXXXXX";
  int handle = mkstemp(pattern);
  if (handle < 0) fuzzFailure("no scratch file");
  close(handle);
  logPath = pattern;
  std::atexit(removeLog);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzInput in{data, size};
  unsigned char first = in.byte();
  std::string bytes = in.rest();
  if (first == largeLogByte && !bytes.empty()) {
    // Whole lines repeated: each copy counts its lines again, and its records are the
    // same records read again, which the figures count once.
    if (bytes.back() != '\n') bytes += '\n';
    PlainCounts once = plainCount(bytes);
    PlainFigures expected = plainFigures(once.read);
    std::string large;
    uint64_t copies = 0;
    for (; large.size() < largeLogSize; ++copies) large += bytes;
    PlainCounts plain{once.records * copies, once.notRecords * copies, false, {}};
    checkFile({large}, largeLogThreads, plain, expected);
    return 0;
  }

  PlainCounts plain = plainCount(bytes);
  PlainFigures expected = plainFigures(plain.read);

  LineTally tally;
  LogLineCounts counts = readLogBuffer(bytes, [&](const LogRecord& record) { tallyRecord(tally, record); });
  if (counts.records != plain.records) fuzzFailure("the records");
  if (counts.notRecords != plain.notRecords) fuzzFailure("the lines that are no records");
  if ((counts.tornLines != 0) != plain.torn || counts.tornLines > 1) fuzzFailure("the torn last line");
  if (figuresOf(tally) != expected) fuzzFailure("the figures");
  checkQuickReader(bytes);

  // A read of a file takes a buffer of a megabyte: one case in four reads one, so that
  // the fuzzer spends its time mostly on the lines.
  if (first % 4 != 0) return 0;
  std::size_t cut = bytes.size() * first / 255;
  checkFile({bytes.substr(0, cut), bytes.substr(cut)}, 1, plain, expected);
  return 0;
}
