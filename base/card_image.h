// SPDX-License-Identifier: GPL-2.0-or-later
// A card's EEPROM as a file: its 64 words, word n at byte 2n (low half) and byte 2n+1
// (high half). The card files of --read, --backup, --verify and --restore and the
// simulator's chip file (on the host and on DOS) have this form.
#pragma once

constexpr unsigned cardImageSize = 128;
