// SPDX-License-Identifier: GPL-2.0-or-later
#include "report/quick_line_parser.h"

#ifndef PROG9346_HAVE_SIMDJSON

LogLineKind parseLogLineQuickly(std::string_view line, LogRecord& record) { return parseLogLine(line, record); }

#else

#include <simdjson.h>

#include <cstring>
#include <vector>

#include "logs/record_fields.h"

namespace {

// Whether the tree's values reached the fields as nlohmann-json's events would have;
// false: read the line with parseLogLine instead.
bool walk(const simdjson::dom::element& value, RecordFields& fields) {
  using Type = simdjson::dom::element_type;
  switch (value.type()) {
    case Type::OBJECT: {
      fields.startObject();
      // Deeper than a top-level field's own members nothing is kept: not walked.
      simdjson::dom::object object;
      if (fields.depth() <= 2 && value.get(object) == simdjson::SUCCESS) {
        for (simdjson::dom::key_value_pair member : object) {
          fields.key(member.key);
          if (!walk(member.value, fields)) return false;
        }
      }
      return fields.leave();
    }
    case Type::ARRAY: {
      fields.startArray();
      simdjson::dom::array array;
      if (fields.depth() <= 2 && value.get(array) == simdjson::SUCCESS) {
        for (simdjson::dom::element element : array) {
          if (!walk(element, fields)) return false;
        }
      }
      return fields.leave();
    }
    case Type::INT64: {
      int64_t number = 0;
      return value.get(number) == simdjson::SUCCESS && fields.integer(number);
    }
    case Type::UINT64: {
      uint64_t number = 0;
      return value.get(number) == simdjson::SUCCESS && fields.unsignedInteger(number);
    }
    // A number with a fraction or an exponent among the record's own fields: to be safe,
    // read by parseLogLine.
    case Type::DOUBLE: return fields.depth() == 1 ? false : fields.scalar();
    case Type::STRING: {
      std::string_view text;
      return value.get(text) == simdjson::SUCCESS && fields.string(text);
    }
    case Type::BOOL: {
      bool flag = false;
      return value.get(flag) == simdjson::SUCCESS && fields.boolean(flag);
    }
    case Type::NULL_VALUE: return fields.scalar();
  }
  return false;
}

// Lines left to nlohmann-json to be safe: control characters (a tab in a string is no
// JSON, a tab between values is) and \u escapes (surrogates). The carriage return of a
// CR LF line end is neither.
bool needsTheReference(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  for (std::size_t i = 0; i < line.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (c < 0x20) return true;
    if (c == '\\' && i + 1 < line.size() && line[i + 1] == 'u') return true;
  }
  return false;
}

}  // namespace

LogLineKind parseLogLineQuickly(std::string_view line, LogRecord& record) {
  if (needsTheReference(line)) return parseLogLine(line, record);
  thread_local simdjson::dom::parser parser;
  thread_local std::vector<char> padded;
  if (padded.size() < line.size() + simdjson::SIMDJSON_PADDING) padded.resize(line.size() + simdjson::SIMDJSON_PADDING);
  std::memcpy(padded.data(), line.data(), line.size());
  simdjson::dom::element root;
  if (parser.parse(padded.data(), line.size(), false).get(root) != simdjson::SUCCESS) {
    return parseLogLine(line, record);
  }
  RecordFields fields(record);
  if (!walk(root, fields)) return parseLogLine(line, record);
  return fields.isRecord() ? LogLineKind::record : LogLineKind::notRecord;
}

#endif
