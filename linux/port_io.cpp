// SPDX-License-Identifier: GPL-2.0-or-later
#include "linux/port_io.h"

#include <sys/io.h>

namespace {

// Wraps the C library's ioperm, inb and outb in functions whose signatures fit the pointers of
// PortIo.
int systemIoperm(unsigned long from, unsigned long count, int turnOn) {
  return ioperm(from, count, turnOn);
}

uint8_t systemReadByte(uint16_t port) { return inb(port); }

// outb takes the value before the port, hence the swapped arguments.
void systemWriteByte(uint16_t port, uint8_t value) { outb(value, port); }

}  // namespace

const PortIo systemPortIo = {systemIoperm, systemReadByte, systemWriteByte};
