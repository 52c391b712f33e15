// SPDX-License-Identifier: GPL-2.0-or-later
// Texts of the machine-readable outputs (the run log, --json): the final message
// without its BEL characters, and standard error as a list of lines.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "base/messages.h"
#include "base/station_address.h"

using RecordJson = nlohmann::ordered_json;

// The text of a final message as the console shows it, less every BEL character.
std::string messageWithoutBells(MessageCode code, int64_t lineNumber);

// A station address as a label prints it: 00:11:22:33:44:55.
std::string addressText(const StationAddress& nodeId);

// `text` cut at its line ends, one element per line.
RecordJson lineList(const std::string& text);

// Null, or the message's number and text, as the fields "message" and "text" of `json`.
void addFinalMessage(RecordJson& json, MessageCode code, int64_t lineNumber);

// The record as one line of JSON, with its line end; bytes that are not UTF-8 (a station
// name, a path) are replaced rather than refused.
std::string recordLine(const RecordJson& json);
