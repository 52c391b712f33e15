// SPDX-License-Identifier: GPL-2.0-or-later
// A card file of arbitrary bytes and length through --verify, --restore and --read on
// the simulated PC, in-process, through the host driver both programs run (the file
// read by host/card_file). Besides the sanitizers' checks:
// - a file of any length but 128 bytes is refused with status 65 and one line that
//   gives its length ("more than 128" past it), and the card keeps every word;
// - a file of 128 bytes: --verify answers 0 exactly when the card holds its words, each
//   low byte first; --restore answers 0 and leaves the card holding them; then
//   --verify answers 0, and --read saves the same 128 bytes.
// It runs in a folder without 6B51.cfg, which --restore would consult.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "base/card_image.h"
#include "base/exit_status.h"
#include "fuzz/fuzz_input.h"
#include "host/console_stream.h"
#include "posix/diagnostic_copy.h"
#include "host/host_driver.h"
#include "sim/simulated_pc.h"

namespace {

// The chip's self-timed cycle, short: the run polls the chip through it, and the
// protocol is not what this target is about.
constexpr uint64_t shortChipCycleNs = 20000;

std::string folder;  // a scratch folder of this process's own
std::string cardPath;
std::string readPath;

void writeWhole(const std::string& path, const uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The host program of this target: its platform is the simulated PC of the case.
class FuzzHost final : public HostProgram {
 public:
  explicit FuzzHost(SimulatedPc& pc) : pc_(pc) {}
  const char* logName() const override { return "prog9346"; }
  Platform* openPlatform(HostRun&, int&) override { return &pc_; }

 private:
  SimulatedPc& pc_;
};

// The command line `option` `path` on the PC, through the programs' host driver, with
// what it said on standard error.
int run(SimulatedPc& pc, const char* option, const std::string& path, std::string& said) {
  const char* arguments[] = {option, path.c_str()};
  FuzzHost host(pc);
  said.clear();
  copyDiagnosticsTo(&said);
  int status = runHostProgram(host, "prog9346", 2, arguments);
  copyDiagnosticsTo(nullptr);
  return status;
}

bool cardHolds(const SimulatedPc& pc, const uint8_t* bytes) {
  for (unsigned n = 0; n < eepromWordCount; ++n) {
    uint16_t word = static_cast<uint16_t>(bytes[2 * n] | bytes[2 * n + 1] << 8);
    if (pc.chipWord(n) != word) return false;
  }
  return true;
}

void checkRefusedLength(SimulatedPc& pc, std::size_t size) {
  uint16_t before[eepromWordCount];
  std::memcpy(before, pc.chipWords(), sizeof before);
  std::string length = size > cardImageSize ? "more than " + std::to_string(cardImageSize)
                                            : std::to_string(size);
  std::string expected = "prog9346: " + cardPath + " holds " + length + " bytes, not the " +
                         std::to_string(cardImageSize) + " of a card file\n";
  for (const char* option : {"--verify", "--restore"}) {
    std::string said;
    if (run(pc, option, cardPath, said) != exitDataError) fuzzFailure("a card file of another length taken");
    if (said != expected) fuzzFailure("the refusal of the length");
  }
  if (std::memcmp(before, pc.chipWords(), sizeof before) != 0) fuzzFailure("the card changed");
}

void checkImage(SimulatedPc& pc, const uint8_t* bytes) {
  std::string said;
  bool equal = cardHolds(pc, bytes);
  int status = run(pc, "--verify", cardPath, said);
  if ((status == 0) != equal) fuzzFailure("--verify judged the card wrongly");
  if (run(pc, "--restore", cardPath, said) != 0) fuzzFailure("--restore failed");
  if (!cardHolds(pc, bytes)) fuzzFailure("the card does not hold the restored words");
  if (run(pc, "--verify", cardPath, said) != 0) fuzzFailure("--verify after --restore");
  unlink(readPath.c_str());
  if (run(pc, "--read", readPath, said) != 0) fuzzFailure("--read failed");
  if (readWhole(readPath) != std::string(reinterpret_cast<const char*>(bytes), cardImageSize)) {
    fuzzFailure("--read saved other bytes than were restored");
  }
}

void removeScratch() {
  unlink(cardPath.c_str());
  unlink(readPath.c_str());
  rmdir(folder.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // --restore refuses an image whose address the 6B51.cfg of the current folder will
  // still hand out; this target's cases hold without one.
  if (access("6B51.cfg", F_OK) == 0) fuzzFailure("run from a folder without 6B51.cfg");
  char pattern[] = "/tmp/prog9346-fuzz-XXXXXX";
  if (mkdtemp(pattern) == nullptr) fuzzFailure("no scratch folder");
  folder = pattern;
  cardPath = folder + "/card.bin";
  readPath = folder + "/read.bin";
  std::atexit(removeScratch);
  setConsoleOutput(std::fopen("/dev/null", "w"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  writeWhole(cardPath, data, size);
  SimConfig config;
  config.chipCycleNs = shortChipCycleNs;
  SimulatedPc pc(config, nullptr);
  if (size == cardImageSize) {
    checkImage(pc, data);
  } else {
    checkRefusedLength(pc, size);
  }
  return 0;
}
