// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/record_text.h"

#include <cstdio>


namespace {

// Turns final messages, station addresses and captured text into strings and JSON values, and a
// finished record into one line; addFinalMessage takes its text through messageWithoutBells.
constexpr std::size_t messageTextSize = 512;

}  // namespace

std::string messageWithoutBells(MessageCode code, int64_t lineNumber) {
  char text[messageTextSize];
  formatFinalMessage(code, lineNumber, text, sizeof text);
  std::string shown;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c != '\a') shown += *c;
  }
  return shown;
}

std::string addressText(const StationAddress& nodeId) {
  char text[stationAddressTextSize];
  formatRecordAddress(nodeId, text, sizeof text);
  return text;
}

RecordJson lineList(const std::string& text) {
  RecordJson lines = RecordJson::array();
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    // Steps past the newline: "a\n\nb\n" gives "a", "" and "b", as a newline at the very end
    // starts no further element; empty text gives an empty array.
    start = end + 1;
  }
  return lines;
}

void addFinalMessage(RecordJson& json, MessageCode code, int64_t lineNumber) {
  if (code == MessageCode::none) {
    json["message"] = nullptr;
    json["text"] = nullptr;
    return;
  }
  json["message"] = static_cast<int>(code);
  json["text"] = messageWithoutBells(code, lineNumber);
}

std::string recordLine(const RecordJson& json) {
  // Indent -1 keeps the object on one line and newlines within strings are escaped, so the only
  // raw one is the last character, which callers may pop.
  return json.dump(-1, ' ', false, RecordJson::error_handler_t::replace) + "\n";
}
