// SPDX-License-Identifier: GPL-2.0-or-later
// Standard descriptors a program is started without.
#pragma once

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed. Called first thing in
// main, before anything else is opened: otherwise the next file the program opens (the
// configuration, the chip file) would get the free number and the console text would be
// written into it, or read from it.
void openMissingStandardStreams();
