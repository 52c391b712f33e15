// SPDX-License-Identifier: GPL-2.0-or-later
// Every fault the simulated PC can inject, end to end through prog9346-sim: the final
// message and exit status, the configuration file unchanged unless the card's
// programming began (then advanced: a card that fails keeps its address, retired with
// it), and the chip holding what a real one would. (/I changes nothing here: the file holds
// no 42h or 57h; the end-to-end table has the runs where it does.)
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/sim_runner.h"

namespace {

using namespace simrun;

const std::string success =
    "\n\nProgramming 9346 is successful!!!\nNodeID =  00 11 22 33 44 55\n";

const std::string config =
    "; line configuration\r\n"
    "NodeID = 00 11 22 33 44 55\r\n"
    "Medium = 10BASET\r\n"
    "VID = 5A 7E\r\n";
const std::string configAdvanced =
    "; line configuration\r\n"
    "NodeID = 00 11 22 33 44 56\r\n"
    "Medium = 10BASET\r\n"
    "VID = 5A 7E\r\n";

std::vector<uint16_t> image() {
  std::vector<uint16_t> words(17, 0);
  words[0] = 0x0040;
  words[1] = 0x1100;
  words[2] = 0x3322;
  words[3] = 0x5544;
  words[13] = 0x7E5A;
  return words;
}

// The chip before the run: a pattern, so that a stray write shows.
Chip before() {
  Chip words(64);
  for (size_t n = 0; n < 64; ++n) words[n] = static_cast<uint16_t>(0xA500 + n);
  return words;
}

enum class ChipAfter {
  untouched,       // nothing was written
  programmed,      // the 17 words in place, nothing else changed
  allButOne,       // programmed, but the failing address kept its old word
  unsettled,       // DO stuck at 1: each image word old, erased or programmed
};

struct Fault {
  std::string name;
  std::vector<std::string> options;
  int status;
  std::string out;
  ChipAfter chip;
  int failingAddress = -1;
};

std::vector<Fault> faults() {
  const std::string found = mechanismOne + cardLines;
  std::vector<Fault> list = {
      {"no_pci_bios", {"--no-pci-bios"}, 15, " PCI system is not found !!! \n", ChipAfter::untouched},
      {"mechanism_0", {"--mechanism", "0"}, 0, cardLines + success, ChipAfter::programmed},
      {"mechanism_1", {"--mechanism", "1"}, 0, found + success, ChipAfter::programmed},
      {"mechanism_2", {"--mechanism", "2"}, 0, mechanismTwo + cardLines + success, ChipAfter::programmed},
      {"mechanism_3", {"--mechanism", "3"}, 0, found + success, ChipAfter::programmed},
      {"no_card", {"--no-card"}, 1, mechanismOne + noCard, ChipAfter::untouched},
      {"wrong_vendor_id", {"--vid", "7E5B"}, 1, mechanismOne + noCard, ChipAfter::untouched},
      {"wrong_device_id", {"--did", "6B52"}, 1, mechanismOne + noCard, ChipAfter::untouched},
      {"memory_bar", {"--bar0", "0000E000"}, 1,
       mechanismOne + "\a\a\a IOBASE = 00,   \a\a\a IRQ = 11  \n " + noCard, ChipAfter::untouched},
      {"command_reads_22", {"--cmd-readback", "22"}, 1, found + noCard, ChipAfter::untouched},
      {"command_reads_23", {"--cmd-readback", "23"}, 0, found + success, ChipAfter::programmed},
      {"identification_5044", {"--id", "5044"}, 1, found + noCard, ChipAfter::untouched},
      {"identification_5143", {"--id", "5143"}, 1, found + noCard, ChipAfter::untouched},
      {"stuck_do_0", {"--stuck-do", "0"}, 8, found + eepromError, ChipAfter::programmed},
      {"stuck_do_1", {"--stuck-do", "1"}, 8, found + eepromError, ChipAfter::unsettled},
      {"never_ready", {"--never-ready"}, 0, found + success, ChipAfter::programmed},
      {"write_does_not_erase", {"--no-erase-write"}, 0, found + success, ChipAfter::programmed},
  };
  for (int w = 0; w < 17; ++w) {
    int address = static_cast<int>(addressOfWord(w));
    list.push_back({"write_fails_" + std::to_string(address), {"--write-fails", std::to_string(address)}, 8,
                    found + eepromError, ChipAfter::allButOne, address});
  }
  for (int address = 0; address < 64; ++address) {
    list.push_back({"dummy_one_" + std::to_string(address), {"--dummy-one", std::to_string(address)}, 8,
                    found + eepromError, ChipAfter::programmed});
  }
  return list;
}

class FaultMatrix : public ::testing::TestWithParam<Fault> {};

TEST_P(FaultMatrix, EndsAsARealCardWould) {
  const Fault& fault = GetParam();
  Scratch scratch;
  writeFile(scratch.path() / "6B51.cfg", config);
  writeChip(scratch.path() / "eeprom.bin", before());

  Outcome outcome = runSim(scratch.path(), fault.options, {});

  EXPECT_EQ(outcome.status, fault.status);
  EXPECT_EQ(outcome.out, fault.out);
  bool programmingBegan = outcome.status == 0 || outcome.status == 8;
  EXPECT_EQ(readFile(scratch.path() / "6B51.cfg"), programmingBegan ? configAdvanced : config);
  EXPECT_EQ(outcome.err.find("NodeID 00 11 22 33 44 55 is retired with this card") !=
                std::string::npos,
            outcome.status == 8)
      << outcome.err;

  Chip chip = readChip(scratch.path() / "eeprom.bin");
  Chip expected = before();
  switch (fault.chip) {
    case ChipAfter::untouched:
      EXPECT_EQ(chip, expected);
      break;
    case ChipAfter::programmed:
      EXPECT_EQ(chip, programmed(image(), expected));
      break;
    case ChipAfter::allButOne:
      expected = programmed(image(), expected);
      expected[static_cast<size_t>(fault.failingAddress)] = before()[static_cast<size_t>(fault.failingAddress)];
      EXPECT_EQ(chip, expected);
      break;
    case ChipAfter::unsettled:
      for (int w = 0; w < 17; ++w) {
        size_t address = addressOfWord(w);
        uint16_t word = chip[address];
        EXPECT_TRUE(word == expected[address] || word == erased || word == image()[static_cast<size_t>(w)])
            << "address " << address << " holds " << std::hex << word;
        chip[address] = expected[address];
      }
      EXPECT_EQ(chip, expected) << "addresses outside the image are never written";
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrix, ::testing::ValuesIn(faults()),
                         [](const ::testing::TestParamInfo<Fault>& p) { return p.param.name; });

}  // namespace
