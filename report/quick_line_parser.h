// SPDX-License-Identifier: GPL-2.0-or-later
// parseLogLine, faster: a line is parsed with simdjson into a tree walked as the record's
// fields (logs/record_fields.h), so that it reads the same fields the same way. A line
// whose reading could differ between the two parsers is handed to parseLogLine itself:
// one simdjson refuses (it may still be JSON, say a number too big for 64 bits), and, to
// be safe where the two parsers' rules are not held against each other byte for byte,
// one with a control character or a "\u" escape, and one with a number with a fraction
// or exponent among the record's own fields. Real records have none of them. Where
// simdjson is not installed this is parseLogLine.
#pragma once

#include <string_view>

#include "logs/log_record.h"

LogLineKind parseLogLineQuickly(std::string_view line, LogRecord& record);
