// SPDX-License-Identifier: GPL-2.0-or-later
// The card's EEPROM words written and read through the lines its platform gives, with
// the exact accesses of one word's write and read on the simulated PC.
#include "hw/card_eeprom.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "hw/eeprom_lines.h"
#include "sim/recorded_pc.h"
#include "tests/support/simulated_card.h"

namespace {

// The controller's lines with a count of the line changes, as a platform that reaches
// the card's EEPROM its own way would give them.
class CountedLines final : public EepromLines {
 public:
  explicit CountedLines(EepromLines& lines) : lines_(lines) {}
  void setLines(bool chipSelect, bool clock, bool dataIn) override {
    ++changes;
    lines_.setLines(chipSelect, clock, dataIn);
  }
  bool readDataOut() override { return lines_.readDataOut(); }
  void pause() override { lines_.pause(); }
  long changes = 0;

 private:
  EepromLines& lines_;
};

class PcWithItsOwnLines final : public SimulatedPc {
 public:
  PcWithItsOwnLines() : SimulatedPc(SimConfig{}, nullptr) {}
  EepromLines& eepromLines(uint16_t, EepromLines& controllerLines) override {
    own_.emplace_back(std::make_unique<CountedLines>(controllerLines));
    return *own_.back();
  }
  long changes() const {
    long sum = 0;
    for (const auto& lines : own_) sum += lines->changes;
    return sum;
  }

 private:
  std::vector<std::unique_ptr<CountedLines>> own_;
};

// The card's EEPROM is written and read through the lines its platform gives.
TEST(EepromLines, APlatformGivesItsOwnLines) {
  PcWithItsOwnLines pc;
  const EepromWordWrite writes[] = {{3, 0xBEEF}, {60, 0x1234}};
  writeEepromWords(pc, ioBase, writes, 2);
  long afterWrite = pc.changes();
  EXPECT_GT(afterWrite, 0);
  uint16_t words[eepromWordCount] = {};
  int wordsRead = 0;
  EXPECT_TRUE(readEepromWords(pc, ioBase, words, lastEepromAddress, wordsRead));
  EXPECT_EQ(wordsRead, eepromWordCount);
  EXPECT_GT(pc.changes(), afterWrite);
  EXPECT_EQ(words[3], 0xBEEF);
  EXPECT_EQ(words[60], 0x1234);
}

// The card's accesses as text: "E1" a command register write, "80" a control register
// write, "p" a pause (ten reads of port 61h), "r" one or more control register reads in
// a row, as the ready wait makes as many as the chip needs.
std::string accessText(const RecordedPc& pc) {
  std::string text;
  size_t pauseReads = 0;
  for (const PortAccess& a : pc.portAccesses()) {
    char value[4];
    std::snprintf(value, sizeof value, "%02X", a.value);
    if (a.port == 0x61) {
      if (++pauseReads % 10 == 0) text += "p ";
    } else if (!a.isWrite) {
      if (!text.ends_with("r ")) text += "r ";
    } else {
      text += std::string(value) + ' ';
    }
  }
  return text;
}

// The documented sequences, written out step by step.
std::string fullBit(bool bit) { return bit ? "8A p 8E p 8A p " : "88 p 8C p 88 p "; }
std::string halfBit(bool bit) { return bit ? "8A p 8E p " : "88 p 8C p "; }
std::string header(uint8_t field, std::string (*clockBit)(bool)) {
  std::string text = clockBit(false) + clockBit(true);
  for (int bit = 7; bit >= 0; --bit) text += clockBit(((field >> bit) & 1) != 0);
  return text;
}
std::string dataBits(uint16_t value) {
  std::string text;
  for (int bit = 15; bit >= 0; --bit) text += fullBit(((value >> bit) & 1) != 0);
  return text;
}

TEST(EepromProtocol, ExactAccessesOfOneWordWriteAndRead) {
  const std::string select = "88 p ";
  const std::string cycle = "88 p 80 p 88 p r 80 p ";   // deselect starts it; ready wait
  const std::string enableEnd = "p 88 p 80 p ";
  std::string write = "E1 80 p " + select + header(0x30, fullBit) + enableEnd +      // EWEN
                      select + header(0xC0 | 45, fullBit) + cycle +                  // ERASE
                      header(0x40 | 45, fullBit) + dataBits(0xA55A) + cycle +        // WRITE
                      header(0x00, fullBit) + enableEnd + "00 21 ";                  // EWDS
  std::string read = "E1 80 p " + select + header(0x80 | 45, halfBit) + "8C p 88 p r ";
  for (int bit = 0; bit < 16; ++bit) read += "8C p 88 p r ";
  read += "80 p 00 21 ";

  RecordedPc pc(SimConfig{});
  pc.recordPortAccesses(true);
  EepromWordWrite word{45, 0xA55A};
  writeEepromWords(pc, ioBase, &word, 1);
  EXPECT_EQ(accessText(pc), write);

  pc.clearPortAccesses();
  uint16_t words[64] = {};
  int wordsRead = 0;
  EXPECT_TRUE(readEepromWords(pc, ioBase, words, 45, wordsRead));
  EXPECT_EQ(wordsRead, 46);
  EXPECT_EQ(words[45], 0xA55A);
  std::string text = accessText(pc);
  // Forty-five reads before address 45, each ending where the next begins.
  size_t last = text.rfind("88 p " + header(0x80 | 45, halfBit));
  ASSERT_NE(last, std::string::npos);
  EXPECT_EQ("E1 80 p " + text.substr(last), read);
}

TEST(EepromProtocol, WordReadStopsAtTheFailedReadAndSaysHowFar) {
  SimConfig config;
  config.chipFaults.dummyOneAddress = 5;
  RecordedPc pc(config);
  for (unsigned a = 0; a < 64; ++a) pc.setChipWord(a, static_cast<uint16_t>(0x1000 + a));
  uint16_t words[64];
  for (uint16_t& word : words) word = 0x7777;
  int wordsRead = -1;
  EXPECT_FALSE(readEepromWords(pc, ioBase, words, lastEepromAddress, wordsRead));
  EXPECT_EQ(wordsRead, 5);
  for (int a = 0; a < 64; ++a) EXPECT_EQ(words[a], a < 5 ? 0x1000 + a : 0x7777) << a;
  EXPECT_EQ(pc.eepromControlRegister(), 0x00);
  EXPECT_EQ(pc.commandRegister(), 0x21);
}

}  // namespace
