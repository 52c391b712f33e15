// SPDX-License-Identifier: GPL-2.0-or-later
#include "config/eeprom_fields.h"

#include <cstring>

#include "base/format.h"
#include "base/messages.h"
#include "config/reader.h"

namespace {

// Maps configuration keywords to the parts of a card's EEPROM image they set, and turns that image
// back into readable text. One constant table drives both directions: a keyword lookup yields a
// row number, and the formatters read a row's kind to decide whether its value comes from masked
// option-word bits or from image bytes. Compile-time checks pin the row order, because the lookup,
// the view and the shortened keywords depend on it. The text helpers share one convention: each
// takes the length so far and returns the new one, so calls chain and long text is cut at the
// buffer's end.
constexpr ValueWord wordAuto = {"AUTO"};
constexpr ValueWord word10BaseT = {"10BASET"};
constexpr ValueWord word10Base2 = {"10BASE2"};
constexpr ValueWord word10Base5 = {"10BASE5"};
constexpr ValueWord wordDisable = {"DISABLE"};
constexpr ValueWord word8K = {"8K"};
constexpr ValueWord word16K = {"16K"};
constexpr ValueWord word32K = {"32K"};
constexpr ValueWord wordNotUsed = {"NOTUSED"};
constexpr ValueWord wordUsed = {"USED", true};
constexpr ValueWord wordColRxTx = {"COLRXTX"};
constexpr ValueWord wordLinkRxTx = {"LINKRXTX"};
constexpr ValueWord wordColCrsMcsb = {"COLCRSMCSB"};
constexpr ValueWord wordLinkCrsMcsb = {"LINKCRSMCSB"};

// Bits of the option word.
constexpr uint16_t bootRomMask = 0x0003;
constexpr uint16_t fceBit = 0x0020;
constexpr uint16_t mediumMask = 0x00C0;
constexpr uint16_t pwrdnBit = 0x0200;
constexpr uint16_t earlyBit = 0x0800;
constexpr uint16_t ledsMask = 0x3000;
constexpr uint16_t fudupBit = 0x4000;

// choiceField stores this count for the array it is given, and fieldValueName reads that many
// entries. A choice list of another length needs its own count in its row.
constexpr int fourChoices = 4;
constexpr int twoChoices = 2;
constexpr int wordBytes = 2;

// The order in which a token is tried against the words matters where one word begins
// another ("10BASE2" before "10BASE5" is immaterial, "16K" before "8K" is not).
constexpr FieldChoice mediumChoices[fourChoices] = {
    {wordAuto, 0x0000}, {word10BaseT, 0x0040}, {word10Base2, 0x00C0}, {word10Base5, 0x0080}};
// Choice values are already in their place in the option word, so they compare directly with the
// masked bits and must lie within the field's mask.
constexpr FieldChoice bootRomChoices[fourChoices] = {
    {wordDisable, 0x0000}, {word16K, 0x0002}, {word32K, 0x0003}, {word8K, 0x0001}};
constexpr FieldChoice ledsChoices[fourChoices] = {
    {wordColRxTx, 0x0000}, {wordLinkRxTx, 0x1000}, {wordColCrsMcsb, 0x2000},
    {wordLinkCrsMcsb, 0x3000}};
// Flags share this one array because its values are 1 and 0, not the flag's own bit.
// fieldValueName reduces the masked bit to 1 or 0 before it searches here.
constexpr FieldChoice usedChoices[twoChoices] = {{wordUsed, usedChoiceValue},
                                                 {wordNotUsed, 0}};

constexpr EepromField choiceField(FieldIndex index, const char* name, uint16_t mask,
                                  const FieldChoice* choices) {
  return EepromField{index, name, FieldKind::choice, mask, 0, 0, choices, fourChoices,
                     MessageCode::none, noField};
}
constexpr EepromField flagField(FieldIndex index, const char* name, uint16_t bit,
                                int onlyAfter = noField) {
  return EepromField{index, name, FieldKind::flag, bit, 0, 0, usedChoices, twoChoices,
                     MessageCode::none, onlyAfter};
}
constexpr EepromField bytesField(FieldIndex index, const char* name, int firstByte, int count,
                                 MessageCode refused42Or57 = MessageCode::none) {
  return EepromField{index, name, FieldKind::bytes, 0, firstByte, count, nullptr, 0, refused42Or57,
                     noField};
}
constexpr EepromField addressField(FieldIndex index, const char* name, int firstByte,
                                   MessageCode refused42Or57 = MessageCode::none) {
  return EepromField{index, name, FieldKind::address, 0, firstByte, stationAddressByteCount,
                     nullptr, 0, refused42Or57, noField};
}
// Takes an image word index and stores a byte offset, so that words and byte fields are located
// alike: PauseType's word 8 becomes byte 16. formatViewValue halves it again, which is exact
// because the offset is always even.
constexpr EepromField wordField(FieldIndex index, const char* name, int word) {
  return EepromField{index, name, FieldKind::word, 0, wordBytes * word, wordBytes, nullptr, 0,
                     MessageCode::none, noField};
}
// The first byte of 0 is only a filler, since a bound has no place in the image. Code that locates
// fields by their bytes must skip this kind, or the bound would seem to lie over the image's first
// words.
constexpr EepromField boundField(FieldIndex index, const char* name, int count) {
  return EepromField{index, name, FieldKind::bound, 0, 0, count, nullptr, 0, MessageCode::none,
                     noField};
}

constexpr int pauseTypeWord = 8;
constexpr int asidWord = 12;
constexpr int vidWord = 13;
constexpr int didWord = 14;
constexpr int svidWord = 15;
constexpr int sidWord = 16;

constexpr int labelWidth = 10;  // the view's field names are padded to this width
constexpr int headerLines = 1;
constexpr int rowLines = eepromWordCount / viewRowWords;
static_assert(viewOptionWordLine == headerLines + rowLines, "the option word follows the rows");

// Appends formatted text at `used` and returns the new length (kept below `size`).
std::size_t append(char* out, std::size_t size, std::size_t used, const char* format,
                   unsigned value) {
  // Besides stopping at a full buffer, this keeps the unsigned `size - used` below from wrapping
  // to a huge room.
  if (used >= size) return used;
  int length = formatText(out + used, size - used, format, value);
  std::size_t end = used + static_cast<std::size_t>(length < 0 ? 0 : length);
  // A returned length that does not fit is cut to the index of the last byte: with size 64, used
  // 60 and length 5, the end would be 65 and 63 is returned. The next append then still starts
  // inside the buffer.
  return end < size ? end : size - 1;
}

// Needs `used` below `size` on entry: the terminator is written even when no character fits. The
// public formatters return early on a size of 0 for this reason.
std::size_t appendText(char* out, std::size_t size, std::size_t used, const char* text) {
  while (*text != '\0' && used + 1 < size) out[used++] = *text++;
  out[used] = '\0';
  return used;
}

// "  NAME      " : two blanks, the name padded to labelWidth.
std::size_t appendLabel(char* out, std::size_t size, const char* name) {
  std::size_t used = appendText(out, size, 0, textViewIndent);
  used = appendText(out, size, used, name);
  // "Medium" gets four blanks here; a name of ten or more characters gets none. The value still
  // stands apart, because it brings its own leading blank.
  for (std::size_t n = std::strlen(name); n < labelWidth; ++n) used = appendText(out, size, used, " ");
  return used;
}

// "  NAME      VALUE": the label, then the value as the view shows it.
void formatField(const EepromField& field, const EepromImage& image, char* out,
                 std::size_t size) {
  std::size_t used = appendLabel(out, size, field.name);
  char value[viewLineSize];
  formatViewValue(field, image, value, sizeof value);
  used = appendText(out, size, used, value);
  appendText(out, size, used, textLineEnd);
}

// Tells which half of a row is meaningful: these kinds are located by `mask`, the others by
// `firstByte` and `byteCount`.
constexpr bool isOptionField(const EepromField& field) {
  return field.kind == FieldKind::choice || field.kind == FieldKind::flag;
}

// Finds the first and last word that the field's bytes touch, both included, so a field that
// starts or ends in the middle of a word still counts. PauseType, bytes 16 and 17, gives 8 for
// both.
bool fieldCoversWord(const EepromField& field, int word) {
  // Bit fields carry zeros for their bytes, so the range computed below would wrongly place them
  // in word 0.
  if (isOptionField(field)) return word == optionWordIndex;
  if (field.kind == FieldKind::bound) return false;
  int first = field.firstByte / wordBytes;
  int last = (field.firstByte + field.byteCount - 1) / wordBytes;
  return word >= first && word <= last;
}

}  // namespace

// Being constexpr lets the checks below run the real lookup while compiling, and the extern
// declaration in the header gives the array external linkage. Moving a row means moving its
// FieldIndex too, and may change what a shortened keyword selects.
constexpr EepromField eepromFields[fieldCount] = {
    choiceField(fieldMedium, "Medium", mediumMask, mediumChoices),
    choiceField(fieldBootROM, "BootROM", bootRomMask, bootRomChoices),
    addressField(fieldNodeID, "NodeID", nodeIdFirstByte, MessageCode::nodeId42Or57),
    // A bound, not an address a card gets: any six bytes, 42h and 57h too.
    boundField(fieldLastNodeID, "LastNodeID", nodeIdByteCount),
    flagField(fieldPWRDN, "PWRDN", pwrdnBit),
    flagField(fieldEARLY, "EARLY", earlyBit),
    bytesField(fieldProductID, "ProductID", productIdFirstByte, productIdByteCount,
               MessageCode::productId42Or57),
    choiceField(fieldLEDS1_0, "LEDS1_0", ledsMask, ledsChoices),
    flagField(fieldFUDUP, "FUDUP", fudupBit),
    // Flow control takes effect only while full duplex is already on.
    flagField(fieldFCE, "FCE", fceBit, fieldFUDUP),
    wordField(fieldPauseType, "PauseType", pauseTypeWord),
    addressField(fieldPauseID, "PauseID", pauseIdFirstByte),
    wordField(fieldASID, "ASID", asidWord),
    wordField(fieldVID, "VID", vidWord),
    wordField(fieldDID, "DID", didWord),
    wordField(fieldSVID, "SVID", svidWord),
    wordField(fieldSID, "SID", sidWord),
};

namespace {

// Compares only as many characters as the token has, so a token matches each keyword it begins,
// and goes on after a match so that the last one wins. "F" matches FUDUP at row 8 and then FCE at
// row 9, giving 9; "FU" matches only row 8.
constexpr int lastFieldSelectedBy(const char* token) {
  int found = noField;
  for (int row = 0; row < fieldCount; ++row) {
    if (equalFolded(token, eepromFields[row].name, textLength(token))) found = row;
  }
  return found;
}

// Each row stands at the place its FieldIndex names, so that the index of a command
// (the command loop's, the write-back's, the check's) is its row.
constexpr bool rowsStandAtTheirIndex() {
  for (int row = 0; row < fieldCount; ++row) {
    if (eepromFields[row].index != row) return false;
  }
  return true;
}
static_assert(rowsStandAtTheirIndex(), "the field table's rows follow FieldIndex");

// A keyword written whole selects its own row: no later row's keyword begins with it.
constexpr bool everyKeywordSelectsItsRow() {
  for (int row = 0; row < fieldCount; ++row) {
    // A row named "VIDEO" placed after VID would take the token "VID" and stop the build. Placed
    // before VID it would pass, as the later row wins.
    if (lastFieldSelectedBy(eepromFields[row].name) != row) return false;
  }
  return true;
}
static_assert(everyKeywordSelectsItsRow(), "a later keyword begins with an earlier one");

// What the shortened keywords of files in use select; a new row must leave each as it
// is, or those files would set another field.
struct Abbreviation {
  const char* token;
  int field;
};
// Each entry fixes the result of the last-match rule for one token. "L" begins both LastNodeID
// (row 3) and LEDS1_0 (row 7) and so gives row 7, while "La" begins only the former.
constexpr Abbreviation abbreviations[] = {
    {"", fieldSID},          {"M", fieldMedium},      {"B", fieldBootROM},
    {"N", fieldNodeID},      {"L", fieldLEDS1_0},     {"La", fieldLastNodeID},
    {"PW", fieldPWRDN},      {"E", fieldEARLY},       {"Pr", fieldProductID},
    {"F", fieldFCE},         {"FU", fieldFUDUP},      {"P", fieldPauseID},
    {"PauseT", fieldPauseType}, {"A", fieldASID},     {"V", fieldVID},
    {"D", fieldDID},         {"S", fieldSID},         {"SV", fieldSVID},
};
constexpr bool abbreviationsKeepTheirFields() {
  for (const Abbreviation& a : abbreviations) {
    if (lastFieldSelectedBy(a.token) != a.field) return false;
  }
  return true;
}
static_assert(abbreviationsKeepTheirFields(), "a shortened keyword selects another row");

// Counts the rows viewField can return, now 16 of the 17. A second bound row would make the view's
// line count too high, and the check below would fail.
constexpr int heldFieldCount() {
  int count = 0;
  for (const EepromField& field : eepromFields) count += field.kind == FieldKind::bound ? 0 : 1;
  return count;
}
static_assert(heldFieldCount() == viewFieldCount, "every field but the bound has a view line");

}  // namespace

// The result is a row index only when it is not noField, which is -1, so callers must test for
// that before indexing the table.
int lookUpKeyword(const char* token) { return lastFieldSelectedBy(token); }

// Walks the table twice, first for the option word's fields and then for the rest, counting `n`
// down over the rows that qualify. Seven rows are bit fields, so 0 to 6 run from Medium to FCE, 7
// is NodeID and 15 is SID.
const EepromField& viewField(int n) {
  for (int pass = 0; pass < 2; ++pass) {
    bool optionFields = pass == 0;
    for (const EepromField& field : eepromFields) {
      if (field.kind == FieldKind::bound || isOptionField(field) != optionFields) continue;
      if (n-- == 0) return field;
    }
  }
  // A negative `n` ends here as well, since counting down never brings it to 0.
  return eepromFields[fieldSID];  // past the last: the last line's field
}

// Masks the option word and looks for the choice with the same value. For Medium, 0x4040 leaves
// 0x0040, which is "10BASET"; for FUDUP the same word leaves 0x4000, which becomes 1 and so
// "USED".
const char* fieldValueName(const EepromField& field, uint16_t optionWord) {
  uint16_t bits = static_cast<uint16_t>(optionWord & field.mask);
  uint16_t value = bits;
  if (field.kind == FieldKind::flag) {
    value = bits != 0 ? uint16_t{usedChoiceValue} : uint16_t{0};
  } else if (field.kind != FieldKind::choice) {
    return nullptr;
  }
  for (int i = 0; i < field.choiceCount; ++i) {
    if (field.choices[i].value == value) return field.choices[i].word.literal;
  }
  return nullptr;
}

void formatViewValue(const EepromField& field, const EepromImage& image, char* out,
                     std::size_t size) {
  if (size == 0) return;
  out[0] = '\0';
  std::size_t used = 0;
  switch (field.kind) {
    case FieldKind::choice:
    case FieldKind::flag: {
      const char* name = fieldValueName(field, image.words[optionWordIndex]);
      used = appendText(out, size, used, " ");
      // The word lists now name all four values of each two-bit mask, so the question mark matters
      // only if a list or mask changes. It also keeps a null pointer from appendText, which reads
      // its text without a test.
      appendText(out, size, used, name != nullptr ? name : "?");
      return;
    }
    case FieldKind::bytes:
    case FieldKind::address:
      for (int i = 0; i < field.byteCount; ++i) {
        used = append(out, size, used, textViewByte, imageByte(image, field.firstByte + i));
      }
      return;
    case FieldKind::word:
      append(out, size, used, textViewWord, image.words[field.firstByte / wordBytes]);
      return;
    case FieldKind::bound:  // the card holds no bound: it has no value to show
      return;
  }
}

void formatRecordValue(const EepromField& field, const EepromImage& image, char* out,
                       std::size_t size) {
  if (size == 0) return;
  // Only addresses differ from the view's form. Their rows come from addressField, so byteCount is
  // the station address length and the loop fills that many bytes.
  if (field.kind == FieldKind::address) {
    StationAddress address;
    for (int i = 0; i < field.byteCount; ++i) {
      address.bytes[i] = imageByte(image, field.firstByte + i);
    }
    formatRecordAddress(address, out, size);
    return;
  }
  char value[viewLineSize];
  formatViewValue(field, image, value, sizeof value);
  // Drops exactly one blank, the separator in front of the first part; blanks between later bytes
  // stay.
  appendText(out, size, 0, value[0] == ' ' ? value + 1 : value);
}

void formatViewLine(const uint16_t* chipWords, int line, char* out, std::size_t size) {
  if (size == 0) return;
  out[0] = '\0';
  if (line < 0 || line >= viewLineCount) return;
  if (line < headerLines) {
    appendText(out, size, 0, textViewHeader);
    return;
  }
  int row = line - headerLines;
  if (row < rowLines) {
    unsigned first = static_cast<unsigned>(row * viewRowWords);
    std::size_t used = append(out, size, 0, textViewRowAddress, first);
    for (unsigned n = first; n < first + viewRowWords; ++n) {
      used = append(out, size, used, textViewWord, chipWords[n]);
    }
    appendText(out, size, used, textLineEnd);
    return;
  }
  // The rows above show the words in the chip's own order, but field offsets count within the
  // image, so the words are converted before any field is read.
  EepromImage image = imageOfChip(chipWords);
  int fieldLine = row - rowLines;
  if (fieldLine == 0) {
    std::size_t used = appendLabel(out, size, textViewOptionWord);
    used = append(out, size, used, textViewWord, image.words[optionWordIndex]);
    appendText(out, size, used, textLineEnd);
    return;
  }
  formatField(viewField(fieldLine - 1), image, out, size);
}

void describeFieldsAt(int address, uint16_t differingBits, char* out, std::size_t size) {
  if (size == 0) return;
  out[0] = '\0';
  // Fields are located by image word, so the EEPROM address is translated first; a negative result
  // means that no image word lies there.
  int word = imageWordAt(address);
  if (word < 0) {
    appendText(out, size, 0, textFieldUnused);
    return;
  }
  std::size_t used = 0;
  for (const EepromField& field : eepromFields) {
    if (!fieldCoversWord(field, word)) continue;
    // Only the option word is narrowed by bits: 0x0060 touches Medium's 0x0040 and FCE's 0x0020,
    // so both are named. In other words a field is named whichever of the word's bits differ, even
    // when it owns just one of the two bytes.
    if (word == optionWordIndex && (field.mask & differingBits) == 0) continue;
    if (used > 0) used = appendText(out, size, used, ", ");
    used = appendText(out, size, used, field.name);
  }
  // For the option word this is reached when the bits lie outside every mask, as 0x0010 does, or
  // when `differingBits` is 0.
  if (used == 0) appendText(out, size, 0, textViewOptionWord);
}
