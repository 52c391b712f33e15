// SPDX-License-Identifier: GPL-2.0-or-later
// The whole image written to and read from the card's EEPROM on the simulated PC: the
// instructions the chip accepts, a read cut short, and the faults only the read-back
// catches.
#include "app/programming.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "config/eeprom_image.h"
#include "sim/recorded_pc.h"
#include "tests/support/simulated_card.h"

namespace {

// The six words set here differ from one another, so a word that lands at another's address shows
// up as a mismatch. The rest stay as defaultImage has them.
EepromImage sampleImage() {
  EepromImage image = defaultImage;
  image.words[0] = 0x0040;
  image.words[1] = 0x1100;
  image.words[2] = 0x3322;
  image.words[3] = 0x5544;
  image.words[13] = 0x1234;
  image.words[16] = 0xBEEF;
  return image;
}

// Keeps the order in which the chip took the instructions and drops those with another outcome, so
// the tests can count and index what took effect.
std::vector<ChipInstruction> accepted(const RecordedPc& pc) {
  std::vector<ChipInstruction> list;
  for (const ChipInstruction& i : pc.instructions()) {
    if (i.outcome == ChipOutcome::accepted) list.push_back(i);
  }
  return list;
}

TEST(EepromProtocol, WholeImageWriteIsFourInstructionsPerWordInAddressOrder) {
  RecordedPc pc(SimConfig{});
  // Each address gets a value of its own, such as A50Ch at address 12, so a stray write or erase
  // can be told from a word left alone.
  for (unsigned a = 0; a < 64; ++a) pc.setChipWord(a, static_cast<uint16_t>(0xA500 + a));
  EepromImage image = sampleImage();
  writeImageToEeprom(image, pc, ioBase);

  std::vector<ChipInstruction> sent = accepted(pc);
  // 17 words of 4 instructions each; word w fills entries 4w to 4w+3, so word 13 takes entries 52
  // to 55.
  ASSERT_EQ(sent.size(), 68u);
  // The chip takes an erase or a write only while enabled, so each word is bracketed by its own
  // enable and disable.
  const ChipOpcode order[4] = {ChipOpcode::ewen, ChipOpcode::erase, ChipOpcode::write, ChipOpcode::ewds};
  for (int w = 0; w < 17; ++w) {
    int address = eepromAddressOf(w);
    for (int k = 0; k < 4; ++k) {
      const ChipInstruction& i = sent[static_cast<size_t>(4 * w + k)];
      EXPECT_EQ(i.opcode, order[k]) << "word " << w;
      // The enable and disable instructions act on the whole chip, so no word address is expected
      // of them.
      if (k == 1 || k == 2) {
        EXPECT_EQ(i.address, address);
      }
    }
    EXPECT_EQ(sent[static_cast<size_t>(4 * w + 2)].data, image.words[w]);
    EXPECT_EQ(pc.chipWord(static_cast<unsigned>(address)), image.words[w]);
  }
  // The image leaves these 47 addresses alone, and they must still hold their fill after the
  // write.
  for (unsigned a = 12; a < 59; ++a) EXPECT_EQ(pc.chipWord(a), 0xA500 + a);
  EXPECT_FALSE(pc.chipWriteEnabled());
  EXPECT_EQ(pc.eepromControlRegister(), 0x00);
  EXPECT_EQ(pc.commandRegister(), 0x21);
}

TEST(EepromProtocol, WholeImageReadIsSixtyFourReads) {
  RecordedPc pc(SimConfig{});
  EepromImage image = sampleImage();
  // The words are put straight into the chip, so a fault in the write routine cannot hide or cause
  // a failure of the read.
  for (int w = 0; w < 17; ++w) pc.setChipWord(static_cast<unsigned>(eepromAddressOf(w)), image.words[w]);
  EepromImage readBack{};
  EXPECT_TRUE(readImageFromEeprom(readBack, pc, ioBase));
  EXPECT_FALSE(imagesDiffer(readBack, image));

  std::vector<ChipInstruction> sent = accepted(pc);
  // The read goes through every address in rising order, though the image takes just 17 of the 64
  // words.
  ASSERT_EQ(sent.size(), 64u);
  for (unsigned a = 0; a < 64; ++a) {
    EXPECT_EQ(sent[a].opcode, ChipOpcode::read);
    EXPECT_EQ(sent[a].address, a);
  }
  EXPECT_EQ(pc.eepromControlRegister(), 0x00);
  EXPECT_EQ(pc.commandRegister(), 0x21);
}

TEST(EepromProtocol, DummyOneStopsTheReadAtItsAddress) {
  SimConfig config;
  config.chipFaults.dummyOneAddress = 5;
  RecordedPc pc(config);
  EepromImage image = sampleImage();
  for (int w = 0; w < 17; ++w) pc.setChipWord(static_cast<unsigned>(eepromAddressOf(w)), image.words[w]);
  EepromImage readBack{};
  // A marker for words the read does not store: after the stop at address 5, words 0 to 4 hold the
  // image and words 5 to 16 still hold 7777h.
  for (uint16_t& word : readBack.words) word = 0x7777;

  EXPECT_FALSE(readImageFromEeprom(readBack, pc, ioBase));
  for (int w = 0; w < 17; ++w) EXPECT_EQ(readBack.words[w], w < 5 ? image.words[w] : 0x7777) << w;
  EXPECT_EQ(pc.eepromControlRegister(), 0x00);
  EXPECT_EQ(pc.commandRegister(), 0x21);
}

// Faults that the protocol cannot see end each wait at its bound; only the read-back
// tells a good card from a bad one.
TEST(EepromProtocol, FaultsAreCaughtByTheReadBack) {
  struct Row {
    const char* name;
    // In the rows, -1 or false leaves a fault out. With DO stuck at 0 the dummy bit looks right,
    // so the read completes with wrong data; stuck at 1, it fails the dummy bit and the read
    // stops.
    ChipFaults faults;
    bool readComplete;
    bool verifies;
  } rows[] = {
      {"stuck DO 0", {0, -1, -1, false, false}, true, false},
      {"stuck DO 1", {1, -1, -1, false, false}, false, false},
      {"never ready", {-1, -1, -1, true, false}, true, true},
      {"write fails at 61", {-1, 61, -1, false, false}, true, false},
      {"write does not erase", {-1, -1, -1, false, true}, true, true},
  };
  for (const Row& row : rows) {
    SimConfig config;
    config.chipFaults = row.faults;
    RecordedPc pc(config);
    // Old contents that a failed write leaves behind. The row whose write does not erase still
    // verifies, because each word gets an erase instruction before its write.
    for (unsigned a = 0; a < 64; ++a) pc.setChipWord(a, 0x0F0F);
    EepromImage image = sampleImage();
    writeImageToEeprom(image, pc, ioBase);
    EepromImage readBack{};
    bool complete = readImageFromEeprom(readBack, pc, ioBase);
    EXPECT_EQ(complete, row.readComplete) << row.name;
    // Completion is tested first, since a read cut short leaves zeros in the words it did not
    // reach.
    EXPECT_EQ(complete && !imagesDiffer(readBack, image), row.verifies) << row.name;
    EXPECT_EQ(pc.eepromControlRegister(), 0x00) << row.name;
    EXPECT_EQ(pc.commandRegister(), 0x21) << row.name;
  }
}

}  // namespace
