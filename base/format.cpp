// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/format.h"

#include "base/hex_digit.h"

namespace {

// Collects the output, keeping what fits and counting all of it; with a writer, the
// buffer holds one piece at a time and goes to the writer whenever it is full.
struct Output {
  char* out;
  std::size_t size;
  std::size_t length;               // the whole text so far
  TextPieceWriter write = nullptr;  // null: keep what fits, cut the rest
  void* context = nullptr;
  std::size_t held = 0;             // with a writer: characters not yet written
};

// The length grows even for a character that is not stored, which is how a caller learns the size
// a cut text would have needed.
void put(Output& output, char c) {
  if (output.write != nullptr) {
    output.out[output.held++] = c;
    // Written out as soon as it is full, so there is room for one more character at the next call.
    if (output.held == output.size) {
      output.write(output.out, output.held, output.context);
      output.held = 0;
    }
  } else if (output.length + 1 < output.size) {
    output.out[output.length] = c;
  }
  ++output.length;
}

// The width is a minimum: a longer text is not cut, and a zero or negative width adds no padding.
void putPadded(Output& output, const char* text, int textLength, int width, char pad) {
  for (int i = textLength; i < width; ++i) put(output, pad);
  for (int i = 0; i < textLength; ++i) put(output, text[i]);
}

// The digits of `value` in `base`, most significant first, into `digits`; returns
// their count.
int toDigits(unsigned long long value, unsigned base, bool upper, char* digits) {
  char reversed[24];
  int count = 0;
  do {
    reversed[count++] = hexDigitOf(static_cast<unsigned>(value % base), upper);
    value /= base;
  } while (value != 0);
  for (int i = 0; i < count; ++i) digits[i] = reversed[count - 1 - i];
  return count;
}

// Arguments are taken strictly in the order of the format, and a '*' takes its int before the
// value it pads. A type that does not match its conversion upsets the arguments after it as well.
void formatInto(Output& output, const char* format, va_list arguments) {
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      put(output, *p);
      continue;
    }
    ++p;
    char pad = ' ';
    if (*p == '0') {
      pad = '0';
      ++p;
    }
    int width = 0;
    if (*p == '*') {
      width = va_arg(arguments, int);
      ++p;
    } else {
      while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
    }
    int longs = 0;  // l: long, ll: long long
    while (*p == 'l' && longs < 2) {
      ++longs;
      ++p;
    }
    // Signed digits start at the second place, which leaves the first one free for a minus sign.
    char digits[26];
    switch (*p) {
      case 'd':
      case 'i': {
        long long value = longs == 2   ? va_arg(arguments, long long)
                          : longs == 1 ? va_arg(arguments, long)
                                       : va_arg(arguments, int);
        // The negation is done in unsigned arithmetic because the most negative long long has no
        // positive counterpart: -9223372036854775808 gives the magnitude 9223372036854775808
        // without a signed overflow.
        unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                                 : static_cast<unsigned long long>(value);
        int count = toDigits(magnitude, 10, false, digits + 1);
        if (value < 0) {
          // For -42, "%05d" gives "-0042", the sign using one place of the width, while "%5d"
          // gives "  -42".
          if (pad == '0') {  // the sign stands before the zeros
            put(output, '-');
            putPadded(output, digits + 1, count, width - 1, pad);
          } else {
            digits[0] = '-';
            putPadded(output, digits, count + 1, width, pad);
          }
        } else {
          putPadded(output, digits + 1, count, width, pad);
        }
        break;
      }
      case 'u':
      case 'x':
      case 'X': {
        unsigned long long value = longs == 2   ? va_arg(arguments, unsigned long long)
                                   : longs == 1 ? va_arg(arguments, unsigned long)
                                                : va_arg(arguments, unsigned);
        unsigned base = *p == 'u' ? 10 : 16;
        int count = toDigits(value, base, *p == 'X', digits);
        putPadded(output, digits, count, width, pad);
        break;
      }
      case 's': {
        const char* text = va_arg(arguments, const char*);
        int length = 0;
        while (text[length] != '\0') ++length;
        // Strings and characters are padded with blanks even when the flag 0 is given.
        putPadded(output, text, length, width, ' ');
        break;
      }
      case 'c': {
        char c = static_cast<char>(va_arg(arguments, int));
        putPadded(output, &c, 1, width, ' ');
        break;
      }
      case '%':
        put(output, '%');
        break;
      default:  // not a conversion of this formatter: shown as written
        put(output, '%');
        // The format ended inside a conversion. Stepping back lets the loop's own increment land
        // on the terminating zero again, where it stops instead of running past the end.
        if (*p == '\0') --p;
        else put(output, *p);
        break;
    }
  }
}

}  // namespace

int formatTextV(char* out, std::size_t size, const char* format, va_list arguments) {
  Output output{out, size, 0};
  formatInto(output, format, arguments);
  if (output.size > 0) {
    // The zero follows the text if it fits and otherwise takes the last place: with size 5, a text
    // of 8 characters leaves 4 and the zero, and 8 is returned.
    output.out[output.length < output.size ? output.length : output.size - 1] = '\0';
  }
  return static_cast<int>(output.length);
}

int formatText(char* out, std::size_t size, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int length = formatTextV(out, size, format, arguments);
  va_end(arguments);
  return length;
}

int formatTextInPieces(char* piece, std::size_t size, TextPieceWriter write, void* context,
                       const char* format, va_list arguments) {
  Output output{piece, size, 0, write, context};
  // With a writer, put stores before it checks for a full buffer, so a buffer without any room
  // must not reach it.
  if (size == 0) return 0;
  formatInto(output, format, arguments);
  // Hands over the last, partly filled piece; a text that ended exactly on a full buffer has
  // already gone out and causes no empty write.
  if (output.held > 0) write(output.out, output.held, context);
  return static_cast<int>(output.length);
}

void formatHexBytes(const uint8_t* bytes, int count, char* out, std::size_t size) {
  if (size == 0) return;
  out[0] = '\0';
  std::size_t used = 0;
  // formatText returns the uncut length, so `used` can pass `size`; this test then ends the loop
  // before `size - used` could wrap around. With size 8, the third byte stores only its blank,
  // `used` becomes 9 and the loop stops.
  for (int i = 0; i < count && used + 1 < size; ++i) {
    used += static_cast<std::size_t>(
        formatText(out + used, size - used, " %02X", static_cast<unsigned>(bytes[i])));
  }
}
