// SPDX-License-Identifier: GPL-2.0-or-later
// The four lines of a 93C46-class serial EEPROM as a programmer drives them: chip
// select (CS), serial clock (SK) and data in (DI) are set, data out (DO) is read. The
// EEPROM protocol works only through these, so it knows nothing of the register that
// carries the lines on a given card.
#pragma once

class EepromLines {
 public:
  virtual ~EepromLines() = default;

  // Drives CS, SK and DI to these levels at once.
  virtual void setLines(bool chipSelect, bool clock, bool dataIn) = 0;

  // The level of DO at this moment.
  virtual bool readDataOut() = 0;

  // The short pause that follows a line change.
  virtual void pause() = 0;
};
