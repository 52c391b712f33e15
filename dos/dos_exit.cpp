// SPDX-License-Identifier: GPL-2.0-or-later
#include "dos/dos_exit.h"

#include "dos/dos_registers.h"

namespace {
constexpr uint8_t terminateFunction = 0x4C;
}

void dosExit(int status) {
  DosRegisters registers;
  // AL holds one byte, so status 256 leaves as 0.
  registers.ax = withHighByte(terminateFunction, static_cast<uint8_t>(status & 0xFF));
  callInt21(&registers);
  // A [[noreturn]] function must not run off its end.
  for (;;) {
  }
}
