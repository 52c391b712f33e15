// SPDX-License-Identifier: GPL-2.0-or-later
#include "config/parse_hex.h"

#include <gtest/gtest.h>

namespace {

struct HexCase {
  const char* text;
  int expected;
};

class ParseHexTest : public testing::TestWithParam<HexCase> {};

TEST_P(ParseHexTest, ConvertsWholeStringToLow16Bits) {
  EXPECT_EQ(parseHex(GetParam().text), GetParam().expected) << '"' << GetParam().text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Values, ParseHexTest,
    testing::Values(
        // Plain digits, either case, and the two-character tokens of the file.
        HexCase{"0", 0x0}, HexCase{"00", 0x00}, HexCase{"ff", 0xFF}, HexCase{"FF", 0xFF},
        HexCase{"aB", 0xAB}, HexCase{"7e5A", 0x7E5A}, HexCase{"1234", 0x1234},
        // Prefix, sign and leading white space.
        HexCase{"0x12ab", 0x12AB}, HexCase{"0X12AB", 0x12AB}, HexCase{"+1f", 0x1F},
        HexCase{"-1", 0xFFFF}, HexCase{"-0", 0x0}, HexCase{"-0x10", 0xFFF0},
        HexCase{"  12", 0x12}, HexCase{" \t\n\v\f\r7", 0x7},
        // Longer numbers keep their low 16 bits, saturating at 7FFFFFFFh first.
        HexCase{"123456", 0x3456}, HexCase{"12345678", 0x5678},
        HexCase{"7FFFFFFF", 0xFFFF}, HexCase{"80000000", 0xFFFF},
        HexCase{"FFFFFFFFFFFFFFFFFFFFFFFF", 0xFFFF}, HexCase{"-12345", 0xDCBB},
        HexCase{"-80000000", 0x0001}, HexCase{"-FFFFFFFFFFFF", 0x0001},
        // An empty string is 0; nothing but white space, sign or prefix is a failure.
        HexCase{"", 0}, HexCase{" ", -1}, HexCase{"+", -1}, HexCase{"-", -1},
        HexCase{"0x", -1}, HexCase{"0X", -1}, HexCase{"-0x", -1}, HexCase{"- 1", -1},
        HexCase{"+-1", -1},
        // Anything left after the digits is a failure.
        HexCase{"12 ", -1}, HexCase{"xyz", -1}, HexCase{"ZZ", -1}, HexCase{"1g", -1},
        HexCase{"0xg", -1}, HexCase{"0x0x1", -1}, HexCase{"00x1", -1}, HexCase{"1-", -1},
        HexCase{"\xC1", -1}, HexCase{"12\n", -1}));

}  // namespace
