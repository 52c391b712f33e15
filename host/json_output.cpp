// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/json_output.h"

#include <cstdio>

#include "host/utility_options.h"
#include "base/console.h"
#include "base/messages.h"
#include "base/system_io.h"
#include "config/eeprom_fields.h"
#include "posix/diagnostic_copy.h"
#include "host/record_text.h"

namespace {

using Json = RecordJson;

void silentConsole(const char*, std::size_t, void*) {}

std::string hexWord(uint16_t word) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(word));
  return text;
}

// The decoded fields of 64 words, named as the console's view names them: the option
// word, then each field the card holds with its value as a record writes it.
Json fieldsOf(const uint16_t* chipWords) {
  EepromImage image = imageOfChip(chipWords);
  Json fields;
  fields[textViewOptionWord] = hexWord(image.words[optionWordIndex]);
  for (int n = 0; n < viewFieldCount; ++n) {
    const EepromField& field = viewField(n);
    char value[viewLineSize];
    formatRecordValue(field, image, value, sizeof value);
    fields[field.name] = value;
  }
  return fields;
}

Json cardOf(const uint16_t* chipWords) {
  Json words = Json::array();
  for (int n = 0; n < eepromWordCount; ++n) words.push_back(hexWord(chipWords[n]));
  return Json{{"words", words}, {"fields", fieldsOf(chipWords)}};
}

const char* actionName(const JsonOutput& output) {
  if (output.version) return "version";
  const UtilityOption* function = serviceFunction(output.action);
  return function != nullptr && function->jsonAction != nullptr ? function->jsonAction : "";
}

// Why a run ended as it did: null after a success; the final message's text; the line
// of the program's own refusal; else the last line said on standard error.
Json reasonOf(const JsonOutput& output, const Json& json, int status) {
  if (status == 0) return nullptr;
  if (!json["text"].is_null()) return json["text"];
  if (!output.reason.empty()) return output.reason;
  const Json& warnings = json["warnings"];
  return warnings.empty() ? Json(nullptr) : warnings.back();
}

}  // namespace

void beginJsonOutput(JsonOutput& output, const Request& request) {
  if (!request.json || request.help) return;  // the help is text
  output.active = true;
  output.program = request.program;
  output.action = request.action;
  output.version = request.version;
  if (request.file != nullptr) output.file = request.file;
  setConsoleSink(silentConsole, nullptr);
  copyDiagnosticsTo(&output.diagnostics);
}

void endJsonOutput(JsonOutput& output, const ServiceReport& report, int status) {
  if (!output.active) return;
  setConsoleSink(nullptr, nullptr);
  copyDiagnosticsTo(nullptr);
  Json json;
  json["program"] = output.program;
  json["version"] = programVersion;
  const char* action = actionName(output);
  json["action"] = *action != '\0' ? Json(action) : Json(nullptr);
  json["status"] = status;
  if (!output.version) {
    addFinalMessage(json, report.code, report.lineNumber);
    if (output.action == ServiceAction::check) {
      if (report.predicted) {
        Json check;
        check["fields"] = fieldsOf(report.imageChip);
        check["nodeid"] = addressText(report.nodeId);
        check["next_nodeid"] = addressText(report.nodeIdAfter);
        check["addresses_left"] = report.blockGiven ? Json(report.addressesLeft) : Json(nullptr);
        json["check"] = check;
      } else {
        json["check"] = nullptr;
      }
    } else {
      json["card"] = report.cardRead ? cardOf(report.cardWords) : Json(nullptr);
      if (!output.file.empty()) json["file"] = output.file;
    }
    if (output.action == ServiceAction::verify) {
      Json differences = Json::array();
      for (int n = 0; n < report.differenceCount; ++n) {
        const WordDifference& d = report.differences[n];
        char fields[viewLineSize];
        describeFieldsAt(d.address, static_cast<uint16_t>(d.card ^ d.file), fields, sizeof fields);
        differences.push_back(Json{{"address", d.address},
                                   {"card", hexWord(d.card)},
                                   {"file", hexWord(d.file)},
                                   {"fields", fields}});
      }
      json["differences"] = differences;
    }
    json["warnings"] = lineList(output.diagnostics);
    json["reason"] = reasonOf(output, json, status);
  }
  std::string text = recordLine(json);
  systemWriteConsole(text.data(), text.size());
}
