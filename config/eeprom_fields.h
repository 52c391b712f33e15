// SPDX-License-Identifier: GPL-2.0-or-later
// The EEPROM's fields, in one table: where each lives (a mask of the option word, or
// image bytes), how wide it is, and the value words that name its settings. The
// configuration commands set the fields through it, and the decoded view of a card's
// 64 words (--read, --show, the simulator's --show) names them through it.
#pragma once

#include <cstddef>
#include <cstdint>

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

enum class FieldKind {
  choice,  // bits of the option word, named by value words
  flag,    // one bit of the option word: USED or NOTUSED
  bytes,   // image bytes shown one by one
  word,    // one image word shown as a 16-bit number
};

struct EepromField {
  const char* name;            // the configuration keyword
  FieldKind kind;
  uint16_t mask;               // choice, flag: the bits in the option word
  int firstByte;               // bytes, word: the first image byte
  int byteCount;               // bytes, word: the width in bytes
  const FieldChoice* choices;  // choice, flag: the value words, in the order they are tried
  int choiceCount;
};

// The fields in the order the decoded view shows them.
enum FieldIndex : int {
  fieldMedium,
  fieldBootROM,
  fieldPWRDN,
  fieldEARLY,
  fieldLEDS1_0,
  fieldFUDUP,
  fieldFCE,
  fieldNodeID,
  fieldProductID,
  fieldPauseType,
  fieldPauseID,
  fieldASID,
  fieldVID,
  fieldDID,
  fieldSVID,
  fieldSID,
  fieldCount
};

extern const EepromField eepromFields[fieldCount];

// The flag choices: "USED" (written whole) gives 1, "NOTUSED" gives 0.
constexpr int usedChoiceValue = 1;

// The value word that names the field's setting in the option word `optionWord`, or
// null for a field that is not a bit field (or a value no word names).
const char* fieldValueName(const EepromField& field, uint16_t optionWord);

// The 17 image words as a card holds them in its 64 words.
EepromImage imageOfChip(const uint16_t* chipWords);

// The decoded view of a card's 64 words: a header, the words eight to a row with the
// address in hexadecimal, the option word, then one line per field.
constexpr int viewRowWords = 8;
constexpr int viewLineCount = 1 + eepromWordCount / viewRowWords + 1 + fieldCount;
constexpr std::size_t viewLineSize = 64;

// Line `line` (0 to viewLineCount - 1) of the view, with its line end, into `out`.
void formatViewLine(const uint16_t* chipWords, int line, char* out, std::size_t size);

// The fields of EEPROM `address` whose bits `differingBits` touch, by name, separated by
// commas: "NodeID", "Medium, FCE"; "option" for option-word bits that no field owns,
// "unused" for an address that belongs to no image word.
void describeFieldsAt(int address, uint16_t differingBits, char* out, std::size_t size);
