// The card's NE2000-class controller: the probe that recognises it and the AutoLoad
// that makes it reload its settings from the EEPROM.
#pragma once

#include <cstdint>

#include "hw/platform.h"

// 0 when the controller at ioBase answered as expected, 255 otherwise.
uint8_t probeController(Platform& platform, uint16_t ioBase);

// Makes the controller reload its settings from the EEPROM, waiting two timer ticks.
void autoLoad(Platform& platform, uint16_t ioBase);
