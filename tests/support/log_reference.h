// SPDX-License-Identifier: GPL-2.0-or-later
// A straightforward count of the line's figures from the bytes of its logs, to hold the
// report's tally against: every line parsed into a whole JSON tree, the runs kept in
// a map by their id in lower case, nothing clever. It follows the definitions of
// logs/line_tally.h without a filter. The tests, the fuzz targets and the benchmarks
// use it; compare with `referenceDifference`.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "logs/line_tally.h"
#include "logs/log_reading.h"
#include "logs/log_record.h"

// Reads a whole buffer as a log file, as the tests and the fuzz targets give one: its
// lines (logs/log_reading), then the bytes after the last line end, if they are not
// blank, counted as one torn last line.
inline LogLineCounts readLogBuffer(std::string_view bytes, const LogRecordVisitor& visit) {
  LogLineCounts counts;
  LogRecord scratch;
  std::size_t whole = readLogLines(bytes, scratch, visit, counts);
  std::string_view rest = bytes.substr(whole);
  if (rest.find_first_not_of(" \t\r\n") != std::string_view::npos) ++counts.tornLines;
  return counts;
}

// Counts a line's figures from raw log text in two passes and checks a tally's figures against
// them. The first pass folds the records of all the logs into one entry per run and keeps the
// newest addresses_left per config path; the second turns each entry into station counts, address
// lists and duplicates. Both sides end up in sorted maps and vectors, so the comparison does not
// depend on the order in which either found things. Stations are compared by the defaulted
// equality, which takes in each field of the struct.
struct ReferenceStation {
  uint64_t programmed = 0, failed = 0, retired = 0, interrupted = 0;
  std::map<int64_t, uint64_t> failures;
  bool operator==(const ReferenceStation&) const = default;
};

struct ReferenceFigures {
  uint64_t runs = 0, notRecords = 0, tornLines = 0;
  std::map<std::string, ReferenceStation> stations;
  std::vector<std::string> retired;        // addresses, sorted
  std::vector<std::string> interrupted;    // run ids in lower case, sorted
  std::map<std::string, std::vector<std::string>> duplicates;  // address: run ids, sorted
  std::map<std::string, int64_t> addressesLeft;                // config path: count
};

namespace logreference {

using Json = nlohmann::json;

inline bool blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

inline std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The address in lower case when the value is one ("00:11:22:33:44:55"), else empty.
inline std::string address(const Json& value) {
  if (!value.is_string()) return "";
  std::string text = lower(value.get<std::string>());
  if (text.size() != 17) return "";
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Six pairs of digits and five colons make 17 characters, with the colons at 2, 5, 8, 11 and
    // 14. The text is already in lower case, so A to F need no test.
    bool colon = i % 3 == 2;
    bool hex = (text[i] >= '0' && text[i] <= '9') || (text[i] >= 'a' && text[i] <= 'f');
    if (colon ? text[i] != ':' : !hex) return "";
  }
  return text;
}

// An integer of the record that fits 64 signed bits.
inline bool integer(const Json& record, const char* key, int64_t& value) {
  auto found = record.find(key);
  if (found == record.end()) return false;
  if (found->is_number_unsigned()) {
    // The parser stores non-negative integers as unsigned, so one above INT64_MAX is refused here
    // instead of turning negative in the cast.
    if (found->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return false;
    value = static_cast<int64_t>(found->get<uint64_t>());
    return true;
  }
  if (!found->is_number_integer()) return false;
  value = found->get<int64_t>();
  return true;
}

inline std::string text(const Json& record, const char* key) {
  auto found = record.find(key);
  return found != record.end() && found->is_string() ? found->get<std::string>() : "";
}

inline bool isRecord(const Json& value) {
  if (!value.is_object()) return false;
  std::string kind = text(value, "record");
  if (kind != "reserved" && kind != "result") return false;
  if (text(value, "run").empty()) return false;
  // A record without a schema is accepted; one that has it must hold the integer 1, so "1" and 1.0
  // are refused.
  if (!value.contains("schema")) return true;
  int64_t schema = 0;
  return integer(value, "schema", schema) && schema == 1;
}

// What the figures need of a run's records (kept small: a log may hold a million runs).
struct Run {
  std::string station;  // of the first record read
  std::string source;   // the first of "file", "nodeid", "card" its records give
  bool hasReserved = false, hasResult = false;
  std::string reservedNodeId, resultNodeId, retired;
  bool statusKnown = false;
  int64_t status = -1;
};

}  // namespace logreference

// The run map outlives each log, so a reservation in one log joins its result in another. The
// order of `logs` matters: for each run, the first record of each kind wins.
inline ReferenceFigures referenceCount(const std::vector<std::string_view>& logs) {
  using namespace logreference;
  ReferenceFigures figures;
  std::map<std::string, Run> runs;
  struct Latest {
    int64_t time;
    int64_t left;
  };
  std::map<std::string, Latest> latest;
  for (std::string_view log : logs) {
    std::size_t start = 0;
    for (;;) {
      std::size_t end = log.find('\n', start);
      if (end == std::string_view::npos) {
        // A tail without LF is never parsed, even if it is complete JSON. After a final LF the
        // tail is empty and counts as nothing.
        if (!blank(log.substr(start))) ++figures.tornLines;
        break;
      }
      std::string_view line = log.substr(start, end - start);
      start = end + 1;
      if (blank(line)) continue;
      Json record = Json::parse(line.begin(), line.end(), nullptr, false);
      if (record.is_discarded() || !isRecord(record)) {
        ++figures.notRecords;
        continue;
      }
      Run& run = runs[lower(text(record, "run"))];
      bool reserved = text(record, "record") == "reserved";
      // A repeated record is skipped whole, its addresses_left included.
      if (reserved ? run.hasReserved : run.hasResult) continue;  // read before
      if (!run.hasReserved && !run.hasResult) run.station = text(record, "station");
      (reserved ? run.hasReserved : run.hasResult) = true;
      std::string source = text(record, "nodeid_source");
      if (run.source.empty() && (source == "file" || source == "nodeid" || source == "card")) {
        run.source = source;
      }
      (reserved ? run.reservedNodeId : run.resultNodeId) = address(record.value("nodeid", Json()));
      if (!reserved) {
        run.retired = address(record.value("retired_nodeid", Json()));
        run.statusKnown = integer(record, "status", run.status);
      }
      int64_t left = 0;
      if (integer(record, "addresses_left", left)) {
        auto config = record.find("config");
        std::string path = config != record.end() && config->is_object() ? text(*config, "path") : "";
        int64_t time = unknownTime;
        if (!parseLogTime(text(record, "time"), time)) time = unknownTime;
        auto found = latest.find(path);
        // On equal times the record read later replaces the earlier one: 40 and then 39 at the
        // same time leave 39.
        if (found == latest.end() || time >= found->second.time) latest[path] = {time, left};
      }
    }
  }
  for (const auto& [path, entry] : latest) figures.addressesLeft[path] = entry.left;
  std::map<std::string, std::vector<std::string>> given;
  for (const auto& [id, run] : runs) {
    ++figures.runs;
    ReferenceStation& station = figures.stations[run.station];
    const std::string& source = run.source;
    std::string nodeId = !run.resultNodeId.empty() ? run.resultNodeId : run.reservedNodeId;
    const std::string& retired = run.retired;
    bool statusKnown = run.statusKnown;
    // The status is held to 32 bits, so 5000000000 is counted under 2147483647; an unknown one
    // becomes -1.
    int64_t status = std::clamp<int64_t>(statusKnown ? run.status : -1, INT32_MIN, INT32_MAX);
    bool programmed = statusKnown && (status == 0 || status == 255) && retired.empty();
    // A run without a result is interrupted and never failed, so a station's programmed, failed
    // and interrupted add up to its runs.
    if (!run.hasResult) {
      ++station.interrupted;
      figures.interrupted.push_back(id);
    } else if (programmed) {
      ++station.programmed;
    } else {
      ++station.failed;
      ++station.failures[statusKnown ? status : -1];
    }
    // Only a result sets a retired address, and such a run is not programmed, so it is counted in
    // failed as well as here.
    if (!retired.empty()) {
      ++station.retired;
      figures.retired.push_back(retired);
    }
    // The address that counts for duplicates is the retired one first, else the run's own if it
    // was programmed or interrupted. A failed run that retired nothing gives none.
    std::string gave = !retired.empty() ? retired : (programmed || !run.hasResult) ? nodeId : "";
    if (!gave.empty() && source != "nodeid" && source != "card") given[gave].push_back(id);
  }
  // The runs were walked in id order, so the ids are already sorted; a single id is no duplicate.
  for (auto& [nodeId, ids] : given) {
    if (ids.size() > 1) figures.duplicates[nodeId] = ids;
  }
  // Retired addresses were added in the order of their run ids, so they still need sorting by
  // their own text.
  std::sort(figures.retired.begin(), figures.retired.end());
  std::sort(figures.interrupted.begin(), figures.interrupted.end());
  return figures;
}

// Empty when the tally's figures are the reference's, else what differs first.
inline std::string referenceDifference(const ReferenceFigures& reference, const LineTally& tally,
                                       const LineFigures& figures, uint64_t notRecords,
                                       uint64_t tornLines) {
  if (figures.runs != reference.runs) return "runs";
  if (notRecords != reference.notRecords) return "not records";
  if (tornLines != reference.tornLines) return "torn lines";
  std::map<std::string, ReferenceStation> stations;
  for (const StationFigures& s : figures.stations) {
    // The values follow the field order of ReferenceStation; reordering its fields would silently
    // swap counts.
    stations[s.station] = {s.programmed, s.failed, s.retired, s.interrupted, s.failures};
  }
  if (stations != reference.stations) return "stations";
  std::vector<std::string> retired, interrupted;
  // The figures name runs by index into tally.runs; addresses and ids become text before sorting,
  // since index order need not be text order.
  for (uint32_t run : figures.retired) retired.push_back(logAddressText(runRetiredAddress(tally.runs[run])));
  for (uint32_t run : figures.interrupted) interrupted.push_back(logreference::lower(runIdText(tally, tally.runs[run])));
  std::sort(retired.begin(), retired.end());
  std::sort(interrupted.begin(), interrupted.end());
  if (retired != reference.retired) return "retired";
  if (interrupted != reference.interrupted) return "interrupted";
  std::map<std::string, std::vector<std::string>> duplicates;
  for (const DuplicateFigures& d : figures.duplicates) {
    std::vector<std::string>& ids = duplicates[logAddressText(d.nodeId)];
    for (uint32_t run : d.runs) ids.push_back(logreference::lower(runIdText(tally, tally.runs[run])));
    std::sort(ids.begin(), ids.end());
  }
  if (duplicates != reference.duplicates) return "duplicates";
  std::map<std::string, int64_t> left;
  for (const BlockFigures& b : figures.blocks) {
    // A block without a known count is left out, since the reference has an entry only for a path
    // that gave one.
    if (b.left.known) left[b.config] = b.left.addressesLeft;
  }
  if (left != reference.addressesLeft) return "addresses left";
  return "";
}
