// SPDX-License-Identifier: GPL-2.0-or-later
// The configuration file's commands, in one table: each row is a keyword and the field
// it sets, where the field lives (a mask of the option word, or image bytes), how many
// values it takes, the value words that name its settings, and the final message of a
// 42h or 57h it refuses. The command loop reads the file through it, and the decoded
// view of a card's 64 words (--read, --show, the simulator's --show) names the fields
// through it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/messages.h"
#include "config/eeprom_image.h"

// A value word of the configuration file and how a token is compared with it: a token
// that begins with the literal matches, or, for an exact word, only the literal itself.
struct ValueWord {
  const char* literal;
  bool exact = false;
};

// A value word of a bit field and the field value it selects (for a one-bit flag:
// 1 sets the bit, 0 clears it).
struct FieldChoice {
  ValueWord word;
  uint16_t value;
};

// The kind of a command's value, which says how it is read and how the view shows it.
enum class FieldKind {
  choice,  // bits of the option word, named by value words
  flag,    // one bit of the option word: USED or NOTUSED
  bytes,   // image bytes, two hexadecimal digits each, shown one by one
  address, // six image bytes that hold an address (the station's, the pause frames'):
           // read and shown on the console as bytes, written as an address in records
  word,    // one image word given as two bytes, low half first, shown as a 16-bit number
  bound,   // six bytes the card does not hold: the last address of the line's block
};

// The rows in the table's order. A token selects the last row whose keyword it equals
// or begins (letter case aside), so where one keyword begins like another the order
// decides: "L" is LEDS1_0, not LastNodeID; "F" is FCE; "P" is PauseID; the empty token
// is SID. LastNodeID's keyword does not begin with NodeID, so the write-back never
// touches its line. The build fails where a row stands elsewhere than its index says,
// or where a new row changes what a shortened keyword in use selects.
enum FieldIndex : int {
  fieldMedium,
  fieldBootROM,
  fieldNodeID,
  fieldLastNodeID,
  fieldPWRDN,
  fieldEARLY,
  fieldProductID,
  fieldLEDS1_0,
  fieldFUDUP,
  fieldFCE,
  fieldPauseType,
  fieldPauseID,
  fieldASID,
  fieldVID,
  fieldDID,
  fieldSVID,
  fieldSID,
  fieldCount
};

constexpr int noField = -1;

struct EepromField {
  FieldIndex index;            // the row's place in the table
  const char* name;            // the configuration keyword
  FieldKind kind;
  uint16_t mask;               // choice, flag: the bits in the option word
  int firstByte;               // bytes, word: the first image byte
  int byteCount;               // bytes, word, bound: the number of values
  const FieldChoice* choices;  // choice, flag: the value words, in the order they are tried
  int choiceCount;
  // bytes: the final message of a value 42h or 57h, unless /I allows them; none: any
  // byte is taken.
  MessageCode refused42Or57;
  // flag: the flag that must already be set for USED to take effect, or noField.
  int onlyAfter;
};

extern const EepromField eepromFields[fieldCount];

// The last row of the field table whose keyword the token equals or begins (letter
// case aside), or noField.
int lookUpKeyword(const char* token);

// The fields the card holds: every row but LastNodeID's.
constexpr int viewFieldCount = fieldCount - 1;

// The flag choices: "USED" (written whole) gives 1, "NOTUSED" gives 0.
constexpr int usedChoiceValue = 1;

// The value word that names the field's setting in the option word `optionWord`, or
// null for a field that is not a bit field (or a value no word names).
const char* fieldValueName(const EepromField& field, uint16_t optionWord);

// Field `n` (0 to viewFieldCount - 1) of the view's field lines: the option word's
// fields first, then the image bytes', each in the table's order.
const EepromField& viewField(int n);

// The value of a field the card holds as the view shows it after the name, each part
// after a blank: the value word of a bit field (" 10BASET"; " ?" for bits no word
// names), two hexadecimal digits per byte (" 00 11 22 33 44 55"), four per word
// (" 7E5A"). At most size - 1 characters.
void formatViewValue(const EepromField& field, const EepromImage& image, char* out,
                     std::size_t size);

// The value alone as the records of a run (--json) write it: the view's without its
// first blank ("10BASET", "00 00 00 00 00 00 00 00", "7E5A"), but an address in the
// form of the run log, "00:11:22:33:44:55".
void formatRecordValue(const EepromField& field, const EepromImage& image, char* out,
                       std::size_t size);

// The decoded view of a card's 64 words: a header, the words eight to a row with the
// address in hexadecimal, the option word, then one line per field the card holds: the
// option word's fields, then the image bytes', each in the table's order.
constexpr int viewRowWords = 8;
constexpr int viewOptionWordLine = 1 + eepromWordCount / viewRowWords;
constexpr int viewLineCount = viewOptionWordLine + 1 + viewFieldCount;
constexpr std::size_t viewLineSize = 64;

// Line `line` (0 to viewLineCount - 1) of the view, with its line end, into `out`.
void formatViewLine(const uint16_t* chipWords, int line, char* out, std::size_t size);

// The fields of EEPROM `address` whose bits `differingBits` touch, by name, separated by
// commas: "NodeID", "Medium, FCE"; "option" for option-word bits that no field owns,
// "unused" for an address that belongs to no image word.
void describeFieldsAt(int address, uint16_t differingBits, char* out, std::size_t size);
