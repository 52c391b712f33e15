// SPDX-License-Identifier: GPL-2.0-or-later
// The run log's index of the addresses given before (host/run_log_index) over
// arbitrary log bytes: an address is found exactly when a whole line of the log is a
// record that reserved it ("reserved" with that "nodeid") or retired it
// ("retired_nodeid"), as a plain reading of the lines (each parsed into a JSON tree)
// says. Looked up three times: with the log's first part, after the rest is appended
// (the index extended), and after the index file is overwritten with bytes of the input
// (the index built again or the log read whole).
//
// Byte 0 cuts the log in two (its share, in 255ths); byte 1 picks the address: below
// 128 one of the addresses the log names (when it names any), else the next six bytes;
// byte 2 is the length of the index's garbage, which follows; the rest is the log.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/station_address.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/plain_log_fields.h"
#include "host/run_log_index.h"

namespace {

using Json = nlohmann::json;

std::string folder;
std::string logPath;

using plain_log::addressOf;
using plain_log::textOf;

// The addresses the whole lines of `bytes` reserved or retired, in the log's order.
std::vector<uint64_t> givenAddresses(std::string_view bytes) {
  std::vector<uint64_t> given;
  std::size_t start = 0;
  for (std::size_t end = bytes.find('\n'); end != std::string_view::npos;
       start = end + 1, end = bytes.find('\n', start)) {
    std::string_view line = bytes.substr(start, end - start);
    Json object = Json::parse(line.begin(), line.end(), nullptr, false);
    if (object.is_discarded() || !object.is_object()) continue;
    std::string kind = textOf(object, "record");
    if ((kind != "reserved" && kind != "result") || textOf(object, "run").empty()) continue;
    auto schema = object.find("schema");
    if (schema != object.end() && !(schema->is_number_integer() && *schema == 1)) continue;
    uint64_t address = 0;
    if (kind == "reserved" && addressOf(object, "nodeid", address)) given.push_back(address);
    if (addressOf(object, "retired_nodeid", address)) given.push_back(address);
  }
  return given;
}

bool contains(const std::vector<uint64_t>& given, uint64_t address) {
  for (uint64_t value : given) {
    if (value == address) return true;
  }
  return false;
}

void writeFile(const std::string& path, const std::string& bytes, std::ios::openmode mode) {
  std::ofstream out(path, std::ios::binary | mode);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void checkLookUp(const StationAddress& address, uint64_t value, const std::string& logBytes) {
  LedgerRecord record;
  std::string problem;
  std::string warning;
  if (lookUpAddress(logPath, address, record, problem, warning) != LedgerLookup::looked) {
    fuzzFailure("the log could not be looked in");
  }
  if (record.found != contains(givenAddresses(logBytes), value)) {
    fuzzFailure(record.found ? "an address found that the log never gave"
                             : "an address the log gave not found");
  }
}

void removeScratch() {
  unlink(logPath.c_str());
  unlink(runLogIndexPath(logPath).c_str());
  rmdir(folder.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/prog9346-fuzz-ledger-XXXXXX";
  if (mkdtemp(pattern) == nullptr) fuzzFailure("no scratch folder");
  folder = pattern;
  logPath = folder + "/line.log";
  std::atexit(removeScratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzInput in{data, size};
  unsigned cutShare = in.byte();
  unsigned choice = in.byte();
  std::string own = in.bytes(6);
  std::string garbage = in.bytes(in.byte());
  std::string log = in.rest();

  StationAddress address;
  std::vector<uint64_t> named = givenAddresses(log);
  if (choice < 128 && !named.empty()) {
    uint64_t value = named[choice % named.size()];
    for (int i = 0; i < stationAddressByteCount; ++i) {
      address.bytes[i] = static_cast<uint8_t>(value >> (8 * (stationAddressByteCount - 1 - i)));
    }
  } else {
    for (std::size_t i = 0; i < own.size(); ++i) address.bytes[i] = static_cast<uint8_t>(own[i]);
  }
  uint64_t value = 0;
  for (uint8_t byte : address.bytes) value = value << 8 | byte;

  unlink(runLogIndexPath(logPath).c_str());
  std::size_t cut = log.size() * cutShare / 255;
  writeFile(logPath, log.substr(0, cut), std::ios::trunc);
  checkLookUp(address, value, log.substr(0, cut));
  writeFile(logPath, log.substr(cut), std::ios::app);
  checkLookUp(address, value, log);
  writeFile(runLogIndexPath(logPath), garbage, std::ios::trunc);
  checkLookUp(address, value, log);
  return 0;
}
