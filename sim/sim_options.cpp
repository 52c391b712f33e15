#include "sim/sim_options.h"

#include <cstdint>
#include <cstring>

const char* const simVersion = "prog9346-sim 1.0.0\n";

const char* const simUsage =
    "usage: prog9346-sim [options] [-- utility arguments]\n"
    "  --eeprom FILE        the chip's contents (default: eeprom.bin)\n"
    "  --trace FILE         decoded instruction trace\n"
    "  --trace-ports        the trace also shows every port access\n"
    "  --vcd FILE           waveform of cs, sk, di, do\n"
    "  --summary            at the end: virtual time per phase, port accesses, pauses, instructions\n"
    "  --show               at the end: the chip's 64 words and their decoded fields\n"
    "  --no-pci-bios        no PCI BIOS\n"
    "  --mechanism N        PCI BIOS mechanism bits, 0 to 3 (default 1)\n"
    "  --no-card            no card on the bus\n"
    "  --vid HHHH           the card's vendor ID (default 7E5A)\n"
    "  --did HHHH           the card's device ID (default 6B51)\n"
    "  --bar0 HHHHHHHH      base address register 0 (default 0000E001)\n"
    "  --irq N              interrupt line (default 11)\n"
    "  --id HHHH            the two identification bytes (default 5043)\n"
    "  --cmd-readback HH    the command register always reads back HH\n"
    "  --stuck-do 0|1       DO stuck at that level\n"
    "  --write-fails ADDR   programming word ADDR (0 to 63) has no effect\n"
    "  --dummy-one ADDR     a READ of ADDR gives a dummy bit 1\n"
    "  --never-ready        DO never shows ready after ERASE or WRITE\n"
    "  --no-erase-write     the chip's WRITE does not erase first\n"
    "  --cycle-ms N         self-timed cycle length in ms (default 5)\n"
    "  --time HH:MM:SS[.cc] BIOS time of day at the start (default 12:00:00)\n"
    "  --power-fail-after N lose power after N port accesses (exit status 99)\n"
    "  --help, --version\n";

namespace {
constexpr uint64_t maxCycleMs = 60000;

bool parseHexValue(const char* text, unsigned maxDigits, uint32_t& value) {
  size_t length = std::strlen(text);
  if (length == 0 || length > maxDigits) return false;
  uint32_t result = 0;
  for (size_t i = 0; i < length; ++i) {
    char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return false;
    }
    result = result * 16 + digit;
  }
  value = result;
  return true;
}

bool parseDecimal(const char* text, uint64_t maxValue, uint64_t& value) {
  size_t length = std::strlen(text);
  if (length == 0 || length > 19) return false;
  uint64_t result = 0;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    result = result * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  if (result > maxValue) return false;
  value = result;
  return true;
}

// "HH:MM:SS" or "HH:MM:SS.cc" to microseconds since midnight.
bool parseTimeOfDay(const char* text, uint64_t& us) {
  size_t length = std::strlen(text);
  if (length != 8 && length != 11) return false;
  if (text[2] != ':' || text[5] != ':' || (length == 11 && text[8] != '.')) return false;
  auto twoDigits = [&](size_t at, unsigned& out) {
    if (text[at] < '0' || text[at] > '9' || text[at + 1] < '0' || text[at + 1] > '9') return false;
    out = static_cast<unsigned>((text[at] - '0') * 10 + (text[at + 1] - '0'));
    return true;
  };
  unsigned hours, minutes, seconds, centiseconds = 0;
  if (!twoDigits(0, hours) || !twoDigits(3, minutes) || !twoDigits(6, seconds)) return false;
  if (length == 11 && !twoDigits(9, centiseconds)) return false;
  if (hours > 23 || minutes > 59 || seconds > 59) return false;
  us = ((uint64_t{hours} * 60 + minutes) * 60 + seconds) * 1000000 + uint64_t{centiseconds} * 10000;
  return true;
}
}  // namespace

bool parseSimOptions(int argc, const char* const* argv, SimOptions& options, std::string& error) {
  options = SimOptions{};
  options.config.eepromPath = "eeprom.bin";
  options.utilityArgsIndex = argc;
  SimConfig& config = options.config;
  SimPciDevice card;
  bool noCard = false;

  int i = 1;
  // Gives the value of the option at argv[i], or nullptr (with the error set) at the end.
  auto value = [&]() -> const char* {
    if (i + 1 >= argc) {
      error = std::string("missing value for ") + argv[i];
      return nullptr;
    }
    ++i;
    return argv[i];
  };
  auto bad = [&](const char* option, const char* text) {
    error = std::string("bad value for ") + option + ": " + text;
    return false;
  };

  for (; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--") == 0) {
      options.utilityArgsIndex = i + 1;
      break;
    }
    const char* v = nullptr;
    uint32_t hex = 0;
    uint64_t number = 0;
    if (std::strcmp(arg, "--eeprom") == 0) {
      if ((v = value()) == nullptr) return false;
      if (*v == '\0') return bad(arg, v);
      config.eepromPath = v;
    } else if (std::strcmp(arg, "--trace") == 0) {
      if ((v = value()) == nullptr) return false;
      if (*v == '\0') return bad(arg, v);
      config.tracePath = v;
    } else if (std::strcmp(arg, "--trace-ports") == 0) {
      config.tracePorts = true;
    } else if (std::strcmp(arg, "--vcd") == 0) {
      if ((v = value()) == nullptr) return false;
      if (*v == '\0') return bad(arg, v);
      config.vcdPath = v;
    } else if (std::strcmp(arg, "--summary") == 0) {
      options.summary = true;
    } else if (std::strcmp(arg, "--show") == 0) {
      options.show = true;
    } else if (std::strcmp(arg, "--no-pci-bios") == 0) {
      config.pciBiosPresent = false;
    } else if (std::strcmp(arg, "--mechanism") == 0) {
      if ((v = value()) == nullptr) return false;
      if (!parseDecimal(v, 3, number)) return bad(arg, v);
      config.mechanism = static_cast<uint8_t>(number);
    } else if (std::strcmp(arg, "--no-card") == 0) {
      noCard = true;
    } else if (std::strcmp(arg, "--vid") == 0) {
      if ((v = value()) == nullptr) return false;
      if (!parseHexValue(v, 4, hex)) return bad(arg, v);
      card.vendorId = static_cast<uint16_t>(hex);
    } else if (std::strcmp(arg, "--did") == 0) {
      if ((v = value()) == nullptr) return false;
      if (!parseHexValue(v, 4, hex)) return bad(arg, v);
      card.deviceId = static_cast<uint16_t>(hex);
    } else if (std::strcmp(arg, "--bar0") == 0) {
      if ((v = value()) == nullptr) return false;
      if (!parseHexValue(v, 8, hex)) return bad(arg, v);
      card.bar0 = hex;
    } else if (std::strcmp(arg, "--irq") == 0) {
      if ((v = value()) == nullptr) return false;
      if (!parseDecimal(v, 255, number)) return bad(arg, v);
      card.interruptLine = static_cast<uint8_t>(number);
    } else if (std::strcmp(arg, "--id") == 0) {
      if ((v = value()) == nullptr) return false;
      if (std::strlen(v) != 4 || !parseHexValue(v, 4, hex)) return bad(arg, v);
      config.idBytes[0] = static_cast<uint8_t>(hex >> 8);
      config.idBytes[1] = static_cast<uint8_t>(hex & 0xFF);
    } else if (std::strcmp(arg, "--cmd-readback") == 0) {
      if ((v = value()) == nullptr) return false;
      if (!parseHexValue(v, 2, hex)) return bad(arg, v);
      config.commandReadback = static_cast<int>(hex);
    } else if (std::strcmp(arg, "--stuck-do") == 0) {
      if ((v = value()) == nullptr) return false;
      if (!parseDecimal(v, 1, number) || std::strlen(v) != 1) return bad(arg, v);
      config.chipFaults.stuckDo = static_cast<int>(number);
    } else if (std::strcmp(arg, "--write-fails") == 0) {
      if ((v = value()) == nullptr) return false;
      if (!parseDecimal(v, 63, number)) return bad(arg, v);
      config.chipFaults.writeFailsAddress = static_cast<int>(number);
    } else if (std::strcmp(arg, "--dummy-one") == 0) {
      if ((v = value()) == nullptr) return false;
      if (!parseDecimal(v, 63, number)) return bad(arg, v);
      config.chipFaults.dummyOneAddress = static_cast<int>(number);
    } else if (std::strcmp(arg, "--never-ready") == 0) {
      config.chipFaults.neverReady = true;
    } else if (std::strcmp(arg, "--no-erase-write") == 0) {
      config.chipFaults.noEraseWrite = true;
    } else if (std::strcmp(arg, "--cycle-ms") == 0) {
      if ((v = value()) == nullptr) return false;
      if (!parseDecimal(v, maxCycleMs, number)) return bad(arg, v);
      config.chipCycleNs = number * 1000000;
    } else if (std::strcmp(arg, "--time") == 0) {
      if ((v = value()) == nullptr) return false;
      if (!parseTimeOfDay(v, config.startOfDayUs)) return bad(arg, v);
    } else if (std::strcmp(arg, "--power-fail-after") == 0) {
      if ((v = value()) == nullptr) return false;
      if (!parseDecimal(v, INT64_MAX, number)) return bad(arg, v);
      config.powerFailAfter = static_cast<int64_t>(number);
    } else if (std::strcmp(arg, "--help") == 0) {
      options.help = true;
    } else if (std::strcmp(arg, "--version") == 0) {
      options.version = true;
    } else {
      error = std::string("unknown option: ") + arg;
      return false;
    }
  }
  config.devices.clear();
  if (!noCard) config.devices.push_back(card);
  return true;
}
