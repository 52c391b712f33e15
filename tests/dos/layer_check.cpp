// SPDX-License-Identifier: GPL-2.0-or-later
// LAYERCHK.EXE: checks the DOS build's own layer under DOS (DOSBox in the tests): the
// start-up (static constructors, the command tail, the exit status), the 64-bit division
// helpers, operator new, the int 21h file and console calls of base/system_io.h and the
// BIOS calls of the DOS platform. It prints one line per check, "name: ok" or
// "name: FAIL", and ends with the number of failed checks as its status.
//
// Expects DATA.TXT in the current directory holding the 10 bytes 0123456789, and the
// arguments /one two. Leaves DATA.TXT holding 01AB456789 and SAVED.BIN holding "new".
#include <cstdint>
#include <cstring>

#include "base/system_io.h"
#include "dos/dos_platform.h"
#include "dos/dos_ticks.h"

extern "C" uint16_t dosPspSegment;   // dos/startup.cpp

namespace {

int failures = 0;

uint8_t farByte(uint16_t segment, uint16_t offset) {
  uint8_t value;
  asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%k2), %0"
               : "=q"(value)
               : "r"(segment), "r"(uint32_t{offset}));
  return value;
}

void print(const char* text) { systemWriteConsole(text, std::strlen(text)); }

void check(const char* name, bool passed) {
  print(name);
  print(passed ? ": ok\n" : ": FAIL\n");
  if (!passed) ++failures;
}

struct Constructed {
  Constructed() : value(0x1234) {}
  int value;
};
Constructed constructed;

// Values the optimizer cannot fold, so that the helpers are called.
volatile uint64_t bigDividend = 0xFEDCBA9876543210ull;
volatile uint64_t bigDivisor = 0x123456789ull;
volatile int64_t negativeDividend = -1000000000007ll;
volatile int64_t smallDivisor = 10;

bool sameBytes(const void* a, const char* b, std::size_t n) { return std::memcmp(a, b, n) == 0; }
bool sameText(const char* a, const char* b) {
  return std::strlen(a) == std::strlen(b) && sameBytes(a, b, std::strlen(b));
}

void checkFiles() {
  SystemFile file;
  check("open missing", systemOpenFile(file, "MISSING.CFG") == FileOpenResult::cannotOpen &&
                            sameText(systemErrorText(), "File not found"));
  check("open device", systemOpenFile(file, "CON") == FileOpenResult::notRegularFile &&
                           file.handle == -1);

  check("open file", systemOpenFile(file, "DATA.TXT") == FileOpenResult::opened);
  char bytes[16] = {};
  check("read at offset", systemReadFile(file, 4, bytes, 3) == 3 && sameBytes(bytes, "456", 3));
  check("read past end", systemReadFile(file, 8, bytes, 16) == 2 && sameBytes(bytes, "89", 2));
  check("read at end", systemReadFile(file, 10, bytes, 4) == 0);
  check("write at offset", systemWriteFile(file, 2, "AB", 2));
  check("write nothing", systemWriteFile(file, 5, "", 0));
  check("read written", systemReadFile(file, 0, bytes, 16) == 10 &&
                            sameBytes(bytes, "01AB456789", 10));
  check("commit", systemSyncFile(file));
  LockWait wait;
  wait.timeoutSeconds = 1;
  FileLockResult lock = systemLockFile(file, wait);
  // DOSBox has no SHARE: the lock is reported as not available, and the file is used.
  check("lock without SHARE", lock == FileLockResult::unsupported);
  check("close", systemCloseFile(file) && file.handle == -1);
  check("close closed", systemCloseFile(file));

  std::size_t length = 0;
  check("read small file", systemReadSmallFile("DATA.TXT", bytes, 4, length) && length == 4 &&
                               sameBytes(bytes, "01AB", 4));
  check("read small missing", !systemReadSmallFile("MISSING.BIN", bytes, 4, length));
  check("save new file", systemSaveFile("SAVED.BIN", "first", 5) == OutputResult::done &&
                             systemReadSmallFile("SAVED.BIN", bytes, 16, length) && length == 5 &&
                             sameBytes(bytes, "first", 5));
  check("save over file", systemSaveFile("SAVED.BIN", "new", 3) == OutputResult::done &&
                              systemReadSmallFile("SAVED.BIN", bytes, 16, length) && length == 3 &&
                              sameBytes(bytes, "new", 3));
}

void checkRuntime(int argc, char** argv) {
  check("static constructor", constructed.value == 0x1234);
  // The PSP begins with int 20h (CDh 20h); its segment was kept before DS changed.
  check("PSP segment", farByte(dosPspSegment, 0) == 0xCD && farByte(dosPspSegment, 1) == 0x20);
  check("arguments", argc == 3 && sameText(argv[1], "/one") &&
                         sameText(argv[2], "two") && argv[3] == nullptr);
  uint64_t n = bigDividend;
  uint64_t d = bigDivisor;
  check("unsigned 64-bit divide", n / d == 0xE0000000ull && n % d == 0x96543210ull);
  int64_t s = negativeDividend;
  int64_t t = smallDivisor;
  check("signed 64-bit divide", s / t == -100000000000ll && s % t == -7);
  unsigned char* first = new unsigned char[100];
  unsigned char* second = new unsigned char[100];
  check("new", first != nullptr && second != nullptr && second >= first + 100);
  delete[] second;
  delete[] first;
}

void checkBios() {
  DosPlatform platform;
  // DOSBox has no PCI BIOS.
  check("no PCI BIOS", platform.pciBiosPresent().carry);
  uint32_t start = platform.readTickCount();
  dosWaitNextTick();
  check("tick count", dosTicksSince(start) >= 1 && dosTicksSince(start) < 5);
}

}  // namespace

int main(int argc, char** argv) {
  print("line\nend\n");
  checkRuntime(argc, argv);
  checkFiles();
  checkBios();
  return failures;
}
