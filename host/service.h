// SPDX-License-Identifier: GPL-2.0-or-later
// The service functions of the long options: reading, showing, verifying and restoring
// a card's 64 EEPROM words, the backup before a programming run, and the check of
// 6B51.cfg without a card.
#pragma once

#include <cstdint>

#include "app/request.h"
#include "app/run.h"
#include "hw/platform.h"

// The service functions that read the card, each run by its row of the option table
// (host/utility_options): the card found as a run finds it (the PCI BIOS check, /U, the
// search and the probe, with their console lines), then the function; what it found goes
// to `settings.serviceReport` where one is given. Each returns the exit status.
// --read: the 64 words saved in the request's file, then shown.
int runRead(const Request& request, Platform& platform, const RunSettings& settings);
// --show: the 64 words and their fields shown.
int runShow(const Request& request, Platform& platform, const RunSettings& settings);
// --verify: the words that differ from the request's file listed (8 when any does).
int runVerify(const Request& request, Platform& platform, const RunSettings& settings);
// --restore: the file's words written where the card differs, then verified.
int runRestore(const Request& request, Platform& platform, const RunSettings& settings);

// --check: 6B51.cfg read as a run would read it, without a card and without writing.
// Prints the notices and, for a file the run would refuse, its final message; for one
// it would program, the decoded image and the NodeID of this card and of the next;
// warnings on standard error. Returns the status the run would end with before it
// touched a card: 0 when it would program.
int runCheck(const Request& request, const RunSettings& settings);

// --backup, before the station address is reserved: all 64 words saved in the file
// `path`, which is never replaced when it holds other bytes, and the console says where.
// 0, or the status that ends the run (73 when `path` holds another card's words, 64
// when its name changed since the run began, 74 when the file cannot be written, 8 when
// the card's words cannot all be read).
int backUpCard(Platform& platform, uint16_t ioBase, const char* path, const char* program);
