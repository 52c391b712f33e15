// SPDX-License-Identifier: GPL-2.0-or-later
#include "logs/log_record.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "base/hex_digit.h"
#include "base/station_address.h"
#include "logs/record_fields.h"

namespace {

using Field = RecordField;

struct FieldName {
  std::string_view name;
  Field field;
};

constexpr FieldName fieldNames[] = {
    {"record", Field::record},
    {"schema", Field::schema},
    {"run", Field::run},
    {"time", Field::time},
    {"host", Field::host},
    {"station", Field::station},
    {"program", Field::program},
    {"version", Field::version},
    {"config", Field::config},
    {"card", Field::card},
    {"nodeid_source", Field::source},
    {"nodeid", Field::nodeId},
    {"next_nodeid", Field::nextNodeId},
    {"retired_nodeid", Field::retiredNodeId},
    {"addresses_left", Field::addressesLeft},
    {"status", Field::status},
    {"message", Field::message},
    {"text", Field::text},
    {"eeprom_sha256", Field::eeprom},
    {"warnings", Field::warnings},
    {"duration_ms", Field::duration},
    {"ledger", Field::ledger},
};

Field fieldOf(std::string_view key) {
  for (const FieldName& name : fieldNames) {
    if (name.name == key) return name.field;
  }
  return Field::other;
}

constexpr int addressBytes = stationAddressByteCount;
constexpr std::size_t addressTextSize = addressBytes * 3 - 1;
constexpr int64_t msPerSecond = 1000;
constexpr int64_t secondsPerDay = 86400;

bool isBlank(std::string_view line) {
  for (char c : line) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  }
  return true;
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// Reads `count` decimal digits at `at`; false when one is not a digit.
bool readDigits(std::string_view text, std::size_t at, std::size_t count, int64_t& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// The parser's events handed to the record's fields.
class RecordSax {
 public:
  using Json = nlohmann::json;

  explicit RecordSax(LogRecord& record) : fields(record) {}

  bool null() { return fields.scalar(); }
  bool boolean(bool value) { return fields.boolean(value); }
  bool number_integer(Json::number_integer_t value) { return fields.integer(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return fields.unsignedInteger(value); }
  bool number_float(Json::number_float_t, const Json::string_t&) { return fields.scalar(); }
  bool binary(Json::binary_t&) { return fields.scalar(); }
  bool string(Json::string_t& value) { return fields.string(value); }
  bool start_object(std::size_t) { return fields.startObject(); }
  bool start_array(std::size_t) { return fields.startArray(); }
  bool end_object() { return fields.leave(); }
  bool end_array() { return fields.leave(); }
  bool key(Json::string_t& name) { return fields.key(name); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    fields.failed();
    return false;
  }

  RecordFields fields;
};

}  // namespace

RecordFields::RecordFields(LogRecord& record) : record_(record) {
  std::string* strings[] = {&record.run,     &record.host,       &record.station,
                            &record.program, &record.version,    &record.configPath,
                            &record.cardSlot, &record.ledgerBlock, &record.text};
  std::string keep[std::size(strings)];
  for (std::size_t i = 0; i < std::size(strings); ++i) keep[i] = std::move(*strings[i]);
  record = LogRecord{};
  for (std::size_t i = 0; i < std::size(strings); ++i) {
    *strings[i] = std::move(keep[i]);
    strings[i]->clear();
  }
}

bool RecordFields::integer(int64_t value) {
  if (depth_ == 1) integerField(value);
  return scalar();
}

bool RecordFields::unsignedInteger(uint64_t value) {
  if (depth_ == 1 && value <= static_cast<uint64_t>(INT64_MAX)) integerField(static_cast<int64_t>(value));
  return scalar();
}

bool RecordFields::string(std::string_view value) {
  if (depth_ == 1) {
    topString(value);
  } else if (depth_ == 2 && inner_ && field_ == Field::config) {
    record_.configPath = value;
  } else if (depth_ == 2 && inner_ && field_ == Field::card) {
    record_.cardSlot = value;
  } else if (depth_ == 2 && inner_ && field_ == Field::ledger) {
    record_.ledgerBlock = value;
  }
  return scalar();
}

bool RecordFields::boolean(bool value) {
  if (depth_ == 2 && atOffline_ && field_ == Field::ledger) record_.offline = value;
  return scalar();
}

bool RecordFields::startObject() {
  if (depth_ == 0) isObject_ = true;
  if (depth_ == 1) nestedObject_ = true;
  return enter();
}

bool RecordFields::startArray() {
  if (depth_ == 1) nestedObject_ = false;
  return enter();
}

bool RecordFields::key(std::string_view name) {
  if (depth_ == 1) {
    field_ = fieldOf(name);
    forget(field_);
  } else if (depth_ == 2 && nestedObject_) {
    inner_ = (field_ == Field::config && name == "path") || (field_ == Field::card && name == "slot") ||
             (field_ == Field::ledger && name == "block");
    if (inner_ && field_ == Field::config) record_.configPath.clear();
    if (inner_ && field_ == Field::card) record_.cardSlot.clear();
    if (inner_ && field_ == Field::ledger) record_.ledgerBlock.clear();
    atOffline_ = field_ == Field::ledger && name == "offline";
  }
  return true;
}

// A repeated key replaces the earlier value: the field is absent until its new value.
void RecordFields::forget(Field field) {
  switch (field) {
    case Field::record: kindKnown_ = false; break;
    case Field::schema: schemaKnown_ = false; break;
    case Field::run: record_.run.clear(); break;
    case Field::time: record_.timeKnown = false; break;
    case Field::host: record_.host.clear(); break;
    case Field::station: record_.station.clear(); break;
    case Field::program: record_.program.clear(); break;
    case Field::version: record_.version.clear(); break;
    case Field::config: record_.configPath.clear(); break;
    case Field::card: record_.cardSlot.clear(); break;
    case Field::ledger:
      record_.ledgerBlock.clear();
      record_.offline = false;
      break;
    case Field::source: record_.source = LogAddressSource::unknown; break;
    case Field::nodeId: record_.nodeId = {}; break;
    case Field::nextNodeId: record_.nextNodeId = {}; break;
    case Field::retiredNodeId: record_.retiredNodeId = {}; break;
    case Field::addressesLeft: record_.addressesLeftKnown = false; break;
    case Field::status: record_.statusKnown = false; break;
    case Field::message: record_.messageKnown = false; break;
    case Field::text: record_.text.clear(); break;
    case Field::eeprom: record_.eepromKnown = false; break;
    case Field::warnings: record_.warnings = 0; break;
    case Field::duration: record_.durationKnown = false; break;
    case Field::other: break;
  }
}

void RecordFields::integerField(int64_t value) {
  switch (field_) {
    case Field::schema: schemaKnown_ = value == logSchema; break;
    case Field::addressesLeft:
      record_.addressesLeft = value;
      record_.addressesLeftKnown = true;
      break;
    case Field::status:
      record_.status = value;
      record_.statusKnown = true;
      break;
    case Field::message:
      record_.message = value;
      record_.messageKnown = true;
      break;
    case Field::duration:
      record_.durationMs = value;
      record_.durationKnown = true;
      break;
    default: break;
  }
}

void RecordFields::topString(std::string_view value) {
  switch (field_) {
    case Field::record:
      kindKnown_ = value == "reserved" || value == "result";
      record_.kind = value == "reserved" ? LogRecordKind::reserved : LogRecordKind::result;
      break;
    case Field::run: record_.run = value; break;
    case Field::time: record_.timeKnown = parseLogTime(value, record_.timeMs); break;
    case Field::host: record_.host = value; break;
    case Field::station: record_.station = value; break;
    case Field::program: record_.program = value; break;
    case Field::version: record_.version = value; break;
    case Field::source:
      record_.source = value == "file"     ? LogAddressSource::file
                       : value == "nodeid" ? LogAddressSource::nodeid
                       : value == "card"   ? LogAddressSource::card
                                           : LogAddressSource::unknown;
      break;
    case Field::nodeId: record_.nodeId = parseLogAddress(value); break;
    case Field::nextNodeId: record_.nextNodeId = parseLogAddress(value); break;
    case Field::retiredNodeId: record_.retiredNodeId = parseLogAddress(value); break;
    case Field::text: record_.text = value; break;
    case Field::eeprom: record_.eepromKnown = true; break;
    default: break;
  }
}

// A value directly inside "warnings" is one of its lines.
bool RecordFields::scalar() {
  if (depth_ == 2 && !nestedObject_ && field_ == Field::warnings) ++record_.warnings;
  return true;
}

bool RecordFields::enter() {
  scalar();
  ++depth_;
  return true;
}

bool RecordFields::leave() {
  --depth_;
  if (depth_ == 1) {
    inner_ = false;
    atOffline_ = false;
  }
  return true;
}

LogLineKind parseLogLine(std::string_view line, LogRecord& record) {
  if (isBlank(line)) return LogLineKind::blank;
  RecordSax sax(record);
  bool parsed = nlohmann::json::sax_parse(line.begin(), line.end(), &sax,
                                          nlohmann::json::input_format_t::json, true, false);
  return parsed && sax.fields.isRecord() ? LogLineKind::record : LogLineKind::notRecord;
}

LogLineKind parseLogLineOfAnySchema(std::string_view line, LogRecord& record) {
  if (isBlank(line)) return LogLineKind::blank;
  RecordSax sax(record);
  bool parsed = nlohmann::json::sax_parse(line.begin(), line.end(), &sax,
                                          nlohmann::json::input_format_t::json, true, false);
  return parsed && sax.fields.isRecordOfAnySchema() ? LogLineKind::record : LogLineKind::notRecord;
}

LogAddress parseLogAddress(std::string_view text) {
  LogAddress address;
  if (text.size() != addressTextSize) return address;
  StationAddress bytes;
  for (int i = 0; i < addressBytes; ++i) {
    std::size_t at = static_cast<std::size_t>(i) * 3;
    int high = hexDigitValue(text[at]);
    int low = hexDigitValue(text[at + 1]);
    if (high < 0 || low < 0 || (i + 1 < addressBytes && text[at + 2] != ':')) return LogAddress{};
    bytes.bytes[i] = static_cast<uint8_t>(high << 4 | low);
  }
  address.value = stationAddressValue(bytes);
  address.known = true;
  return address;
}

std::string logAddressText(LogAddress address) {
  char text[addressTextSize + 1];
  const StationAddress bytes = stationAddressOfValue(address.value);
  const uint8_t* b = bytes.bytes;
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4],
                b[5]);
  return text;
}

bool parseLogTime(std::string_view text, int64_t& timeMs) {
  int64_t year, month, day, hour, minute, second;
  if (!readDigits(text, 0, 4, year) || text.size() < 19 || text[4] != '-' ||
      !readDigits(text, 5, 2, month) || text[7] != '-' || !readDigits(text, 8, 2, day) ||
      (text[10] != 'T' && text[10] != 't') || !readDigits(text, 11, 2, hour) ||
      text[13] != ':' || !readDigits(text, 14, 2, minute) || text[16] != ':' ||
      !readDigits(text, 17, 2, second)) {
    return false;
  }
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
    return false;
  }
  std::size_t at = 19;
  int64_t millis = 0;
  if (at < text.size() && text[at] == '.') {
    std::size_t digits = 0;
    for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
      if (digits < 3) millis = millis * 10 + (text[at] - '0');
    }
    if (digits == 0) return false;
    for (; digits < 3; ++digits) millis *= 10;
  }
  int64_t offsetMinutes = 0;
  if (at + 1 == text.size() && (text[at] == 'Z' || text[at] == 'z')) {
    // UTC
  } else if (at + 6 == text.size() && (text[at] == '+' || text[at] == '-') && text[at + 3] == ':') {
    int64_t offsetHours, offsetMinute;
    if (!readDigits(text, at + 1, 2, offsetHours) || !readDigits(text, at + 4, 2, offsetMinute) ||
        offsetHours > 23 || offsetMinute > 59) {
      return false;
    }
    offsetMinutes = (offsetHours * 60 + offsetMinute) * (text[at] == '-' ? -1 : 1);
  } else {
    return false;
  }
  int64_t seconds = daysFromCivil(year, month, day) * secondsPerDay + hour * 3600 + minute * 60 +
                    second - offsetMinutes * 60;
  timeMs = seconds * msPerSecond + millis;
  return true;
}

std::string logTimeText(int64_t timeMs) {
  int64_t millis = timeMs % msPerSecond;
  int64_t seconds = timeMs / msPerSecond;
  if (millis < 0) {
    millis += msPerSecond;
    --seconds;
  }
  int64_t days = seconds / secondsPerDay;
  int64_t rest = seconds % secondsPerDay;
  if (rest < 0) {
    rest += secondsPerDay;
    --days;
  }
  // Civil date from days since 1970 (the inverse of daysFromCivil).
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  const int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  const int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  const int64_t year = yearOfEra + era * 400 + (month <= 2);
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03lldZ",
                static_cast<long long>(year), static_cast<long long>(month),
                static_cast<long long>(day), static_cast<long long>(rest / 3600),
                static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60),
                static_cast<long long>(millis));
  return text;
}

bool sameRunId(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
    if (x != y) return false;
  }
  return true;
}
