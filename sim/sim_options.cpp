// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/sim_options.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/hex_digit.h"
#include "host/utility_options.h"
#include "base/version.h"

// Turns the simulator's command line into a SimOptions, driven by one table whose rows hold an
// option's name, the kind and limit of its value, its help text and a function that stores the
// value. parseSimOptions walks argv up to "--": a long option goes through the shared long-option
// reader, then parseValue, then the row's apply function, and a short one goes straight to apply.
// The usage text and the name lookup read the same table, so a new option needs one new row. The
// card's settings gather in a separate Parse object and reach the configuration only after the
// whole line has been accepted.
const char* const simVersion = "prog9346-sim " PROG9346_VERSION "\n";
const char* const simTryHelp = "Try 'prog9346-sim --help' for more information.\n";
const char* const simShowRenamed =
    "prog9346-sim: --show is now --show-chip (after --, --show is the utility's: read the card)\n";

namespace {

// Bounds --cycle-ms before its row multiplies by nsPerMs: 60000 ms gives 60000000000 ns, far
// within 64 bits.
constexpr uint64_t maxCycleMs = 60000;
constexpr uint64_t nsPerMs = 1000000;
constexpr std::size_t refusalSize = 256;  // one line refusing an option

// What the options are parsed into: the options, and the card, which goes onto the bus
// at the end unless --no-card.
struct Parse {
  // A reference to the caller's object, so values land there as they are parsed; after a refusal
  // it holds whatever was stored up to that point.
  SimOptions& options;
  // Starts with the defaults of SimPciDevice, so --vid, --did, --bar0 and --irq each replace one
  // field and leave the others as they were.
  SimPciDevice card;
  bool noCard = false;
};

enum class ValueKind : uint8_t {
  none,
  path,       // a file name, not empty
  number,     // decimal, or hexadecimal after 0x; at most `limit`
  hex,        // at most `limit` hexadecimal digits, 0x before them allowed
  exactHex,   // exactly `limit` hexadecimal digits, 0x before them allowed
  timeOfDay,  // HH:MM:SS or HH:MM:SS.cc, as microseconds since midnight
};

// The meaning of `limit` depends on `kind`: the largest value for a number, a count of digits for
// the two hexadecimal kinds, and unused (0) for the rest. The apply functions cast without a check
// of their own, so the limit must keep the value within the field's type: 4 digits for a uint16_t,
// 8 for a uint32_t, 255 for a uint8_t.
struct OptionRow {
  const char* name;
  char shortName;         // 0: none
  ValueKind kind;
  const char* valueName;  // in the usage
  uint64_t limit;
  const char* help;       // null: a former name of the row above it, not in the usage
  // Stores the value: `number` for the numeric kinds and the time of day, `text` for a path.
  void (*apply)(Parse& parse, uint64_t number, const char* text);
};

// The order of the rows is the order of the usage text, and a row with null help must directly
// follow the option it is a former name of, because simOptionOf finds that option by stepping back
// one row.
const OptionRow optionTable[] = {
    {"eeprom", 0, ValueKind::path, "FILE", 0, "the chip's contents (default: eeprom.bin)",
     [](Parse& p, uint64_t, const char* t) { p.options.outputs.eepromPath = t; }},
    {"trace", 0, ValueKind::path, "FILE", 0, "decoded instruction trace",
     [](Parse& p, uint64_t, const char* t) { p.options.outputs.tracePath = t; }},
    {"trace-ports", 0, ValueKind::none, nullptr, 0, "the trace also shows every port access",
     [](Parse& p, uint64_t, const char*) { p.options.outputs.tracePorts = true; }},
    {"vcd", 0, ValueKind::path, "FILE", 0, "waveform of cs, sk, di, do",
     [](Parse& p, uint64_t, const char* t) { p.options.outputs.vcdPath = t; }},
    {"summary", 0, ValueKind::none, nullptr, 0,
     "at the end: virtual time per phase, port accesses, pauses, instructions",
     [](Parse& p, uint64_t, const char*) { p.options.summary = true; }},
    {"show-chip", 0, ValueKind::none, nullptr, 0,
     "at the end: the chip's 64 words and their decoded fields",
     [](Parse& p, uint64_t, const char*) { p.options.show = true; }},
    // The former name of --show-chip, which the utility's own --show shared; still taken,
    // with a note, and left out of the usage.
    {"show", 0, ValueKind::none, nullptr, 0, nullptr,
     [](Parse& p, uint64_t, const char*) {
       // Has the same effect as --show-chip; the second flag only makes main print the note about
       // the new name.
       p.options.show = true;
       p.options.oldShowName = true;
     }},
    {"no-pci-bios", 0, ValueKind::none, nullptr, 0, "no PCI BIOS",
     [](Parse& p, uint64_t, const char*) { p.options.config.pciBiosPresent = false; }},
    {"mechanism", 0, ValueKind::number, "N", 3, "PCI BIOS mechanism bits, 0 to 3 (default 1)",
     [](Parse& p, uint64_t n, const char*) { p.options.config.mechanism = static_cast<uint8_t>(n); }},
    {"no-card", 0, ValueKind::none, nullptr, 0, "no card on the bus",
     [](Parse& p, uint64_t, const char*) { p.noCard = true; }},
    {"vid", 0, ValueKind::hex, "HHHH", 4, "the card's vendor ID (default 7E5A)",
     [](Parse& p, uint64_t n, const char*) { p.card.vendorId = static_cast<uint16_t>(n); }},
    {"did", 0, ValueKind::hex, "HHHH", 4, "the card's device ID (default 6B51)",
     [](Parse& p, uint64_t n, const char*) { p.card.deviceId = static_cast<uint16_t>(n); }},
    {"bar0", 0, ValueKind::hex, "HHHHHHHH", 8, "base address register 0 (default 0000E001)",
     [](Parse& p, uint64_t n, const char*) { p.card.bar0 = static_cast<uint32_t>(n); }},
    {"irq", 0, ValueKind::number, "N", 255, "interrupt line (default 11)",
     [](Parse& p, uint64_t n, const char*) { p.card.interruptLine = static_cast<uint8_t>(n); }},
    {"id", 0, ValueKind::exactHex, "HHHH", 4, "the two identification bytes (default 5043)",
     [](Parse& p, uint64_t n, const char*) {
       // The first two digits are register 0Ah and the last two 0Bh: 5043 gives 50h and 43h. The
       // exactHex kind demands all four digits, so a shorter value is refused rather than filled
       // up with zeros.
       p.options.config.idBytes[0] = static_cast<uint8_t>(n >> 8);
       p.options.config.idBytes[1] = static_cast<uint8_t>(n & 0xFF);
     }},
    {"cmd-readback", 0, ValueKind::hex, "HH", 2, "the command register always reads back HH",
     [](Parse& p, uint64_t n, const char*) { p.options.config.commandReadback = static_cast<int>(n); }},
    {"stuck-do", 0, ValueKind::number, "0|1", 1, "DO stuck at that level",
     [](Parse& p, uint64_t n, const char*) { p.options.config.chipFaults.stuckDo = static_cast<int>(n); }},
    {"write-fails", 0, ValueKind::number, "ADDR", 63, "programming word ADDR (0 to 63) has no effect",
     [](Parse& p, uint64_t n, const char*) {
       p.options.config.chipFaults.writeFailsAddress = static_cast<int>(n);
     }},
    {"dummy-one", 0, ValueKind::number, "ADDR", 63, "a READ of ADDR gives a dummy bit 1",
     [](Parse& p, uint64_t n, const char*) {
       p.options.config.chipFaults.dummyOneAddress = static_cast<int>(n);
     }},
    {"never-ready", 0, ValueKind::none, nullptr, 0, "DO never shows ready after ERASE or WRITE",
     [](Parse& p, uint64_t, const char*) { p.options.config.chipFaults.neverReady = true; }},
    {"no-erase-write", 0, ValueKind::none, nullptr, 0, "the chip's WRITE does not erase first",
     [](Parse& p, uint64_t, const char*) { p.options.config.chipFaults.noEraseWrite = true; }},
    {"cycle-ms", 0, ValueKind::number, "N", maxCycleMs, "self-timed cycle length in ms (default 5)",
     [](Parse& p, uint64_t n, const char*) { p.options.config.chipCycleNs = n * nsPerMs; }},
    {"time", 0, ValueKind::timeOfDay, "HH:MM:SS[.cc]", 0,
     "BIOS time of day at the start (default 12:00:00)",
     [](Parse& p, uint64_t n, const char*) { p.options.config.startOfDayUs = n; }},
    {"power-fail-after", 0, ValueKind::number, "N", INT64_MAX,
     "lose power after N port accesses (exit status 99)",
     [](Parse& p, uint64_t n, const char*) { p.options.config.powerFailAfter = static_cast<int64_t>(n); }},
    {"help", 'h', ValueKind::none, nullptr, 0, "this text, then exit",
     [](Parse& p, uint64_t, const char*) { p.options.help = true; }},
    {"version", 0, ValueKind::none, nullptr, 0, "the version, then exit",
     [](Parse& p, uint64_t, const char*) { p.options.version = true; }},
};
constexpr int optionCount = static_cast<int>(sizeof optionTable / sizeof optionTable[0]);

// The second character is read only after a '0', so an empty text is not read past its end.
bool hasHexPrefix(const char* text) { return text[0] == '0' && (text[1] == 'x' || text[1] == 'X'); }

// minDigits to maxDigits hexadecimal digits (at least one), nothing else.
bool parseHexDigits(const char* text, size_t minDigits, size_t maxDigits, uint64_t& value) {
  size_t length = std::strlen(text);
  // A bare "0x" arrives here as an empty text and is refused. No caller allows more than 16
  // digits, which is what the 64-bit result can hold.
  if (length < minDigits || length > maxDigits || length == 0) return false;
  uint64_t result = 0;
  for (size_t i = 0; i < length; ++i) {
    int digit = hexDigitValue(text[i]);
    if (digit < 0) return false;
    result = result * 16 + static_cast<uint64_t>(digit);
  }
  // Stored only once every digit has been accepted; a refused text leaves the caller's value as it
  // was.
  value = result;
  return true;
}

// Decimal, or hexadecimal after 0x; no sign, no more than maxValue.
bool parseNumber(const char* text, uint64_t maxValue, uint64_t& value) {
  uint64_t result = 0;
  if (hasHexPrefix(text)) {
    if (!parseHexDigits(text + 2, 1, 16, result)) return false;
  } else {
    size_t length = std::strlen(text);
    // Nineteen decimal digits are at most 9999999999999999999, which is below 2^64, so the loop
    // cannot overflow and the comparison with maxValue sees the true number. Leading zeros count
    // towards the nineteen.
    if (length == 0 || length > 19) return false;
    for (size_t i = 0; i < length; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      result = result * 10 + static_cast<uint64_t>(text[i] - '0');
    }
  }
  if (result > maxValue) return false;
  value = result;
  return true;
}

// "HH:MM:SS" or "HH:MM:SS.cc" to microseconds since midnight.
bool parseTimeOfDay(const char* text, uint64_t& us) {
  size_t length = std::strlen(text);
  // The two lengths are checked first because the fixed positions read below, up to text[10] for
  // the longer form, exist only then.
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
  // For 12:34:56.78 the inner sum is 45296 seconds, giving 45296000000 us, and the 78 centiseconds
  // add 780000: 45296780000. The uint64_t operands matter, as the product does not fit in 32 bits.
  us = ((uint64_t{hours} * 60 + minutes) * 60 + seconds) * 1000000 + uint64_t{centiseconds} * 10000;
  return true;
}

// Checks a value against its row and leaves `number` alone for the kinds that have none, so the
// caller must set it beforehand. The same digits differ by kind: "10" is ten for --irq but 10h for
// --vid, where the 0x is optional.
bool parseValue(const OptionRow& row, const char* text, uint64_t& number) {
  const char* digits = hasHexPrefix(text) ? text + 2 : text;
  switch (row.kind) {
    case ValueKind::none: return true;
    // An empty path means "no such file" in SimOutputs, so --trace= is refused instead of quietly
    // turning the trace off.
    case ValueKind::path: return *text != '\0';
    case ValueKind::number: return parseNumber(text, row.limit, number);
    case ValueKind::hex: return parseHexDigits(digits, 1, row.limit, number);
    case ValueKind::exactHex: return parseHexDigits(digits, row.limit, row.limit, number);
    case ValueKind::timeOfDay: return parseTimeOfDay(text, number);
  }
  return false;
}

// The table as the long options' reader sees it.
const char* simOptionName(std::size_t row) {
  // The null after the last row is what marks the end of the table, since LongOptionTable carries
  // no count; namesUtilityOption below ends its loop over the utility's table the same way.
  return row < static_cast<std::size_t>(optionCount) ? optionTable[row].name : nullptr;
}
// Unlike simOptionName, this and simOptionOf index the table unchecked: `row` must be one for
// which a name was given.
bool simOptionTakesValue(std::size_t row) { return optionTable[row].kind != ValueKind::none; }
// Maps a former name to the row of the option it stands for, here "show" to "show-chip"; any other
// row maps to itself.
std::size_t simOptionOf(std::size_t row) {
  return optionTable[row].help == nullptr && row > 0 ? row - 1 : row;
}
constexpr LongOptionTable simLongOptionTable = {simOptionName, simOptionTakesValue, simOptionOf};

// An option the simulator does not know that the utility's table names (exactly, or as
// the beginning of one name alone): given before "--" by mistake.
bool namesUtilityOption(const LongOptionRead& read) {
  LongOptionTable table = utilityOptionTable();
  int matches = 0;
  for (std::size_t row = 0; table.name(row) != nullptr; ++row) {
    if (!abbreviatesOptionName(read.name, read.nameLength, table.name(row))) continue;
    // An exact name wins at once, however many longer names begin with it.
    if (std::strlen(table.name(row)) == read.nameLength) return true;
    ++matches;
  }
  // No match is a plain unknown option, and several would leave open which one was meant; neither
  // gets the hint about "--".
  return matches == 1;
}

// The row of a short option (-h); null when none has that letter.
const OptionRow* shortOption(char name) {
  for (const OptionRow& row : optionTable) {
    if (row.shortName != 0 && row.shortName == name) return &row;
  }
  return nullptr;
}

}  // namespace

LongOptionTable simOptionTable() { return simLongOptionTable; }

std::string simUsage() {
  std::string text = "usage: prog9346-sim [options] [-- utility arguments]\n";
  for (const OptionRow& row : optionTable) {
    // Former names are still parsed but not listed.
    if (row.help == nullptr) continue;
    std::string label;
    if (row.shortName != 0) label = std::string("-") + row.shortName + ", ";
    label += std::string("--") + row.name;
    if (row.valueName != nullptr) label += std::string(" ") + row.valueName;
    char line[160];
    // The longest labels, such as "--power-fail-after N", are exactly 20 characters, so the help
    // column stays aligned; a longer one would push its help text to the right. A line beyond the
    // buffer is cut, not overrun.
    std::snprintf(line, sizeof line, "  %-20s %s\n", label.c_str(), row.help);
    text += line;
  }
  text +=
      "A value may also follow as --eeprom=FILE; a long option may be shortened while it\n"
      "stays unambiguous; numbers may be written in hexadecimal as 0x1F.\n";
  return text;
}

bool parseSimOptions(int argc, const char* const* argv, SimOptions& options, std::string& error) {
  // Starts afresh whatever the caller passed. The chip file gets a name here because the default
  // of SimOutputs is an empty path, which keeps the chip in memory only.
  options = SimOptions{};
  options.outputs.eepromPath = "eeprom.bin";
  // Stands when there is no "--": main then hands the utility argc - argc = 0 arguments. With
  // "prog9346-sim --summary -- x" the index becomes 3 of 4, which leaves one.
  options.utilityArgsIndex = argc;
  Parse parse{options, SimPciDevice{}};

  // The options end at "--", before the utility's arguments, or at the first argument
  // that is no option, which is refused.
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (std::strcmp(argument, "--") == 0) {
      options.utilityArgsIndex = i + 1;
      break;
    }
    // A lone "-" and an empty argument are refused here too, so the code below can rely on at
    // least one character after the '-'.
    if (argument[0] != '-' || argument[1] == '\0') {
      error = std::string("unexpected argument: ") + argument +
              " (the utility's arguments go after --)";
      return false;
    }
    if (argument[1] != '-') {
      // Short options, several after one '-' as -hh; none takes a value.
      for (const char* c = argument + 1; *c != '\0'; ++c) {
        const OptionRow* row = shortOption(*c);
        if (row == nullptr) {
          error = std::string("invalid option -- '") + *c + "'";
          return false;
        }
        // The row gets no value, so a short name may be given only to rows of kind none.
        row->apply(parse, 0, "");
      }
      continue;
    }
    LongOptionRead read = readLongOption(simOptionTable(), argc, argv, i);
    if (read.problem != LongOptionProblem::none) {
      char text[refusalSize];
      describeLongOptionProblem(simOptionTable(), read, argument, text, sizeof text);
      error = text;
      if (read.problem == LongOptionProblem::unknown && namesUtilityOption(read)) {
        error += " (an option of the utility: give it after --)";
      }
      return false;
    }
    const OptionRow& row = optionTable[read.row];
    // An option without a value still passes a real, empty string, as parseValue, the message and
    // the apply functions take a non-null text.
    const char* text = read.value != nullptr ? read.value : "";
    uint64_t number = 0;
    if (!parseValue(row, text, number)) {
      error = std::string("bad value for --") + row.name + ": '" + text + "'";
      return false;
    }
    // Runs in command-line order, so the last of several values for one option holds. --help does
    // not end the loop: a bad option after it is still refused.
    row.apply(parse, number, text);
  }
  // A fresh configuration already holds one default card. Without the clear, the parsed card would
  // become the second device, while the controller answers for the first, and --no-card would have
  // no effect. Doing this after the loop also lets --no-card win over --vid and the like in either
  // order.
  options.config.devices.clear();
  if (!parse.noCard) options.config.devices.push_back(parse.card);
  return true;
}
