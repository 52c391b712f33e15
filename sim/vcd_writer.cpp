#include "sim/vcd_writer.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "sim/output_file.h"

namespace {
const char* const wireNames[vcdWireCount] = {"cs", "sk", "di", "do"};
const char wireCodes[vcdWireCount] = {'c', 'k', 'i', 'o'};
constexpr uint64_t nsPerUs = 1000;
}  // namespace

bool openVcd(VcdWriter& vcd, const std::string& path, std::string& error) {
  if (path.empty()) return true;
  vcd.file = std::fopen(path.c_str(), "w");
  if (vcd.file == nullptr) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  vcd.path = path;
  std::fprintf(vcd.file, "$version prog9346-sim 1.0.0 $end\n$timescale 1 us $end\n");
  std::fprintf(vcd.file, "$scope module eeprom $end\n");
  for (unsigned w = 0; w < vcdWireCount; ++w) {
    std::fprintf(vcd.file, "$var wire 1 %c %s $end\n", wireCodes[w], wireNames[w]);
  }
  std::fprintf(vcd.file, "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n");
  for (unsigned w = 0; w < vcdWireCount; ++w) {
    std::fprintf(vcd.file, "%d%c\n", vcd.levels[w] ? 1 : 0, wireCodes[w]);
  }
  std::fprintf(vcd.file, "$end\n");
  return true;
}

void vcdChange(VcdWriter& vcd, VcdWire wire, bool level, uint64_t timeNs) {
  unsigned w = static_cast<unsigned>(wire);
  if (vcd.levels[w] == level) return;
  vcd.levels[w] = level;
  if (vcd.file == nullptr) return;
  uint64_t timeUs = timeNs / nsPerUs;
  if (timeUs > vcd.lastTimeUs) {
    std::fprintf(vcd.file, "#%" PRIu64 "\n", timeUs);
    vcd.lastTimeUs = timeUs;
  }
  std::fprintf(vcd.file, "%d%c\n", level ? 1 : 0, wireCodes[w]);
}

bool flushVcd(VcdWriter& vcd, std::string& error) {
  return vcd.file == nullptr || flushOutputFile(vcd.file, vcd.path, error);
}

bool closeVcd(VcdWriter& vcd, uint64_t endNs, std::string& error) {
  if (vcd.file == nullptr) return true;
  uint64_t endUs = endNs / nsPerUs;
  if (endUs > vcd.lastTimeUs) std::fprintf(vcd.file, "#%" PRIu64 "\n", endUs);
  bool written = closeOutputFile(vcd.file, vcd.path, error);
  vcd.file = nullptr;
  return written;
}
