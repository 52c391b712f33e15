// SPDX-License-Identifier: GPL-2.0-or-later
#include "benchmarks/bench_configs.h"

#include <cstdio>
#include <iterator>

namespace {

constexpr const char* lineEnd = "\r\n";
constexpr int64_t lineEndLength = 2;

// A card that differs from the defaults: the station address and the medium.
constexpr const char* commentsHeader =
    "; Generated configuration: a station address and a medium, then comments.\r\n"
    "NodeID = 00 11 22 33 44 55\r\n"
    "Medium = 10BASET\r\n";

// One of each command, none of them repeated later, no 42h or 57h in NodeID or ProductID.
constexpr const char* commandsHeader =
    "; Generated configuration: every command once, then lines the reader rejects.\r\n"
    "NodeID = 00 11 22 33 44 55\r\n"
    "Medium = 10BASET\r\n"
    "BootROM = 16K\r\n"
    "PWRDN = NOTUSED\r\n"
    "EARLY = USED\r\n"
    "ProductID = 01 02 03 04 05 06 07 08\r\n"
    "LEDS1_0 = LINKRXTX\r\n"
    "FUDUP = USED\r\n"
    "FCE = USED\r\n"
    "PauseType = 88 08\r\n"
    "PauseID = 01 80 C2 00 00 01\r\n"
    "ASID = 00 00\r\n"
    "VID = 5A 7E\r\n"
    "DID = 51 6B\r\n"
    "SVID = 5A 7E\r\n"
    "SID = 01 00\r\n";

// Rejected by the reader, found and rewritten by the write-back. The first one comes
// early enough for the 1 KB files to hold one; the others start the following
// spareLineCount - 1 equal parts of the file.
constexpr std::size_t spareLineSlot = 4;
constexpr const char* spareLine = "NodeID_Spare = 00 11 22 33 44 55";

constexpr const char* commentLines[] = {
    "; The last three bytes of the station address count up card after card.",
    ";   Medium selects the connector: AUTO, 10BASET, 10BASE2 or 10BASE5.",
    "; Values stand on the line of the equals sign, separated by blanks.",
    ";\tKeywords and value words may be written in any letter case.",
};

// Every one ends in rejectLine: unknown keywords with values, and known keywords
// without an equals sign (rejected before the duplicate check).
constexpr const char* rejectedLines[] = {
    "TxThreshold = 3F 00",
    "RxMode = PROMISC",
    "WakeOnLan = USED",
    "Medium 10BASET",
    "IrqLine = 0B",
    "ChecksumOffload = NOTUSED ; not a command of this card",
    "BootROM : 16K",
    "CableTest = 01 02 03 04",
};

const char* fillerLine(ConfigKind kind, std::size_t index) {
  if (kind == ConfigKind::comments) return commentLines[index % std::size(commentLines)];
  return rejectedLines[index % std::size(rejectedLines)];
}

// Fills the last `room` bytes with one comment line (a bare line end or blanks when
// there is too little room for a semicolon).
void appendPadding(std::string& text, int64_t room) {
  if (room <= 0) return;
  if (room < lineEndLength + 1) {
    text.append(static_cast<std::size_t>(room), ' ');
    return;
  }
  text += ';';
  text.append(static_cast<std::size_t>(room - 1 - lineEndLength), '-');
  text += lineEnd;
}

}  // namespace

const char* configKindName(ConfigKind kind) {
  return kind == ConfigKind::comments ? "comments" : "commands";
}

std::string configSizeName(int64_t size) {
  if (size >= (int64_t{1} << 20)) return std::to_string(size >> 20) + "MB";
  return std::to_string(size >> 10) + "KB";
}

std::string configFileNameFor(ConfigKind kind, int64_t size) {
  return std::string(configKindName(kind)) + "-" + configSizeName(size) + ".cfg";
}

std::string generateConfig(ConfigKind kind, int64_t size) {
  std::string text = kind == ConfigKind::comments ? commentsHeader : commandsHeader;
  text.reserve(static_cast<std::size_t>(size));
  int sparesWritten = 0;
  for (std::size_t index = 0;; ++index) {
    bool spare = index == spareLineSlot ||
                 (sparesWritten > 0 && sparesWritten < spareLineCount &&
                  static_cast<int64_t>(text.size()) >= size / spareLineCount * sparesWritten);
    std::string line = std::string(spare ? spareLine : fillerLine(kind, index)) + lineEnd;
    if (static_cast<int64_t>(text.size() + line.size()) > size) break;
    text += line;
    if (spare) ++sparesWritten;
  }
  appendPadding(text, size - static_cast<int64_t>(text.size()));
  return text;
}

bool writeAllConfigs(const std::string& folder) {
  for (int k = 0; k < configKindCount; ++k) {
    ConfigKind kind = static_cast<ConfigKind>(k);
    for (int64_t size : configSizes) {
      std::string path = folder + "/" + configFileNameFor(kind, size);
      std::string text = generateConfig(kind, size);
      std::FILE* out = std::fopen(path.c_str(), "wb");
      if (out == nullptr) return false;
      bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
      if (std::fclose(out) != 0 || !written) return false;
    }
  }
  return true;
}
