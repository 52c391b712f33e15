// SPDX-License-Identifier: GPL-2.0-or-later
// What compiled C++ needs at run time besides the code itself: operator new and delete
// over a static arena, the handler of a pure virtual call, and the registration of static
// destructors. The DOS build allocates only once per run (the configuration file's
// window), so the arena is a bump allocator whose delete gives back the last block only.
#include <cstddef>
#include <cstdint>
#include <new>

#include "base/system_io.h"
#include "dos/dos_exit.h"

namespace {

constexpr size_t arenaSize = 8 * 1024;
constexpr size_t arenaAlignment = 4;
constexpr int statusOutOfMemory = 255;

alignas(arenaAlignment) unsigned char arena[arenaSize];
size_t arenaUsed = 0;
size_t lastBlockStart = 0;

[[noreturn]] void fail(const char* text, size_t length) {
  systemWriteDiagnostic(text, length);
  dosExit(statusOutOfMemory);
}

void* allocate(size_t size) {
  size_t rounded = (size + arenaAlignment - 1) & ~(arenaAlignment - 1);
  if (rounded < size || rounded > arenaSize - arenaUsed) {
    static const char text[] = "PROG9346: out of memory\n";
    fail(text, sizeof text - 1);
  }
  lastBlockStart = arenaUsed;
  arenaUsed += rounded;
  return &arena[lastBlockStart];
}

void release(void* block) {
  if (block == &arena[lastBlockStart] && block != nullptr && arenaUsed > lastBlockStart) {
    arenaUsed = lastBlockStart;
  }
}

}  // namespace

void* operator new(size_t size) { return allocate(size); }
void* operator new[](size_t size) { return allocate(size); }
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, size_t) noexcept { release(block); }
void operator delete[](void* block, size_t) noexcept { release(block); }

extern "C" {

void* __dso_handle = nullptr;

// Static destructors are not run: the program ends through int 21h AH=4Ch, and DOS
// closes whatever is still open.
int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }

void __cxa_pure_virtual() {
  static const char text[] = "PROG9346: pure virtual call\n";
  fail(text, sizeof text - 1);
}

}  // extern "C"
