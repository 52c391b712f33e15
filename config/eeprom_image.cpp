// SPDX-License-Identifier: GPL-2.0-or-later
#include "config/eeprom_image.h"

// Every word zero but the station address 00 00 54 52 00 98.
const EepromImage defaultImage = {{0x0000, 0x0000, 0x5254, 0x9800, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                   0, 0, 0, 0}};

// Byte 5 is the high half of word 2, so an image whose word 2 is 0x5254 gives 0x52. byteIndex must
// lie within 0 to imageByteCount - 1.
uint8_t imageByte(const EepromImage& image, int byteIndex) {
  uint16_t word = image.words[byteIndex / 2];
  return static_cast<uint8_t>(byteIndex % 2 == 0 ? word & 0xFF : word >> 8);
}

void setImageByte(EepromImage& image, int byteIndex, uint8_t value) {
  uint16_t& word = image.words[byteIndex / 2];
  if (byteIndex % 2 == 0) {
    // The other half of the word is masked out and put back, so the neighbouring byte keeps its
    // value.
    word = static_cast<uint16_t>((word & 0xFF00) | value);
  } else {
    word = static_cast<uint16_t>((word & 0x00FF) | (value << 8));
  }
}

StationAddress nodeIdOf(const EepromImage& image) {
  StationAddress nodeId;
  for (int i = 0; i < nodeIdByteCount; ++i) {
    nodeId.bytes[i] = imageByte(image, nodeIdFirstByte + i);
  }
  return nodeId;
}

// Changes image bytes 2 to 7, which are words 1 to 3, and leaves the rest as they were.
void setNodeId(EepromImage& image, const StationAddress& nodeId) {
  for (int i = 0; i < nodeIdByteCount; ++i) {
    setImageByte(image, nodeIdFirstByte + i, nodeId.bytes[i]);
  }
}

bool imagesDiffer(const EepromImage& a, const EepromImage& b) {
  for (int w = 0; w < imageWordCount; ++w) {
    if (a.words[w] != b.words[w]) return true;
  }
  return false;
}

EepromImage imageOfChip(const uint16_t* chipWords) {
  EepromImage image{};
  // chipWords must reach the top addresses too: image word 12 comes from chip word 59 and word 16
  // from chip word 63.
  for (int w = 0; w < imageWordCount; ++w) image.words[w] = chipWords[eepromAddressOf(w)];
  return image;
}

void placeImageInChip(const EepromImage& image, uint16_t* chipWords) {
  for (int w = 0; w < imageWordCount; ++w) chipWords[eepromAddressOf(w)] = image.words[w];
}
