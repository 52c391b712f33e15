// SPDX-License-Identifier: GPL-2.0-or-later
// The machine's I/O port instructions, reached through three function pointers so that
// the code above them can run against a stand-in port space.
#pragma once

#include <cstdint>

// Same contract as ioperm(2): 0 on success, -1 with errno set on failure.
using IopermFunction = int (*)(unsigned long from, unsigned long count, int turnOn);

struct PortIo {
  IopermFunction ioperm;
  uint8_t (*readByte)(uint16_t port);
  void (*writeByte)(uint16_t port, uint8_t value);
};

// ioperm(2), inb and outb of this process.
extern const PortIo systemPortIo;
