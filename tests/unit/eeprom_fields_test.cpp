// SPDX-License-Identifier: GPL-2.0-or-later
// The one field table: what the commands write through it reads back through it by the
// same name, and the decoded view and the field names of an address come from it.
#include "config/eeprom_fields.h"

#include <gtest/gtest.h>

#include <string>

#include "config/commands.h"
#include "sim/chip_show.h"
#include "tests/support/config_test_support.h"

namespace {

// Every value word of every bit field, written as a command, is named by the view.
TEST(EepromFields, EveryValueWordReadsBackByItsName) {
  for (const EepromField& field : eepromFields) {
    for (int i = 0; i < field.choiceCount; ++i) {
      std::string literal = field.choices[i].word.literal;
      SCOPED_TRACE(std::string(field.name) + " = " + literal);
      // FCE takes effect only after FUDUP = USED.
      std::string command = std::string(field.name) + " = " + literal + "\n";
      std::string text = field.name == std::string("FUDUP") ? command : "FUDUP = USED\n" + command;
      OpenConfig config(text);
      EepromImage image = defaultImage;
      CommandState state;
      state.workingImage = &image;
      ASSERT_EQ(readCommands(config.reader, state), MessageCode::none);
      EXPECT_STREQ(fieldValueName(field, image.words[optionWordIndex]), literal.c_str());
    }
  }
}

// The byte and word fields cover exactly the 34 image bytes, each once, and the bit
// fields the option word's named bits without overlapping.
TEST(EepromFields, FieldsCoverTheImageOnce) {
  int byteOwners[imageByteCount] = {};
  uint16_t bits = 0;
  for (const EepromField& field : eepromFields) {
    if (field.kind == FieldKind::bound) continue;  // LastNodeID: no byte of the image
    if (field.kind == FieldKind::choice || field.kind == FieldKind::flag) {
      EXPECT_EQ(bits & field.mask, 0) << field.name;
      bits = static_cast<uint16_t>(bits | field.mask);
      continue;
    }
    for (int b = field.firstByte; b < field.firstByte + field.byteCount; ++b) ++byteOwners[b];
  }
  EXPECT_EQ(bits, 0x7AE3);  // bits 2-4, 8, 10 and 15 belong to no command
  for (int b = 0; b < imageByteCount; ++b) EXPECT_EQ(byteOwners[b], b < 2 ? 0 : 1) << b;
}

TEST(EepromFields, NamesTheFieldsOfAnAddress) {
  struct Row {
    int address;
    uint16_t differingBits;
    const char* names;
  };
  const Row rows[] = {
      {0, 0x0003, "BootROM"},         {0, 0x40C0, "Medium, FUDUP"},
      {0, 0x8000, "option"},          {2, 0x0001, "NodeID"},
      {7, 0xFFFF, "ProductID"},       {8, 0x0100, "PauseType"},
      {11, 0x0001, "PauseID"},        {12, 0xFFFF, "unused"},
      {58, 0x0001, "unused"},         {59, 0x0001, "ASID"},
      {60, 0x0001, "VID"},            {61, 0x0001, "DID"},
      {62, 0x0001, "SVID"},           {63, 0x0001, "SID"},
  };
  for (const Row& row : rows) {
    char names[viewLineSize];
    describeFieldsAt(row.address, row.differingBits, names, sizeof names);
    EXPECT_STREQ(names, row.names) << row.address;
  }
}

// The view names the option word's fields, then the image bytes', and not the bound
// that the card does not hold.
TEST(EepromFields, ViewShowsTheFieldsInTheirOrder) {
  uint16_t chip[eepromWordCount] = {};
  std::string names;
  char line[viewLineSize];
  for (int n = viewOptionWordLine; n < viewLineCount; ++n) {
    formatViewLine(chip, n, line, sizeof line);
    std::string text(line);
    std::size_t start = text.find_first_not_of(' ');
    names += text.substr(start, text.find(' ', start) - start) + " ";
  }
  EXPECT_EQ(names,
            "option Medium BootROM PWRDN EARLY LEDS1_0 FUDUP FCE NodeID ProductID PauseType "
            "PauseID ASID VID DID SVID SID ");
  formatViewLine(chip, viewLineCount, line, sizeof line);
  EXPECT_STREQ(line, "");
}

// A field's value as the view shows it after the name and as a record writes it: the
// view's without its first blank, an address with colons.
TEST(EepromFields, ValuesInTheViewAndInRecords) {
  uint16_t chip[eepromWordCount] = {};
  chip[0] = 0x4083;                                 // 10BASE5, 32K, FUDUP
  chip[1] = 0x1100; chip[2] = 0x3322; chip[3] = 0x5544;  // NodeID 00 11 22 33 44 55
  chip[4] = 0x0201;                                 // ProductID 01 02 00 ...
  chip[9] = 0x8001; chip[10] = 0x00C2; chip[11] = 0x0100;  // PauseID 01 80 C2 00 00 01
  chip[60] = 0x7E5A;                                // VID
  EepromImage image = imageOfChip(chip);
  struct Row {
    int field;
    const char* view;
    const char* record;
  } rows[] = {
      {fieldMedium, " 10BASE5", "10BASE5"},
      {fieldBootROM, " 32K", "32K"},
      {fieldFUDUP, " USED", "USED"},
      {fieldFCE, " NOTUSED", "NOTUSED"},
      {fieldNodeID, " 00 11 22 33 44 55", "00:11:22:33:44:55"},
      {fieldProductID, " 01 02 00 00 00 00 00 00", "01 02 00 00 00 00 00 00"},
      {fieldPauseID, " 01 80 C2 00 00 01", "01:80:C2:00:00:01"},
      {fieldVID, " 7E5A", "7E5A"},
  };
  for (const Row& row : rows) {
    const EepromField& field = eepromFields[row.field];
    SCOPED_TRACE(field.name);
    char text[viewLineSize];
    formatViewValue(field, image, text, sizeof text);
    EXPECT_STREQ(text, row.view);
    formatRecordValue(field, image, text, sizeof text);
    EXPECT_STREQ(text, row.record);
  }
}

// The simulator's --show and the core's view are the same lines.
TEST(EepromFields, SimulatorShowsTheCoresView) {
  uint16_t chip[eepromWordCount];
  for (int n = 0; n < eepromWordCount; ++n) chip[n] = static_cast<uint16_t>(0x9A00 + n * 0x0311);
  std::string view;
  char line[viewLineSize];
  for (int n = 0; n < viewLineCount; ++n) {
    formatViewLine(chip, n, line, sizeof line);
    view += line;
  }
  char* shown = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&shown, &size);
  printChipContents(out, chip);
  std::fclose(out);
  EXPECT_EQ(std::string(shown, size), view);
  std::free(shown);
  EXPECT_NE(view.find("  option     9A00\n  Medium     AUTO\n  BootROM    DISABLE\n"),
            std::string::npos)
      << view;
  EXPECT_NE(view.find("  NodeID     11 9D 22 A0 33 A3\n"), std::string::npos) << view;
  EXPECT_NE(view.find("  SID        5B2F\n"), std::string::npos) << view;
}

}  // namespace
