// SPDX-License-Identifier: GPL-2.0-or-later
// Text formatting of the utility's own: the printf conversions its texts use, with the
// same results, on every system the utility is built for (DOS has no C library here).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Formats `format` into `out` (at most size - 1 characters and a terminating zero) and
// returns the length the whole text has, which may be more than was stored.
//
// Conversions: %d and %i (int), %u, %x and %X (unsigned), %s, %c and %%, with the flag
// 0 and a field width (digits or *), and an l before d, u, x or X for a long, ll for a
// long long.
int formatTextV(char* out, std::size_t size, const char* format, va_list arguments);
int formatText(char* out, std::size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Where formatTextInPieces hands each piece of the text.
using TextPieceWriter = void (*)(const char* bytes, std::size_t count, void* context);

// Formats `format` through the buffer `piece` of `size` characters: each time it is
// full, and once at the end, what it holds goes to `write`, so that a text of any
// length comes out whole through a small buffer. Returns the length of the whole text.
int formatTextInPieces(char* piece, std::size_t size, TextPieceWriter write, void* context,
                       const char* format, va_list arguments);

// `count` bytes into `out` as " XX" each, a blank and two upper-case hexadecimal digits:
// the form in which the console shows a station address (at most size - 1 characters).
void formatHexBytes(const uint8_t* bytes, int count, char* out, std::size_t size);
