// SPDX-License-Identifier: GPL-2.0-or-later
#include "config/eeprom_image.h"

#include <gtest/gtest.h>

namespace {

// Each of the image's bytes is checked, so a stray nonzero default outside the station address
// shows up with its byte number.
TEST(EepromImageTest, DefaultsAreZeroButTheStationAddress) {
  const uint8_t address[nodeIdByteCount] = {0x00, 0x00, 0x54, 0x52, 0x00, 0x98};
  for (int b = 0; b < imageByteCount; ++b) {
    bool inAddress = b >= nodeIdFirstByte && b < nodeIdFirstByte + nodeIdByteCount;
    EXPECT_EQ(imageByte(defaultImage, b), inAddress ? address[b - nodeIdFirstByte] : 0)
        << "byte " << b;
  }
  // The low byte comes first: address bytes 0x54 and 0x52 fill word 2 as 0x5254, and 0x00 and 0x98
  // fill word 3 as 0x9800.
  EXPECT_EQ(defaultImage.words[2], 0x5254);
  EXPECT_EQ(defaultImage.words[3], 0x9800);
}

TEST(EepromImageTest, BytesAreLittleEndianHalvesOfTheWords) {
  EepromImage image = defaultImage;
  const uint8_t nodeId[nodeIdByteCount] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  for (int i = 0; i < nodeIdByteCount; ++i) setImageByte(image, nodeIdFirstByte + i, nodeId[i]);
  EXPECT_EQ(image.words[1], 0x1100);
  EXPECT_EQ(image.words[2], 0x3322);
  EXPECT_EQ(image.words[3], 0x5544);

  image.words[13] = 0xABCD;
  // Byte b lives in word b / 2, so bytes 26 and 27 are the two halves of word 13. Setting one must
  // keep the other: 0xABCD becomes 0xAB34, then 0x1234.
  setImageByte(image, 26, 0x34);  // the low half only
  EXPECT_EQ(image.words[13], 0xAB34);
  setImageByte(image, 27, 0x12);  // the high half only
  EXPECT_EQ(image.words[13], 0x1234);
  EXPECT_EQ(imageByte(image, 26), 0x34);
  EXPECT_EQ(imageByte(image, 27), 0x12);
}

TEST(EepromImageTest, ImagesDifferInAnySingleWord) {
  EXPECT_FALSE(imagesDiffer(defaultImage, defaultImage));
  for (int w = 0; w < imageWordCount; ++w) {
    EepromImage changed = defaultImage;
    // Flipping the top bit changes the word whatever its default is, and the copy is made afresh
    // each round so that exactly one word differs.
    changed.words[w] ^= 0x8000;
    EXPECT_TRUE(imagesDiffer(changed, defaultImage)) << "word " << w;
    EXPECT_TRUE(imagesDiffer(defaultImage, changed)) << "word " << w;
  }
}

TEST(EepromImageTest, WordsMapOntoAddressesZeroToElevenAndFiftyNineToSixtyThree) {
  EXPECT_EQ(eepromAddressOf(0), 0);
  EXPECT_EQ(eepromAddressOf(11), 11);
  EXPECT_EQ(eepromAddressOf(12), 59);
  EXPECT_EQ(eepromAddressOf(13), 60);  // VID
  EXPECT_EQ(eepromAddressOf(16), 63);
  // The two mappings must be inverses on the image's words, while the addresses between the two
  // runs and those just outside the chip give -1.
  for (int w = 0; w < imageWordCount; ++w) EXPECT_EQ(imageWordAt(eepromAddressOf(w)), w);
  for (int a = 12; a <= 58; ++a) EXPECT_EQ(imageWordAt(a), -1) << "address " << a;
  EXPECT_EQ(imageWordAt(-1), -1);
  EXPECT_EQ(imageWordAt(eepromWordCount), -1);
}

// The image placed among 64 words and taken out again: only its 17 words are touched.
TEST(EepromImageTest, ImageGoesIntoAndComesOutOfTheChipsWords) {
  EepromImage image{};
  for (int w = 0; w < imageWordCount; ++w) image.words[w] = static_cast<uint16_t>(0x0100 + w);
  uint16_t chip[eepromWordCount];
  // The chip's filler starts at 0xA500 and the image's words at 0x0100, so a word that was wrongly
  // written or wrongly left alone cannot pass for the right one.
  for (int a = 0; a < eepromWordCount; ++a) chip[a] = static_cast<uint16_t>(0xA500 + a);
  placeImageInChip(image, chip);
  for (int a = 0; a < eepromWordCount; ++a) {
    int w = imageWordAt(a);
    EXPECT_EQ(chip[a], w >= 0 ? 0x0100 + w : 0xA500 + a) << "address " << a;
  }
  EXPECT_FALSE(imagesDiffer(imageOfChip(chip), image));
}

}  // namespace
