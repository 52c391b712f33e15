// SPDX-License-Identifier: GPL-2.0-or-later
#include "config/write_back.h"

#include "config/commands.h"
#include "base/hex_digit.h"

namespace {

constexpr int nodeIdKeywordLength = 6;  // characters of a keyword that must match

// Checks, from the current position, that six values follow in the accepted form:
// each after spaces or tabs, exactly two hexadecimal digits followed by a character
// that is neither letter nor digit, or by the end of the file. Fills in each value's
// offset and characters, and `valuesEnd` with the offset just past the sixth.
bool findSixValues(ConfigFile& file, NodeIdRewrite& line, int64_t& valuesEnd) {
  for (int i = 0; i < nodeIdByteCount; ++i) {
    int c = readConfigChar(file);
    while (c == ' ' || c == '\t') c = readConfigChar(file);
    if (hexDigitValue(c) < 0) return false;
    line.valueOffset[i] = configFilePosition(file) - 1;
    int second = readConfigChar(file);
    if (hexDigitValue(second) < 0) return false;
    line.before[i][0] = static_cast<char>(c);
    line.before[i][1] = static_cast<char>(second);
    valuesEnd = configFilePosition(file);
    int after = readConfigChar(file);
    if (isLetterOrDigit(after)) return false;
    giveBackConfigChar(file);
  }
  return true;
}

void setAfter(NodeIdRewrite& line, const EepromImage& image) {
  StationAddress nodeId = nodeIdOf(image);
  for (int i = 0; i < nodeIdByteCount; ++i) {
    uint8_t value = nodeId.bytes[i];
    line.after[i][0] = hexDigitOf(value >> 4);
    line.after[i][1] = hexDigitOf(value & 0x0F);
  }
}

// Writes six values of two characters each at the line's value offsets: its `after`
// characters to rewrite it, its `before` ones to give it back.
bool writeValues(ConfigFile& file, const NodeIdRewrite& line,
                 const char (*values)[nodeIdValueLength]) {
  for (int i = 0; i < nodeIdByteCount; ++i) {
    setConfigFilePosition(file, line.valueOffset[i]);
    if (!writeConfigBytes(file, values[i], nodeIdValueLength)) return false;
  }
  return true;
}

// Whether the line's six values read as `after` now.
bool holdsWritten(ConfigFile& file, const NodeIdRewrite& line) {
  for (int i = 0; i < nodeIdByteCount; ++i) {
    setConfigFilePosition(file, line.valueOffset[i]);
    for (int k = 0; k < nodeIdValueLength; ++k) {
      if (readConfigChar(file) != static_cast<unsigned char>(line.after[i][k])) return false;
    }
  }
  return true;
}

}  // namespace

bool advanceNodeId(EepromImage& image, bool ignore42Or57) {
  StationAddress nodeId = nodeIdOf(image);
  bool wrapped = advanceStationAddress(nodeId, ignore42Or57);
  setNodeId(image, nodeId);
  return wrapped;
}

WriteBackPlan planNodeIdWriteBack(ConfigReader& reader, EepromImage& image, bool ignore42Or57,
                                  NodeIdWriteBack& plan) {
  plan.count = 0;
  plan.addressBlockUsedUp = false;
  ConfigFile& file = *reader.file;
  if (!rewindConfigFile(file)) return WriteBackPlan::cannotRead;
  while (readKeyword(reader)) {
    // Characters after the sixth are not looked at; a shorter keyword never matches.
    if (!equalFolded(reader.tokenBuffer, eepromFields[fieldNodeID].name, nodeIdKeywordLength)) {
      skipRestOfLine(reader);
      continue;
    }
    int equals = nextNonBlank(reader);
    if (advanceNodeId(image, ignore42Or57)) plan.addressBlockUsedUp = true;
    if (equals != '=') {
      skipRestOfLine(reader);
      continue;
    }
    NodeIdRewrite line{};
    int64_t afterEquals = configFilePosition(file);
    int64_t valuesEnd = afterEquals;
    if (!findSixValues(file, line, valuesEnd)) {
      // Not in the accepted form: left as it is, and the rest of it skipped.
      setConfigFilePosition(file, afterEquals);
      skipRestOfLine(reader);
      continue;
    }
    if (plan.count == maxNodeIdRewrites) return WriteBackPlan::tooManyLines;
    setAfter(line, image);
    plan.lines[plan.count++] = line;
    setConfigFilePosition(file, valuesEnd);
  }
  return file.readFailed ? WriteBackPlan::cannotRead : WriteBackPlan::planned;
}

const NodeIdRewrite* findRewrite(const NodeIdWriteBack& plan, int64_t valueOffset) {
  for (int n = 0; n < plan.count; ++n) {
    if (plan.lines[n].valueOffset[0] == valueOffset) return &plan.lines[n];
  }
  return nullptr;
}

bool writeBackRewrites(const NodeIdWriteBack& plan, int64_t valueOffset) {
  return findRewrite(plan, valueOffset) != nullptr;
}

bool writeBackHolds(ConfigFile& file, const NodeIdWriteBack& plan, int64_t valueOffset) {
  const NodeIdRewrite* line = findRewrite(plan, valueOffset);
  return line != nullptr && holdsWritten(file, *line) && !file.readFailed;
}

bool applyNodeIdWriteBack(ConfigFile& file, const NodeIdWriteBack& plan) {
  bool written = true;
  for (int n = 0; n < plan.count; ++n) {
    if (!writeValues(file, plan.lines[n], plan.lines[n].after)) written = false;
  }
  return written;
}

bool undoNodeIdWriteBack(ConfigFile& file, const NodeIdWriteBack& plan) {
  if (!rewindConfigFile(file)) return false;  // what is on disk decides
  bool restored = true;
  for (int n = 0; n < plan.count; ++n) {
    if (!holdsWritten(file, plan.lines[n])) continue;
    if (!writeValues(file, plan.lines[n], plan.lines[n].before)) restored = false;
  }
  return restored && !file.readFailed;
}
