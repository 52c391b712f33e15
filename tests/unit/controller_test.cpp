// SPDX-License-Identifier: GPL-2.0-or-later
// The controller against the simulated PC: the exact accesses of the probe, the
// AutoLoad, and the EEPROM lines carried in its control register.
#include "hw/controller.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/recorded_pc.h"
#include "tests/support/simulated_card.h"

namespace {

std::vector<PortAccess> cardAccesses(const RecordedPc& pc) {
  std::vector<PortAccess> card;
  for (const PortAccess& access : pc.portAccesses()) {
    if (access.port >= ioBase && access.port < ioBase + 0x20) card.push_back(access);
  }
  return card;
}

TEST(Probe, ExactAccessesOfAnAnsweringController) {
  RecordedPc pc(SimConfig{});
  pc.recordPortAccesses(true);
  EXPECT_TRUE(probeController(pc, ioBase));

  std::vector<PortAccess> expected;
  for (int i = 0; i < 8; ++i) expected.push_back({resetPortAddress, 0x00, true});
  expected.push_back({resetPortAddress, pc.portAccesses()[8].value, false});
  expected.push_back({commandPort, 0x21, true});
  expected.push_back({commandPort, 0x21, false});
  expected.push_back({ioBase + 0x0A, 0x50, false});
  expected.push_back({ioBase + 0x0B, 0x43, false});
  EXPECT_EQ(pc.portAccesses(), expected);
  EXPECT_EQ(pc.commandRegister(), 0x21);
}

TEST(Probe, CommandReadbackAndIdentificationBytes) {
  struct Row {
    int readback;
    uint8_t first, second;
    bool answered;
    size_t accesses;  // how far the probe read
  } rows[] = {
      {-1, 0x50, 0x43, true, 13},   {0x23, 0x50, 0x43, true, 13}, {0x22, 0x50, 0x43, false, 11},
      {-1, 0x50, 0x44, false, 13}, {-1, 0x51, 0x43, false, 12}, {-1, 0x51, 0x44, false, 12},
  };
  for (const Row& row : rows) {
    SimConfig config;
    config.commandReadback = row.readback;
    config.idBytes[0] = row.first;
    config.idBytes[1] = row.second;
    RecordedPc pc(config);
    pc.recordPortAccesses(true);
    EXPECT_EQ(probeController(pc, ioBase), row.answered);
    EXPECT_EQ(pc.portAccesses().size(), row.accesses);
  }
}

TEST(AutoLoad, KeepsTheLowBitsAndLoadsTheStationAddress) {
  RecordedPc pc(SimConfig{});
  pc.setChipWord(1, 0x1100);
  pc.setChipWord(2, 0x3322);
  pc.setChipWord(3, 0x5544);
  pc.writePortByte(commandPort, 0xE1);
  pc.writePortByte(controlPort, 0x35);
  pc.recordPortAccesses(true);

  autoLoad(pc, ioBase);

  std::vector<PortAccess> card = cardAccesses(pc);
  ASSERT_EQ(card.size(), 6u);
  EXPECT_EQ(card[0], (PortAccess{commandPort, 0xE1, true}));
  EXPECT_EQ(card[1], (PortAccess{controlPort, 0x35, false}));
  EXPECT_EQ(card[2], (PortAccess{controlPort, 0x75, true}));
  EXPECT_EQ(card[3].port, controlPort);
  EXPECT_FALSE(card[3].isWrite);
  EXPECT_EQ(card[4], (PortAccess{controlPort, static_cast<uint8_t>(card[3].value & 0x3F), true}));
  EXPECT_EQ(card[4].value, 0x35);
  EXPECT_EQ(card[5], (PortAccess{commandPort, 0x21, true}));

  const uint8_t loaded[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  EXPECT_EQ(std::vector<uint8_t>(pc.stationAddress(), pc.stationAddress() + 6),
            std::vector<uint8_t>(loaded, loaded + 6));
  EXPECT_GE(pc.counters().tickReads, 2u);
}

// The controller carries the lines in its EEPROM control register, in programming mode
// (bits 7-6 = 10), with CS, SK and DI in bits 3-1 and DO read in bit 0 alone.
TEST(EepromLines, ControllerRegisterValues) {
  struct Row {
    bool cs, sk, di;
    uint8_t value;
  } rows[] = {
      {false, false, false, 0x80}, {true, false, false, 0x88}, {true, false, true, 0x8A},
      {true, true, false, 0x8C},   {true, true, true, 0x8E},
  };
  RecordedPc pc(SimConfig{});
  enterEepromProgramming(pc, ioBase);
  EXPECT_EQ(pc.commandRegister(), 0xE1);
  EXPECT_EQ(pc.eepromControlRegister(), 0x80);
  ControllerEepromLines lines(pc, ioBase);
  pc.recordPortAccesses(true);
  for (const Row& row : rows) {
    lines.setLines(row.cs, row.sk, row.di);
    EXPECT_EQ(pc.eepromControlRegister(), row.value);
  }
  lines.pause();
  ASSERT_EQ(pc.portAccesses().size(), 5u + 10u);   // one write each, then ten reads of 61h
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(pc.portAccesses()[i], (PortAccess{controlPort, rows[i].value, true}));
  }
  for (size_t i = 5; i < 15; ++i) EXPECT_EQ(pc.portAccesses()[i].port, 0x61);
  leaveEepromProgramming(pc, ioBase);
  EXPECT_EQ(pc.eepromControlRegister(), 0x00);
  EXPECT_EQ(pc.commandRegister(), 0x21);
}

}  // namespace
