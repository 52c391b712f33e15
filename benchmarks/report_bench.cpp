// SPDX-License-Identifier: GPL-2.0-or-later
// prog9346-report-bench: the big line's log for the report's benchmark, and the
// reference count its figures are held against.
//
//   prog9346-report-bench generate RUNS FILE   a log of RUNS runs, two records each
//   prog9346-report-bench check FILE JSON      JSON (prog9346-report --json FILE) against
//                                              the reference count of FILE: "equal" or
//                                              the first figure that differs (status 1)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "logs/log_record.h"
#include "tests/support/log_reference.h"

namespace {

// Run i belongs to station i % 4, so the stations take turns line by line, and each counts through
// an address block of its own.
constexpr int stationCount = 4;
constexpr int64_t startMs = 1714953600000;  // 2024-05-06T00:00:00Z
// Must stay above the 1900 ms a run lasts: run 0 ends at 1900 and run 1 starts at 2500, which
// keeps the log's lines in time order.
constexpr int64_t runEveryMs = 2500;
// The three intervals pick the last run of each group, counted from 0: the first failure is run
// 96, the first bench run 10006, the first duplicate 333330.
constexpr int failEvery = 97;       // an EEPROM Error, the address retired
constexpr int benchEvery = 10007;   // a bench run reprogramming the card's own address
constexpr int duplicateEvery = 333331;  // a line run given an address again
// A power of two, because generate masks with blockSize - 1 to find the position within a block.
// The first block starts on a multiple of it, so station 1 starts at 0x001122100000.
constexpr uint64_t blockSize = 1 << 20;

// Steps a linear congruential generator, wrapping modulo 2^64, and takes the top four bits of each
// state as one digit (seed >> 60 is 0 to 15). The same seed gives the same text, so a log can be
// generated again byte for byte.
std::string hex(uint64_t seed, int digits) {
  static const char hexDigits[] = "0123456789abcdef";
  std::string text(static_cast<std::size_t>(digits), '0');
  for (int i = 0; i < digits; ++i) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    text[static_cast<std::size_t>(i)] = hexDigits[seed >> 60];
  }
  return text;
}

// A JSON string of text that needs no escape, built by appending (GCC 12 warns of a
// false overlap in "literal" + std::string&& under optimisation).
std::string jsonString(const std::string& text) {
  std::string quoted(1, '"');
  quoted += text;
  quoted += '"';
  return quoted;
}

// Keeps one counter per station, next, holding the address its next line run gets. The special
// runs are placed by run number alone, so the same RUNS gives the same file. Returns 1 when the
// file cannot be opened or its closing fails.
int generate(long runs, const char* path) {
  std::FILE* out = std::fopen(path, "wb");
  if (out == nullptr) {
    std::perror(path);
    return 1;
  }
  uint64_t next[stationCount];
  for (int s = 0; s < stationCount; ++s) next[s] = (0x001122000000u + static_cast<uint64_t>(s) * blockSize);
  for (long i = 0; i < runs; ++i) {
    int station = static_cast<int>(i % stationCount);
    std::string run = hex(static_cast<uint64_t>(i) * 2 + 1, 32);
    bool bench = i % benchEvery == benchEvery - 1;
    // A bench run takes precedence, so no run is both.
    bool failed = !bench && i % failEvery == failEvery - 1;
    // The counter has already moved past the last card, so next - 1 is the address given last.
    uint64_t address = bench ? next[station] - 1 : next[station];
    // Goes back five addresses and leaves the counter alone, so the station's following run
    // continues as if this one had not happened.
    if (i % duplicateEvery == duplicateEvery - 1) address = next[station] - 5;
    else if (!bench) ++next[station];
    LogAddress nodeId{address, true}, nextId{next[station], true};
    // Counted after the increment: run 0 takes 00:11:22:00:00:00, the counter is then at offset 1,
    // and 1048576 - 1 = 1048575 addresses are left.
    long long left = static_cast<long long>(blockSize - (next[station] & (blockSize - 1)));
    std::string quoted = jsonString(logAddressText(nodeId));
    std::string nextText = bench ? std::string("null") : jsonString(logAddressText(nextId));
    std::string retiredText = failed ? quoted : std::string("null");
    std::string eeprom = failed ? std::string("null") : jsonString(hex(static_cast<uint64_t>(i) + 7, 64));
    char common[1024];
    // Both records of a run share this text, so their run id and addresses agree. snprintf cuts it
    // at 1023 characters, so longer fields need a larger buffer.
    std::snprintf(common, sizeof common,
                  "\"host\":\"line-pc%d\",\"station\":\"st%d\",\"program\":\"prog9346\",\"version\":\"1.0.0\","
                  "\"run\":\"%s\",\"config\":{\"path\":\"/srv/line/st%d/6B51.cfg\",\"sha256\":\"%s\"},"
                  "\"card\":{\"slot\":\"0000:03:00.0\",\"vendor\":\"7e5a\",\"device\":\"6b51\"},"
                  "\"nodeid_source\":\"%s\",\"nodeid\":\"%s\",\"next_nodeid\":%s,\"retired_nodeid\":%s,"
                  "\"addresses_left\":%lld",
                  station, station, run.c_str(), station, hex(static_cast<uint64_t>(i), 64).c_str(),
                  bench ? "card" : "file", logAddressText(nodeId).c_str(), nextText.c_str(),
                  retiredText.c_str(), left);
    int64_t time = startMs + i * runEveryMs;
    std::fprintf(out, "{\"schema\":1,\"record\":\"reserved\",\"time\":\"%s\",%s}\n",
                 logTimeText(time).c_str(), common);
    // The 1900 added to the time and the 1900 in duration_ms are the same span and must change
    // together.
    std::fprintf(out,
                 "{\"schema\":1,\"record\":\"result\",\"time\":\"%s\",%s,\"status\":%d,\"message\":%s,"
                 "\"text\":%s,\"eeprom_sha256\":%s,\"warnings\":[%s],\"duration_ms\":%d}\n",
                 logTimeText(time + 1900).c_str(), common, failed ? 8 : 0, failed ? "8" : "null",
                 failed ? "\" EEPROM Error !\"" : "null",
                 eeprom.c_str(),
                 failed ? "\"prog9346: the card may carry its address: it is retired\"" : "", 1900);
  }
  return std::fclose(out) == 0 ? 0 : 1;
}

// The report's --json figures against the reference count of the log.
std::string difference(const ReferenceFigures& reference, const nlohmann::json& report) {
  if (report.value("runs", 0u) != reference.runs) return "runs";
  if (report.value("not_records", 0u) != reference.notRecords) return "not_records";
  if (report.value("torn_lines", 0u) != reference.tornLines) return "torn_lines";
  std::map<std::string, ReferenceStation> stations;
  // Keyed by name, so the order of the stations in the report does not matter.
  for (const nlohmann::json& s : report["stations"]) {
    ReferenceStation& station = stations[s["station"].get<std::string>()];
    station.programmed = s["programmed"];
    station.failed = s["failed"];
    station.retired = s["retired"];
    station.interrupted = s["interrupted"];
    // JSON object keys are strings, so the status "8" is turned back into the number 8.
    for (const auto& [status, count] : s["failures"].items()) {
      station.failures[std::stoll(status)] = count.get<uint64_t>();
    }
  }
  if (stations != reference.stations) return "stations";
  std::vector<std::string> retired = report["retired"], interrupted = report["interrupted"];
  // The report's lists may come in any order; the reference's are compared as they stand.
  std::sort(retired.begin(), retired.end());
  std::sort(interrupted.begin(), interrupted.end());
  if (retired != reference.retired) return "retired";
  if (interrupted != reference.interrupted) return "interrupted";
  std::map<std::string, std::vector<std::string>> duplicates;
  for (const nlohmann::json& d : report["duplicates"]) {
    std::vector<std::string> runs = d["runs"];
    std::sort(runs.begin(), runs.end());
    duplicates[d["nodeid"].get<std::string>()] = runs;
  }
  if (duplicates != reference.duplicates) return "duplicates";
  std::map<std::string, int64_t> left = report["addresses_left"];
  if (left != reference.addressesLeft) return "addresses_left";
  return "";
}

// Returns 0 when the figures agree, 1 when one differs and 2 when an input cannot be used, so a
// script can tell a wrong count from a missing file.
int check(const char* logPath, const char* jsonPath) {
  int handle = open(logPath, O_RDONLY);
  struct stat status {};
  if (handle < 0 || fstat(handle, &status) != 0) {
    std::perror(logPath);
    return 2;
  }
  std::size_t size = static_cast<std::size_t>(status.st_size);
  // mmap refuses a length of 0, so an empty log becomes a null pointer with size 0, which is a
  // valid empty view and differs from MAP_FAILED.
  void* bytes = size == 0 ? nullptr : mmap(nullptr, size, PROT_READ, MAP_PRIVATE, handle, 0);
  if (bytes == MAP_FAILED) {
    std::perror(logPath);
    return 2;
  }
  ReferenceFigures reference = referenceCount({std::string_view(static_cast<const char*>(bytes), size)});
  std::ifstream in(jsonPath);
  // With exceptions turned off, a parse failure gives a discarded value. A file that cannot be
  // opened reads as empty input and ends in the same message.
  nlohmann::json report = nlohmann::json::parse(in, nullptr, false);
  if (report.is_discarded()) {
    std::fprintf(stderr, "%s: not JSON\n", jsonPath);
    return 2;
  }
  std::string differs = difference(reference, report);
  std::printf("%s\n", differs.empty() ? "equal" : ("differs: " + differs).c_str());
  return differs.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "generate") return generate(std::atol(argv[2]), argv[3]);
  if (argc == 4 && std::string(argv[1]) == "check") return check(argv[2], argv[3]);
  std::fprintf(stderr, "usage: prog9346-report-bench generate RUNS FILE | check FILE JSON\n");
  return 64;
}
