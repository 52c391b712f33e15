// SPDX-License-Identifier: GPL-2.0-or-later
// The station address: its two text forms, the checks a card's address must pass and
// the comparison of its first three bytes and counter.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/station_address.h"

namespace {

// One address in its two spellings. The console form has a blank before every byte, the first
// included; the record form has colons between the bytes.
struct FormCase {
  StationAddress address;
  const char* console;
  const char* record;
};

TEST(StationAddress, HasTheConsoleAndTheRecordForm) {
  const FormCase cases[] = {
      {{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, " 00 11 22 33 44 55", "00:11:22:33:44:55"},
      {{0xAB, 0xCD, 0xEF, 0x0A, 0x0B, 0xFF}, " AB CD EF 0A 0B FF", "AB:CD:EF:0A:0B:FF"},
  };
  for (const FormCase& c : cases) {
    // One buffer serves both forms, so its size must allow for the longer: the console form needs
    // 18 characters and the terminating zero.
    char text[stationAddressTextSize];
    formatConsoleAddress(c.address, text, sizeof text);
    EXPECT_STREQ(text, c.console);
    formatRecordAddress(c.address, text, sizeof text);
    EXPECT_STREQ(text, c.record);
    StationAddress parsed;
    // The buffer holds the record form by now, so this checks that what is written for a record
    // can be read back to the same bytes.
    ASSERT_TRUE(parseStationAddress(text, parsed));
    EXPECT_EQ(parsed, c.address);
  }
}

struct CheckCase {
  const char* name;
  StationAddress address;
  bool cardAddress;
  bool holds42Or57;
};

TEST(StationAddress, TellsACardsAddressAndTheNdisBytes) {
  // The group bit is the lowest bit of the first byte, which rules out 01h as well as the
  // broadcast address. A single byte other than zero is enough for a card's address. The bytes 42h
  // and 57h count at any of the tested positions and do not make an address invalid.
  const CheckCase cases[] = {
      {"ordinary", {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, true, false},
      {"all zeros", {0, 0, 0, 0, 0, 0}, false, false},
      {"group bit", {0x01, 0x11, 0x22, 0x33, 0x44, 0x55}, false, false},
      {"broadcast", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, false, false},
      {"zero but the last", {0, 0, 0, 0, 0, 1}, true, false},
      {"42h in the first half", {0x00, 0x42, 0x22, 0x33, 0x44, 0x55}, true, true},
      {"57h last", {0x00, 0x11, 0x22, 0x33, 0x44, 0x57}, true, true},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isCardAddress(c.address), c.cardAddress);
    EXPECT_EQ(holds42Or57(c.address), c.holds42Or57);
  }
}

TEST(StationAddress, ComparesItsFirstHalfAndCountsInItsSecond) {
  StationAddress a{0x00, 0x11, 0x22, 0x01, 0x02, 0x03};
  StationAddress b{0x00, 0x11, 0x23, 0x00, 0x00, 0x00};
  EXPECT_EQ(addressCounter(a), 0x010203u);
  // The last three bytes of b are the smaller ones, yet a comes first: 22h against 23h in the
  // third byte decides and the counter is left out.
  EXPECT_EQ(compareAddressPrefix(a, b), -1);
  EXPECT_EQ(compareAddressPrefix(b, a), 1);
  EXPECT_EQ(compareAddressPrefix(a, a), 0);
  // The highest counter value starts again at zero and the third byte stays 22h, so an address
  // never moves into another prefix.
  StationAddress last{0x00, 0x11, 0x22, 0xFF, 0xFF, 0xFF};
  EXPECT_TRUE(advanceStationAddress(last, false));
  EXPECT_EQ(last, (StationAddress{0x00, 0x11, 0x22, 0x00, 0x00, 0x00}));  // no carry
}

// The written forms of an address, as --nodeid takes them.
struct TextCase {
  const char* text;
  bool accepted;
};

TEST(NodeIdText, TakesTheFourWrittenFormsAndNothingElse) {
  // Every byte needs two digits, and one separator, or none, must be used throughout. Colon, dash
  // and a single blank are accepted; a mixture, a doubled or trailing separator and a dot are not.
  const TextCase cases[] = {
      {"00:11:22:aa:BB:cc", true},  {"00-11-22-AA-BB-CC", true},  {"00 11 22 AA BB CC", true},
      {"001122aabbcc", true},       {"00:11:22:AA:BB", false},     {"00:11:22:AA:BB:CC:", false},
      {"00:11-22:AA:BB:CC", false}, {"0:11:22:AA:BB:CC", false},   {"00::11:22:AA:BB:CC", false},
      {"00112233445", false},       {"0011223344556", false},      {"00:11:22:AA:BB:CG", false},
      {"", false},                  {"00  11 22 AA BB CC", false}, {"00.11.22.AA.BB.CC", false},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.text);
    StationAddress nodeId;
    EXPECT_EQ(parseStationAddress(c.text, nodeId), c.accepted);
    if (c.accepted) {
      // The accepted rows spell the same six bytes, so one expected value serves them all.
      EXPECT_EQ(std::vector<uint8_t>(nodeId.bytes, nodeId.bytes + 6),
                (std::vector<uint8_t>{0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC}));
    }
  }
}

}  // namespace
