// SPDX-License-Identifier: GPL-2.0-or-later
// The machine as the card-access code sees it, in two halves: the ports (I/O ports, a
// short pause, the BIOS timer tick count) and the PCI bus (whether there is one, and
// the devices on it that carry the card's IDs). Every access to the hardware goes
// through here, so the same core runs on the simulated PC, on Linux and on DOS.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hw/eeprom_lines.h"
#include "hw/pci_slot.h"

// How the machine reaches the configuration space of its PCI devices; the card search
// reports it to the operator.
enum class PciMechanism {
  none,           // no PCI bus the utility can use
  mechanismOne,   // configuration mechanism #1 (also when both are reported)
  mechanismTwo,   // configuration mechanism #2
  neither,        // a PCI bus that reports neither mechanism
};

// The configuration registers the card search reads, and bit 0 of an I/O base address
// register.
constexpr uint16_t pciBaseAddressRegister0 = 0x10;
constexpr uint16_t pciBaseClassRegister = 0x0B;
constexpr uint16_t pciInterruptLineRegister = 0x3C;
constexpr uint16_t pciIoSpaceIndicator = 0x0001;

// A device on the bus, as the card search needs it.
struct PciDevice {
  PciSlot slot;            // where it sits (given: always)
  uint16_t pciLocation;    // bus << 8 | device << 3 | function, as a PCI BIOS names it
  uint16_t bar0;           // the low word of base address register 0 (configuration 10h)
  uint8_t interruptLine;   // configuration byte 3Ch
  int baseClass;           // configuration byte 0Bh; -1 where the bus does not read it
};

// The devices a search lists: those with the IDs, and at the slot when one is given.
struct PciDeviceFilter {
  uint16_t vendorId;
  uint16_t deviceId;
  PciSlot slot;
};

// Why a run's card search ended without a card, as far as the run knows it.
enum class CardRefusal : uint8_t {
  noDevice,      // the bus lists no device with the IDs that may be taken
  noIoBase,      // the device found gives no I/O base in its base address register 0
  noController,  // no controller answered at the device's I/O base
};

struct CardNotFound {
  uint16_t vendorId;
  uint16_t deviceId;
  CardRefusal refusal;
  uint16_t ioBase;  // of noController
  PciSlot slot;     // given: the search was made at this slot only
};

class Ports {
 public:
  virtual ~Ports() = default;

  virtual void writePortByte(uint16_t port, uint8_t value) = 0;
  virtual uint8_t readPortByte(uint16_t port) = 0;

  // A pause as long as ten reads of port 61h.
  virtual void ioDelay() = 0;

  // Interrupt 1Ah function 00h: timer ticks since midnight (CX:DX), about 18.2 a second.
  virtual uint32_t readTickCount() = 0;
};

class PciBus {
 public:
  virtual ~PciBus() = default;

  // Whether the machine has a PCI bus, and through which configuration mechanism. A
  // PC's PCI BIOS tells it (pciBiosMechanism); another machine says what its own access
  // to the bus uses.
  virtual PciMechanism pciMechanism() = 0;

  // The devices that match `filter`, in the bus's own order: the first `capacity` of
  // them go to `found`. Returns how many there are (more than `capacity` where the bus
  // can tell).
  virtual int listPciDevices(const PciDeviceFilter& filter, PciDevice* found,
                             int capacity) = 0;

  // True when the bus lists the devices in the order of a PC's PCI BIOS, whose first
  // device with the IDs is the card; false when its order means nothing to a PCI BIOS,
  // and several devices with the IDs need a slot to choose one.
  virtual bool listsInBiosOrder() const { return true; }

  // The card is chosen, before its first port access: a bus that guards the card's
  // ports makes them usable. 0, or the exit status of a refusal whose lines (each with
  // its line end) are in `message`.
  virtual int openCard(const PciDevice& card, char* message, std::size_t size) {
    (void)card;
    (void)message;
    (void)size;
    return 0;
  }

  // The run found no card and ends with "No card found": a bus that can see more than
  // the PCI BIOS functions show says on standard error what was searched and why each
  // device with the IDs was not taken. Nothing of it reaches the console, and no
  // hardware is touched.
  virtual void explainNoCard(const CardNotFound& search) { (void)search; }
};

class Platform : public Ports, public PciBus {
 public:
  // The lines of the EEPROM of the card at `ioBase` that the EEPROM verbs drive, while
  // the controller is in its EEPROM programming mode: `controllerLines`, those of the
  // controller's EEPROM control register over these ports, unless the platform reaches
  // the lines another way and gives its own (they must outlive the card's operation).
  virtual EepromLines& eepromLines(uint16_t ioBase, EepromLines& controllerLines) {
    (void)ioBase;
    return controllerLines;
  }
};
