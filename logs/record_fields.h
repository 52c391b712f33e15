// SPDX-License-Identifier: GPL-2.0-or-later
// The fields of one record kept from a JSON parser's events, with no tree built: the
// values, objects and arrays of one line in their order, as a streaming parser reports
// them. parseLogLine drives it from nlohmann-json's SAX parser; another parser may
// drive it too, so that both read every line the same way.
#pragma once

#include <cstdint>
#include <string_view>

#include "logs/log_record.h"

// The top-level fields a reader keeps; every other key is skipped with its value.
enum class RecordField : uint8_t {
  other,
  record,
  schema,
  run,
  time,
  host,
  station,
  program,
  version,
  config,
  card,
  ledger,
  source,
  nodeId,
  nextNodeId,
  retiredNodeId,
  addressesLeft,
  status,
  message,
  text,
  eeprom,
  warnings,
  duration,
};

class RecordFields {
 public:
  // Empties `record` (keeping its strings' storage) for the line about to be read.
  explicit RecordFields(LogRecord& record);

  // After the line's last event: whether it was one record.
  bool isRecord() const { return isObject_ && kindKnown_ && !record_.run.empty() && schemaKnown_; }
  // Whether it was one record, whatever its "schema" said.
  bool isRecordOfAnySchema() const { return isObject_ && kindKnown_ && !record_.run.empty(); }

  // The events; each returns true (go on).
  bool scalar();  // null, a number with a fraction or an exponent
  bool boolean(bool value);
  bool integer(int64_t value);
  bool unsignedInteger(uint64_t value);
  bool string(std::string_view value);
  bool startObject();
  bool startArray();
  bool leave();  // the end of an object or an array
  bool key(std::string_view name);
  void failed() { isObject_ = false; }  // the line is not JSON

  int depth() const { return depth_; }

 private:
  void forget(RecordField field);
  void integerField(int64_t value);
  void topString(std::string_view value);
  bool enter();

  LogRecord& record_;
  int depth_ = 0;
  bool isObject_ = false;
  bool kindKnown_ = false;
  bool schemaKnown_ = true;    // no "schema": schema 1
  RecordField field_ = RecordField::other;
  bool nestedObject_ = false;  // the current top-level value is an object (else an array)
  bool inner_ = false;         // at "config"."path", "card"."slot" or "ledger"."block"
  bool atOffline_ = false;     // at "ledger"."offline"
};
