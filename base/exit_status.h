// SPDX-License-Identifier: GPL-2.0-or-later
// Every exit status of the programs that is not the number of a final message (those
// are the message codes of base/messages.h). The long options of the Linux and
// simulator builds refuse with the statuses of sysexits; the simulated PC adds its own
// power failure.
#pragma once

// A programmed card whose 6B51.cfg could not be closed.
constexpr int exitCloseFailed = 255;

// The statuses of sysexits, by their meaning there.
constexpr int exitUsage = 64;        // EX_USAGE: a bad option or value
constexpr int exitDataError = 65;    // EX_DATAERR: input of the wrong form
constexpr int exitNoInput = 66;      // EX_NOINPUT: an input that cannot be read or set up
constexpr int exitUnavailable = 69;  // EX_UNAVAILABLE: a service the run needs is taken
constexpr int exitSoftware = 70;     // EX_SOFTWARE: an internal fault
constexpr int exitIoError = 74;      // EX_IOERR: an output that cannot be written
constexpr int exitNoPermission = 77; // EX_NOPERM: the system does not permit the access

// The simulated power failure ended the run (prog9346-sim and P9346SIM.EXE).
constexpr int exitPowerFail = 99;
