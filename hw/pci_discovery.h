// Finding the card through the PCI BIOS.
#pragma once

#include <cstdint>

#include "hw/platform.h"

constexpr uint16_t defaultVendorId = 0x7E5A;
constexpr uint16_t defaultDeviceId = 0x6B51;

// 0: no PCI BIOS; 1: configuration mechanism #1; 2: mechanism #2; 3: a PCI BIOS that
// reports neither. Prints the mechanism line where there is one.
uint16_t checkPciBios(Platform& platform);

// The I/O base of the first card with these IDs (base address register 0, bit 0
// cleared), or 0 when none was found. Prints the I/O base and interrupt line of a
// found card.
uint16_t findCard(Platform& platform, uint16_t vendorId, uint16_t deviceId);
