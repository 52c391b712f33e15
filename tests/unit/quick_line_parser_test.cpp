// SPDX-License-Identifier: GPL-2.0-or-later
// The report's faster line parser reads every line as parseLogLine does: the same kind,
// the same fields, on odd lines and on lines with bytes changed at random.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "logs/log_record.h"
#include "report/quick_line_parser.h"

namespace {

// Gives the names of the field groups that differ, each followed by a space, and an empty string
// when the records agree. A group such as "names" covers several fields, so a failure points to
// the group and not to the one field.
std::string differences(const LogRecord& a, const LogRecord& b) {
  std::string out;
  auto note = [&](bool same, const char* name) {
    if (!same) out += std::string(name) + " ";
  };
  note(a.kind == b.kind, "kind");
  note(a.run == b.run, "run");
  // A value counts just when its flag is set: two records without a time agree whatever timeMs
  // holds. The flags are compared first, so testing a's flag is enough for both. The other fields
  // with a Known flag and a value follow the same pattern.
  note(a.timeKnown == b.timeKnown && (!a.timeKnown || a.timeMs == b.timeMs), "time");
  note(a.host == b.host && a.station == b.station && a.program == b.program && a.version == b.version,
       "names");
  note(a.configPath == b.configPath && a.cardSlot == b.cardSlot && a.ledgerBlock == b.ledgerBlock,
       "config/card/ledger");
  note(a.source == b.source, "source");
  note(a.nodeId == b.nodeId && a.nextNodeId == b.nextNodeId && a.retiredNodeId == b.retiredNodeId,
       "addresses");
  note(a.addressesLeftKnown == b.addressesLeftKnown &&
           (!a.addressesLeftKnown || a.addressesLeft == b.addressesLeft),
       "addresses_left");
  note(a.statusKnown == b.statusKnown && (!a.statusKnown || a.status == b.status), "status");
  note(a.messageKnown == b.messageKnown && (!a.messageKnown || a.message == b.message), "message");
  note(a.text == b.text && a.eepromKnown == b.eepromKnown, "text/eeprom");
  note(a.warnings == b.warnings, "warnings");
  note(a.durationKnown == b.durationKnown && (!a.durationKnown || a.durationMs == b.durationMs), "duration");
  note(a.offline == b.offline, "offline");
  return out;
}

// Empty when both parsers read `line` the same way.
std::string compare(const std::string& line) {
  // Both records are new for each line, so nothing a parser read from an earlier line can hide a
  // field it failed to set.
  LogRecord reference, quick;
  LogLineKind expected = parseLogLine(line, reference);
  LogLineKind got = parseLogLineQuickly(line, quick);
  if (expected != got) return "kind";
  // Fields are compared for record lines alone. For any other kind the agreement on the kind is
  // the whole result, and what a parser left in its record is not looked at.
  return expected == LogLineKind::record ? differences(reference, quick) : "";
}

// A well-formed line with strings, numbers, nulls, nested objects and a mixed array, so that the
// random changes further down strike many kinds of value.
const std::string record =
    R"({"schema":1,"record":"result","time":"2024-05-06T09:14:02.123Z","host":"pc1","station":"s1",)"
    R"("program":"prog9346","version":"1.0.0","run":"0123456789abcdef0123456789abcdef",)"
    R"("config":{"path":"/srv/6B51.cfg","sha256":"ab"},"card":{"slot":"0000:03:00.0"},)"
    R"("nodeid_source":"file","nodeid":"00:11:22:33:44:5a","next_nodeid":"00:11:22:33:44:5b",)"
    R"("retired_nodeid":null,"addresses_left":41,"status":0,"message":null,"text":null,)"
    R"("eeprom_sha256":"cd","warnings":["a",["b"],{"c":1}],"duration_ms":812})";

TEST(QuickLineParser, OddLinesReadAsTheReferenceReadsThem) {
  // Several rows sit on a limit: 18446744073709551615 is the largest unsigned 64-bit number and
  // the next row is one more, -9223372036854775809 is one below the smallest signed one, and 1e400
  // is too large for a double. Others hold a lone surrogate, bytes that are not UTF-8, repeated
  // keys and 5000 nested arrays. The row built with length 31 is 29 characters of JSON, the null
  // written after them and the literal's own closing null; without the length the string would end
  // at the first null.
  const std::string lines[] = {
      record,
      record + "\r",
      "",
      "   ",
      "garbage",
      "[1,2]",
      "42",
      R"({"record":"result","run":"x","status":-0})",
      R"({"record":"result","run":"x","status":0.0})",
      R"({"record":"result","run":"x","schema":1.0})",
      R"({"record":"result","run":"x","status":-1,"addresses_left":-5})",
      R"({"record":"result","run":"x","status":18446744073709551615})",
      R"({"record":"result","run":"x","status":18446744073709551616})",
      R"({"record":"result","run":"x","status":-9223372036854775809})",
      R"({"record":"result","run":"x","duration_ms":1e400})",
      R"({"record":"result","run":"x","station":"a\u0041"})",
      R"({"record":"result","run":"x","station":"\ud800"})",
      R"({"record":"result","run":"x","station":"\ud83d\ude00"})",
      "{\"record\":\"result\",\"run\":\"x\",\"station\":\"tab\there\"}",
      "{\"record\":\"result\",\t\"run\":\"x\"}",
      "{\"record\":\"result\",\"run\":\"x\",\"station\":\"\xff\"}",
      "{\"record\":\"result\",\"run\":\"x\",\"station\":\"\xc0\xaf\"}",
      "{\"record\":\"result\",\"run\":\"x\",\"station\":\"\xed\xa0\x80\"}",
      "{\"record\":\"result\",\"run\":\"x\",\"station\":\"caf\xc3\xa9\"}",
      std::string("{\"record\":\"result\",\"run\":\"x\"}\0", 31),
      R"({"record":"result","run":"x"} x)",
      R"({"record":"result","run":"x",})",
      R"({"record":"result","run":"x","station":"a","station":5})",
      R"({"record":"result","run":"x","config":{"path":"a","path":"b"},"card":{"slot":1}})",
      R"({"record":"result","run":"x","config":{"x":{"path":"deep"}},"warnings":[[1,[2]],{}]})",
      R"({"record":"result","run":"x","other":)" + std::string(5000, '[') + std::string(5000, ']') + "}",
      std::string(5000, '[') + std::string(5000, ']'),
      R"({"record":"result","run":"x","status":01})",
      R"({"record":"result","run":"x","time":"2024-05-06T09:14:02.5+02:00"})",
  };
  for (const std::string& line : lines) EXPECT_EQ(compare(line), "") << line;
}

TEST(QuickLineParser, LinesWithBytesChangedReadAsTheReferenceReadsThem) {
  // The seed is fixed and the numbers are taken with a plain remainder, not a library
  // distribution, so each run tests the same 20000 lines and a failure can be repeated.
  std::mt19937 random(9346);
  // An array of characters and not a string literal, so sizeof is the exact count of 20 and the
  // null byte in it is a deliberate choice.
  const char replacements[] = {'"', '\\', '{', '}', '[', ']', ',', ':', '0', '-', '.', 'e', 'u', ' ',
                               '\t', '\0', '\x80', '\xff', 'n', 't'};
  for (int round = 0; round < 20000; ++round) {
    std::string line = record;
    int changes = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < changes; ++i) {
      // The line cannot run empty here: it starts with several hundred bytes, and three changes
      // remove at most 12.
      std::size_t at = random() % line.size();
      switch (random() % 3) {
        case 0: line[at] = replacements[random() % sizeof replacements]; break;
        // Removes 1 to 4 bytes; near the end of the line erase stops at the last byte, so the
        // count needs no check.
        case 1: line.erase(at, 1 + random() % 4); break;
        default: line.insert(at, 1, replacements[random() % sizeof replacements]); break;
      }
    }
    // Stops at the first line that differs, where the table test above goes on through its rows.
    ASSERT_EQ(compare(line), "") << line;
  }
}

}  // namespace
