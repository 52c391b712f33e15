// SPDX-License-Identifier: GPL-2.0-or-later
// The checks made before the first access to the card's ports, and the exit statuses
// of prog9346's own refusals. The utility's own exit statuses are 0-3, 6, 8-11, 13-15
// and 255; these are the ones of sysexits.h, apart from them:
//   64  EX_USAGE        several devices match and no slot names one of them (the
//                       run's refusal, in app/card_search)
//   69  EX_UNAVAILABLE  a kernel driver is bound to the card (the message names it and
//                       the unbind command)
//   70  EX_SOFTWARE     a port outside the card's ports was addressed, or no card had
//                       been found
//   74  EX_IOERR        the card's I/O decoding is off and could not be turned on
//   77  EX_NOPERM       port access is not permitted (ioperm failed: not root, no
//                       CAP_SYS_RAWIO)
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/exit_status.h"
#include "linux/port_io.h"

constexpr int exitDriverBound = exitUnavailable;
constexpr int exitPortOutsideCard = exitSoftware;
constexpr int exitIoDecodingOff = exitIoError;
constexpr int exitPortAccessNotPermitted = exitNoPermission;

// The card's ports: 32 from its I/O base, the whole I/O window of the controller; fewer
// when the card's own base address register 0 is smaller.
constexpr uint16_t cardPortCount = 32;
// Port 61h, read by the pause between accesses.
constexpr uint16_t delayPort = 0x61;

// Ends the process with `status` after printing `message` (one or more whole lines) on
// standard error; `context` is the one given with the hook. A hook given by a test may
// return; the caller then leaves the ports alone.
using RefusalHook = void (*)(int status, const char* message, void* context);
// Says something on standard error; one line, no line end.
using NoticeHook = void (*)(const char* text);

struct CardAccessRequest {
  const char* sysfsRoot;    // "/sys" on a running system
  const char* deviceName;   // the kernel's name of the card, such as "0000:03:00.0"
  uint16_t ioBase;
  uint16_t portCount;       // the card's ports from ioBase on
  IopermFunction ioperm;
  // Reads the card's PCI command register (configuration word 04h).
  uint16_t (*readCommandRegister)(void* context);
  void* context;
  NoticeHook notice;
};

// Makes the card's ports usable: no kernel driver may be bound to the card, ioperm must
// open the card's ports and port 61h, and the card must decode I/O accesses, which
// is turned on through the kernel's `enable` file of the card when it is off.
// Returns 0, or the exit status of the refusal with its text in `message`.
int prepareCardAccess(const CardAccessRequest& request, char* message, std::size_t size);

// The name of the kernel driver bound to the device (the last part of its sysfs
// `driver` link) in `driver`; false when none is bound.
bool boundDriver(const char* sysfsRoot, const char* deviceName, char* driver, std::size_t size);

// The pieces of prepareCardAccess, each returning 0 or its exit status and message.
int checkNoDriverBound(const char* sysfsRoot, const char* deviceName, char* message,
                       std::size_t size);
int requestPortAccess(IopermFunction ioperm, uint16_t ioBase, uint16_t portCount,
                      char* message, std::size_t size);

// The number of the card's ports: cardPortCount, or the size of its I/O base address
// register 0 when the kernel reports a smaller one (0: not known).
uint16_t cardPortsFor(uint64_t bar0Size);
int ensureIoDecoding(const CardAccessRequest& request, char* message, std::size_t size);
