// SPDX-License-Identifier: GPL-2.0-or-later
// After dos/start.S has set up the segments: the static constructors, the command line
// from the PSP's command tail, main, and the end of the program with main's status.
// Also the two traps of the null pointer: a call through a null function pointer
// (CS:0) and a write through a null data pointer (the zeros at DS:0).
#include "base/hex_digit.h"
#include "base/system_io.h"
#include "dos/dos_exit.h"

// Filled by dos/start.S before anything else runs.
extern "C" {
constexpr unsigned dosCommandTailSize = 128;   // PSP:80h to PSP:FFh
unsigned char dosCommandTail[dosCommandTailSize];
uint16_t dosPspSegment;
}

extern "C" void (*__init_array_start[])();
extern "C" void (*__init_array_end[])();

int main(int argc, char** argv);

namespace {

constexpr int maxArguments = 32;
constexpr char carriageReturn = '\r';
const char programName[] = "PROG9346";  // DOS gives no program name in the command tail
constexpr unsigned nullGuardSize = 16;   // dos/dos.ld: zeros at offset 0 of the data
constexpr int statusNullPointer = 255;

// The command tail's text, NUL-separated into the arguments.
char argumentText[dosCommandTailSize];
char* argumentPointers[maxArguments + 1];


// True when the zeros at offset 0 of the data segment are still zeros. Read through
// assembly: to the compiler, offset 0 is the null pointer and holds nothing.
bool nullGuardIntact() {
  uint32_t bits = 0;
  for (uint32_t offset = 0; offset < nullGuardSize; offset += 4) {
    uint32_t word;
    asm volatile("movl (%1), %0" : "=r"(word) : "r"(offset) : "memory");
    bits |= word;
  }
  return bits == 0;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Splits the command tail at blanks, as DOS programs take their arguments. The tail is
// a length byte and up to 127 characters ended by a CR.
int splitCommandTail() {
  int argc = 0;
  argumentPointers[argc++] = const_cast<char*>(programName);
  unsigned length = dosCommandTail[0];
  if (length > dosCommandTailSize - 1) length = dosCommandTailSize - 1;
  unsigned i = 0;
  for (; i < length; ++i) {
    char c = static_cast<char>(dosCommandTail[1 + i]);
    if (c == carriageReturn) break;
    argumentText[i] = c;
  }
  argumentText[i] = '\0';
  bool inArgument = false;
  for (unsigned k = 0; k < i; ++k) {
    if (isBlank(argumentText[k])) {
      argumentText[k] = '\0';
      inArgument = false;
    } else if (!inArgument && argc < maxArguments) {
      argumentPointers[argc++] = &argumentText[k];
      inArgument = true;
    }
  }
  argumentPointers[argc] = nullptr;
  return argc;
}

}  // namespace

extern "C" [[noreturn]] void dosStart() {
  for (void (**constructor)() = __init_array_start; constructor != __init_array_end; ++constructor) {
    (*constructor)();
  }
  int argc = splitCommandTail();
  int status = main(argc, argumentPointers);
  if (!nullGuardIntact()) {
    static const char text[] = "PROG9346: memory at the null pointer was written\n";
    systemWriteDiagnostic(text, sizeof text - 1);
  }
  dosExit(status);
}

// Reached from CS:0 (dos/start.S): a call through a null function pointer. The argument
// is the return address of that call.
extern "C" [[noreturn]] void dosNullCall(uint32_t returnAddress) {
  char text[] = "PROG9346: call through a null pointer before XXXXh\n";
  constexpr int firstDigit = 45;
  for (int i = 0; i < 4; ++i) {
    text[firstDigit + i] = hexDigitOf((returnAddress >> (12 - 4 * i)) & 0xF);
  }
  systemWriteDiagnostic(text, sizeof text - 1);
  dosExit(statusNullPointer);
}
