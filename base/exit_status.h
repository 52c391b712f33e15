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
constexpr int exitCannotCreate = 73; // EX_CANTCREAT: an output that must not be replaced exists
constexpr int exitIoError = 74;      // EX_IOERR: an output that cannot be written
constexpr int exitNoPermission = 77; // EX_NOPERM: the system does not permit the access

// The simulated power failure ended the run (prog9346-sim and P9346SIM.EXE).
constexpr int exitPowerFail = 99;

// What each status of a programming run means, in one line: the line scripts' text
// (examples/utility_statuses.sh, where `$config` stands for 6B51.cfg), and the rows of the
// final messages' table in docs/statuses.md. A test holds both against this table.
struct StatusMeaning {
  int status;
  const char* meaning;
};

constexpr int statusNotAdvanced = 100;  // the line scripts': programmed, 6B51.cfg not advanced

constexpr StatusMeaning statusMeanings[] = {
    {0, "programmed"},
    {1, "No card found"},
    {2, "Can not open file '6B51.cfg' (missing, not writable, or locked by another run for the "
        "whole wait: see standard error)"},
    {3, "Duplicated Command"},
    {6, "'NodeID' command must be specified"},
    {8, "EEPROM Error (the address is retired with the card: reprogram it or scrap it)"},
    {9, "File operation error (6B51.cfg could not be written, or was replaced during the run: "
        "nothing programmed; see standard error)"},
    {10, "No setting is specified by user (nothing programmed)"},
    {11, "Available Parameter (not an option)"},
    {13, "NodeID contains 42 or 57"},
    {14, "ProductID contains 42 or 57"},
    {15, "PCI system is not found"},
    {16, "NodeID is a group or zero address, not a card's address (nothing programmed)"},
    {17, "NodeID line can not be advanced (nothing programmed): write it as NodeID = xx xx xx "
         "xx xx xx on a line of its own"},
    {18, "NodeID is past the end of the address block (LastNodeID): the block is used up "
         "(nothing programmed)"},
    {19, "NodeID is already in the run log: it was given to another card (nothing written or "
         "programmed; see standard error)"},
    {statusNotAdvanced, "programmed, but the NodeID line of 6B51.cfg was not advanced"},
    {exitCloseFailed, "card programmed, but closing 6B51.cfg failed: check its NodeID line"},
};
