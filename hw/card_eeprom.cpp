// SPDX-License-Identifier: GPL-2.0-or-later
#include "hw/card_eeprom.h"

#include "base/card_image.h"
#include "hw/controller.h"
#include "hw/eeprom_protocol.h"

// Both functions bracket their word transfers with enterEepromProgramming and
// leaveEepromProgramming, and run the word protocol over the lines the platform returns when
// offered a ControllerEepromLines. A failed read breaks out of its loop instead of returning, so
// the leave call still runs.
bool readEepromWords(Platform& platform, uint16_t ioBase, uint16_t* words, int lastAddress,
                     int& wordsRead) {
  enterEepromProgramming(platform, ioBase);
  ControllerEepromLines controllerLines(platform, ioBase);
  SerialEeprom eeprom{platform.eepromLines(ioBase, controllerLines), eepromAddressBits};
  wordsRead = 0;
  bool complete = true;
  for (int address = 0; address <= lastAddress; ++address) {
    if (!eepromReadWord(eeprom, address, words[address])) {
      complete = false;
      break;
    }
    // A failure at address 3 leaves this at 3, covering words 0 to 2.
    wordsRead = address + 1;
  }
  leaveEepromProgramming(platform, ioBase);
  return complete;
}

void writeEepromWords(Platform& platform, uint16_t ioBase, const EepromWordWrite* writes,
                      int count) {
  enterEepromProgramming(platform, ioBase);
  ControllerEepromLines controllerLines(platform, ioBase);
  SerialEeprom eeprom{platform.eepromLines(ioBase, controllerLines), eepromAddressBits};
  for (int i = 0; i < count; ++i) eepromWriteWord(eeprom, writes[i].address, writes[i].value);
  leaveEepromProgramming(platform, ioBase);
}
