// SPDX-License-Identifier: GPL-2.0-or-later
#include "hw/card_eeprom.h"

#include "hw/controller.h"
#include "hw/eeprom_protocol.h"

bool readEepromWords(Platform& platform, uint16_t ioBase, uint16_t* words, int lastAddress,
                     int& wordsRead) {
  enterEepromProgramming(platform, ioBase);
  ControllerEepromLines lines(platform, ioBase);
  wordsRead = 0;
  bool complete = true;
  for (int address = 0; address <= lastAddress; ++address) {
    if (!eepromReadWord(lines, address, words[address])) {
      complete = false;
      break;
    }
    wordsRead = address + 1;
  }
  leaveEepromProgramming(platform, ioBase);
  return complete;
}

void writeEepromWords(Platform& platform, uint16_t ioBase, const EepromWordWrite* writes,
                      int count) {
  enterEepromProgramming(platform, ioBase);
  ControllerEepromLines lines(platform, ioBase);
  for (int i = 0; i < count; ++i) eepromWriteWord(lines, writes[i].address, writes[i].value);
  leaveEepromProgramming(platform, ioBase);
}
