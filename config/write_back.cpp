#include "config/write_back.h"

#include <cstdint>
#include <cstdio>

namespace {

constexpr int counterFirstByte = 3;  // NodeID bytes 3-5 count, byte 5 lowest
constexpr int counterLastByte = 5;
constexpr uint8_t avoidedByteA = 0x42;
constexpr uint8_t avoidedByteB = 0x57;
constexpr int valueLength = 2;       // every value is rewritten as two characters
constexpr const char* valueFormat = "%02X";
constexpr const char* nodeIdKeyword = "NodeID";
constexpr int nodeIdKeywordLength = 6;

bool isHexDigit(int c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Checks, from the current position, that six values follow in the accepted form:
// each after spaces or tabs, exactly two hexadecimal digits followed by a character
// that is neither letter nor digit, or by the end of the file. Fills `valueStart` with
// each value's offset and `valuesEnd` with the offset just past the sixth.
bool findSixValues(ConfigFile& file, int64_t* valueStart, int64_t& valuesEnd) {
  for (int i = 0; i < nodeIdByteCount; ++i) {
    int c = readConfigChar(file);
    while (c == ' ' || c == '\t') c = readConfigChar(file);
    if (!isHexDigit(c)) return false;
    valueStart[i] = configFilePosition(file) - 1;
    if (!isHexDigit(readConfigChar(file))) return false;
    valuesEnd = configFilePosition(file);
    int after = readConfigChar(file);
    if (isLetterOrDigit(after)) return false;
    giveBackConfigChar(file);
  }
  return true;
}

// Rewrites the six values of a NodeID line whose "=" has just been read. A line not
// in the accepted form is left as it is and skipped.
void rewriteValues(ConfigReader& reader, const EepromImage& image) {
  ConfigFile& file = *reader.file;
  int64_t afterEquals = configFilePosition(file);
  int64_t valueStart[nodeIdByteCount];
  int64_t valuesEnd = afterEquals;
  if (!findSixValues(file, valueStart, valuesEnd)) {
    setConfigFilePosition(file, afterEquals);
    skipRestOfLine(reader);
    return;
  }
  for (int i = 0; i < nodeIdByteCount; ++i) {
    char text[valueLength + 1];
    std::snprintf(text, sizeof text, valueFormat, imageByte(image, nodeIdFirstByte + i));
    setConfigFilePosition(file, valueStart[i]);
    writeConfigBytes(file, text, valueLength);  // failures are not examined
  }
  setConfigFilePosition(file, valuesEnd);
}

}  // namespace

void advanceNodeId(EepromImage& image, bool ignore42Or57) {
  for (int i = counterLastByte; i >= counterFirstByte; --i) {
    int byteIndex = nodeIdFirstByte + i;
    uint8_t value = static_cast<uint8_t>(imageByte(image, byteIndex) + 1);
    setImageByte(image, byteIndex, value);
    if (value != 0) break;
  }
  if (ignore42Or57) return;
  for (int i = counterFirstByte; i <= counterLastByte; ++i) {
    int byteIndex = nodeIdFirstByte + i;
    uint8_t value = imageByte(image, byteIndex);
    if (value == avoidedByteA || value == avoidedByteB) {
      setImageByte(image, byteIndex, static_cast<uint8_t>(value + 1));
    }
  }
}

MessageCode writeBackNodeId(ConfigReader& reader, EepromImage& workingImage,
                            bool ignore42Or57) {
  if (!rewindConfigFile(*reader.file)) return MessageCode::fileOperationError;
  while (readKeyword(reader)) {
    // Characters after the sixth are not looked at; a shorter keyword never matches.
    if (!equalFolded(reader.tokenBuffer, nodeIdKeyword, nodeIdKeywordLength)) {
      skipRestOfLine(reader);
      continue;
    }
    int equals = nextNonBlank(reader);
    advanceNodeId(workingImage, ignore42Or57);
    if (equals != '=') {
      skipRestOfLine(reader);
      continue;
    }
    rewriteValues(reader, workingImage);
  }
  return MessageCode::none;
}
