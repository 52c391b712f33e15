// The 93C46 serial EEPROM protocol, bit by bit through the controller's EEPROM control
// register, and the whole-image write and read built on it.
#pragma once

#include <cstdint>

#include "config/eeprom_image.h"
#include "hw/platform.h"

constexpr int lastEepromAddress = eepromWordCount - 1;

// One READ. False when the dummy bit read 1; `value` is then left alone.
bool readEepromWord(Platform& platform, uint16_t ioBase, int address, uint16_t& value);

// EWEN, ERASE, WRITE and EWDS of one word, each cycle waited for.
void writeEepromWord(Platform& platform, uint16_t ioBase, int address, uint16_t value);

// Writes the image words whose addresses lie in 0 to lastAddress.
void writeEeprom(const EepromImage& image, Platform& platform, uint16_t ioBase,
                 int lastAddress);

// Reads addresses 0 to lastAddress and stores the words that belong to the image.
// Returns true when every address was read; false when a READ failed, after which the
// later addresses were not read and their image words keep what they held.
bool readEeprom(EepromImage& image, Platform& platform, uint16_t ioBase, int lastAddress);
