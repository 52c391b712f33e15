// SPDX-License-Identifier: GPL-2.0-or-later
// The run log read back: which lines are records, the fields kept from them whatever
// the JSON holds, and the reading rule of a log that is still being written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include <vector>

#include "logs/log_reading.h"
#include "logs/log_record.h"
#include "tests/support/log_reference.h"
#include "tests/support/test_support.h"

namespace {

// Holds the log's parsers and readers to fixed texts, from a single line up to a file that changes
// between reads. The record tests hand lines to parseLogLine and compare the filled LogRecord with
// literals. The reading tests gather the run of each record given to a callback, so that both
// order and completeness are checked beside the counts and results. readLogBuffer takes its bytes
// whole, while readLogAppended goes on from a LogCursor, so the steps of the appended-log test
// depend on the ones before them.
const std::string goodResult =
    R"({"record":"result","time":"2024-05-06T09:14:02.123Z","host":"pc1","station":"bench3",)"
    R"("program":"prog9346-sim","version":"1.0.0","run":"0123456789abcdef0123456789ABCDEF",)"
    R"("config":{"path":"/srv/line/6B51.cfg","sha256":null},"card":{"slot":"0000:03:00.0",)"
    R"("vendor":"7e5a","device":"6b51"},"nodeid_source":"file","nodeid":"00:11:22:33:44:5A",)"
    R"("next_nodeid":"00:11:22:33:44:5b","retired_nodeid":null,"addresses_left":41,"status":0,)"
    R"("message":null,"text":null,"eeprom_sha256":"ab","warnings":["one",{"x":[1]},"three"],)"
    R"("duration_ms":812})";

TEST(LogRecord, AWholeRecordKeepsItsFields) {
  LogRecord record;
  // The added "\r\n" shows that a line may be handed over with its ending still on it.
  ASSERT_EQ(parseLogLine(goodResult + "\r\n", record), LogLineKind::record);
  EXPECT_EQ(record.kind, LogRecordKind::result);
  EXPECT_EQ(record.run, "0123456789abcdef0123456789ABCDEF");
  EXPECT_TRUE(record.timeKnown);
  EXPECT_EQ(logTimeText(record.timeMs), "2024-05-06T09:14:02.123Z");
  EXPECT_EQ(record.host, "pc1");
  EXPECT_EQ(record.station, "bench3");
  EXPECT_EQ(record.program, "prog9346-sim");
  EXPECT_EQ(record.configPath, "/srv/line/6B51.cfg");
  EXPECT_EQ(record.cardSlot, "0000:03:00.0");
  EXPECT_EQ(record.source, LogAddressSource::file);
  // The line spells the last byte 5A: the text form comes out in lower case, while run above keeps
  // the capitals it was written with.
  EXPECT_EQ(logAddressText(record.nodeId), "00:11:22:33:44:5a");
  EXPECT_EQ(record.nodeId, parseLogAddress("00:11:22:33:44:5a"));
  // The six bytes form one number with the first byte highest, so 00:11:22:33:44:5b is
  // 0x00112233445b.
  EXPECT_EQ(record.nextNodeId.value, 0x00112233445bu);
  // A JSON null leaves the address unknown, which is not the same as an address of zero.
  EXPECT_FALSE(record.retiredNodeId.known);
  EXPECT_TRUE(record.addressesLeftKnown);
  EXPECT_EQ(record.addressesLeft, 41);
  // Status 0 is a value like another, so only the flag tells it from a status that the line does
  // not give.
  EXPECT_TRUE(record.statusKnown);
  EXPECT_EQ(record.status, 0);
  EXPECT_FALSE(record.messageKnown);
  EXPECT_TRUE(record.eepromKnown);
  // The elements are counted whatever their type: two strings and one object make 3.
  EXPECT_EQ(record.warnings, 3);
  EXPECT_EQ(record.durationMs, 812);
}

// The name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
struct LineCase {
  const char* name;
  std::string line;
  LogLineKind kind;
};

class LineKinds : public testing::TestWithParam<LineCase> {};

TEST_P(LineKinds, EveryLineIsOneKind) {
  LogRecord record;
  EXPECT_EQ(parseLogLine(GetParam().line, record), GetParam().kind) << GetParam().line;
}

// A record needs a known kind and a non-empty run, both strings, and a schema that is either
// absent or the number 1. In kind_repeated the last value, 7, replaces "result" and the line is
// refused. The deep cases nest tens of thousands of brackets, which would exhaust the stack of a
// parser that recursed for each one; inside a field that is not kept, such nesting must not cost
// the record.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineKinds,
    testing::Values(
        LineCase{"blank", " \t\r", LogLineKind::blank},
        LineCase{"empty", "", LogLineKind::blank},
        LineCase{"garbage", "hello world", LogLineKind::notRecord},
        LineCase{"number", "42", LogLineKind::notRecord},
        LineCase{"list", R"(["record","result"])", LogLineKind::notRecord},
        LineCase{"no_kind", R"({"run":"x"})", LogLineKind::notRecord},
        LineCase{"run_list", R"({"record":"result","run":["x"]})", LogLineKind::notRecord},
        LineCase{"run_empty", R"({"record":"result","run":""})", LogLineKind::notRecord},
        LineCase{"other_kind", R"({"record":"started","run":"x"})", LogLineKind::notRecord},
        LineCase{"cut", R"({"record":"result","run":"x")", LogLineKind::notRecord},
        LineCase{"two_values", R"({"record":"result","run":"x"} {})", LogLineKind::notRecord},
        LineCase{"bad_utf8", "{\"record\":\"result\",\"run\":\"x\xff\"}", LogLineKind::notRecord},
        LineCase{"schema_2", R"({"schema":2,"record":"result","run":"x"})", LogLineKind::notRecord},
        LineCase{"schema_text", R"({"schema":"1","record":"result","run":"x"})",
                 LogLineKind::notRecord},
        LineCase{"schema_1", R"({"schema":1,"record":"reserved","run":"x"})", LogLineKind::record},
        LineCase{"least", R"({"record":"result","run":"x"})", LogLineKind::record},
        LineCase{"kind_repeated", R"({"record":"result","run":"x","record":7})",
                 LogLineKind::notRecord},
        LineCase{"deep", std::string(100000, '[') + std::string(100000, ']'),
                 LogLineKind::notRecord},
        LineCase{"deep_field",
                 R"({"record":"result","run":"x","other":)" + std::string(50000, '[') +
                     std::string(50000, ']') + "}",
                 LogLineKind::record}),
    [](const testing::TestParamInfo<LineCase>& param) { return std::string(param.param.name); });

// A field of the wrong shape is dropped alone and the line stays a record. The shapes include a
// number for the time, an address of five bytes, 1.5 where a whole number is needed, and a string
// where config should be an object.
TEST(LogRecord, FieldsOfAnotherTypeAreAbsent) {
  LogRecord record;
  ASSERT_EQ(parseLogLine(R"({"record":"result","run":"x","station":5,"time":1714986842,)"
                         R"("nodeid":["00:11:22:33:44:55"],"retired_nodeid":"00:11:22:33:44",)"
                         R"("status":"0","addresses_left":1.5,"config":"/x","card":{"slot":3},)"
                         R"("warnings":"one","eeprom_sha256":null})",
                         record),
            LogLineKind::record);
  EXPECT_TRUE(record.station.empty());
  EXPECT_FALSE(record.timeKnown);
  EXPECT_FALSE(record.nodeId.known);
  EXPECT_FALSE(record.retiredNodeId.known);
  EXPECT_FALSE(record.statusKnown);
  EXPECT_FALSE(record.addressesLeftKnown);
  EXPECT_TRUE(record.configPath.empty());
  EXPECT_TRUE(record.cardSlot.empty());
  // A plain string is not a list, so it counts as no warnings, not as one.
  EXPECT_EQ(record.warnings, 0);
  EXPECT_FALSE(record.eepromKnown);
}

// Callers may reuse one LogRecord for many lines, so the parser has to clear it first. The second
// line holds just a kind and a run, so any other field found set would come from goodResult.
TEST(LogRecord, AScratchRecordKeepsNothingOfTheLineBefore) {
  LogRecord record;
  ASSERT_EQ(parseLogLine(goodResult, record), LogLineKind::record);
  ASSERT_EQ(parseLogLine(R"({"record":"reserved","run":"y"})", record), LogLineKind::record);
  EXPECT_EQ(record.kind, LogRecordKind::reserved);
  EXPECT_TRUE(record.station.empty());
  EXPECT_TRUE(record.configPath.empty());
  EXPECT_FALSE(record.nodeId.known);
  EXPECT_FALSE(record.statusKnown);
  EXPECT_EQ(record.warnings, 0);
}

TEST(LogRecord, ARepeatedKeyTakesItsLastValue) {
  LogRecord record;
  ASSERT_EQ(parseLogLine(R"({"record":"result","run":"x","station":"a","station":"b",)"
                         R"("nodeid":"00:11:22:33:44:55","nodeid":null})",
                         record),
            LogLineKind::record);
  EXPECT_EQ(record.station, "b");
  // The null stands last, so it must also undo the good address read before it.
  EXPECT_FALSE(record.nodeId.known);
}

TEST(LogRecord, AddressesAndRunIdsIgnoreLetterCase) {
  EXPECT_EQ(parseLogAddress("AA:bb:Cc:00:11:FF"), parseLogAddress("aa:BB:cC:00:11:ff"));
  // The value is compared as well, since two addresses that both failed to parse could also
  // compare equal.
  EXPECT_EQ(parseLogAddress("aa:bb:cc:00:11:ff").value, 0xaabbcc0011ffu);
  // Each text breaks the form in one way: nothing at all, five groups, three digits in a group,
  // dashes for colons, a letter that is no hex digit, and a last group of one digit.
  for (const char* bad : {"", "00:11:22:33:44", "00:11:22:33:44:555", "00-11-22-33-44-55",
                          "0g:11:22:33:44:55", "00:11:22:33:44:5"}) {
    EXPECT_FALSE(parseLogAddress(bad).known) << bad;
  }
  EXPECT_TRUE(sameRunId("00ABcd", "00abCD"));
  // The lengths must match too: a run id that merely begins another is a different run.
  EXPECT_FALSE(sameRunId("00ab", "00ab0"));
}

TEST(LogRecord, Times) {
  struct Case {
    const char* text;
    bool valid;
    const char* utc;
  };
  // Fractions are brought to milliseconds: .1 gives 100, and .123456 is cut to 123. An offset is
  // taken off, so 11:14:02 at +02:00 is 09:14:02 UTC. The 1969 case is -500 ms, where a division
  // rounding toward zero would give the wrong second and day.
  const Case cases[] = {
      {"2024-05-06T09:14:02.123Z", true, "2024-05-06T09:14:02.123Z"},
      {"2024-05-06T09:14:02Z", true, "2024-05-06T09:14:02.000Z"},
      {"2024-05-06T09:14:02.1Z", true, "2024-05-06T09:14:02.100Z"},
      {"2024-05-06T09:14:02.123456Z", true, "2024-05-06T09:14:02.123Z"},
      {"2024-05-06T11:14:02.123+02:00", true, "2024-05-06T09:14:02.123Z"},
      {"2024-02-29T23:59:59.999Z", true, "2024-02-29T23:59:59.999Z"},
      {"1970-01-01T00:00:00.000Z", true, "1970-01-01T00:00:00.000Z"},
      {"1969-12-31T23:59:59.500Z", true, "1969-12-31T23:59:59.500Z"},
      {"2024-05-06 09:14:02Z", false, ""},
      {"2024-05-06T09:14:02", false, ""},
      {"2024-13-06T09:14:02Z", false, ""},
      {"2024-05-06T09:14:02.Z", false, ""},
      {"2024-05-06T09:14:02Zjunk", false, ""},
      {"20240506T091402Z", false, ""},
  };
  for (const Case& c : cases) {
    int64_t ms = 0;
    EXPECT_EQ(parseLogTime(c.text, ms), c.valid) << c.text;
    // A refused text has no time to write back, so only the refusal is checked.
    if (c.valid) {
      EXPECT_EQ(logTimeText(ms), c.utc) << c.text;
    }
  }
}

std::vector<std::string> runsOf(std::string_view bytes, LogLineCounts& counts) {
  std::vector<std::string> runs;
  // The run is copied out, so nothing points into the record once the callback returns.
  counts = readLogBuffer(bytes, [&](const LogRecord& record) { runs.push_back(record.run); });
  return runs;
}

// A last line without its newline is torn even when its JSON is complete, because the writer may
// not have finished it.
TEST(LogReading, ATornLastLineIsSkippedAndCounted) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> runs;
    uint64_t notRecords, torn;
  };
  const std::string a = R"({"record":"reserved","run":"a"})";
  const std::string b = R"({"record":"result","run":"b"})";
  // In torn_record the whole of b is present but unended, so only a is read and one torn line is
  // counted. Blank lines enter no count, not even an unended one as in blank_tail; garbage_between
  // thus gives 2 for its two bad lines. A line of NUL bytes is not blank and counts as no record.
  const Case cases[] = {
      {"empty", "", {}, 0, 0},
      {"whole", a + "\n" + b + "\n", {"a", "b"}, 0, 0},
      {"torn_record", a + "\n" + b, {"a"}, 0, 1},
      {"torn_half", a + "\n" + b.substr(0, 9), {"a"}, 0, 1},
      {"blank_tail", a + "\n\r\n  ", {"a"}, 0, 0},
      {"garbage_between", a + "\nnot json\n{\"run\":\"x\"}\n\n" + b + "\n", {"a", "b"}, 2, 0},
      {"nul_bytes", a + "\n" + std::string(3, '\0') + "\n" + b + "\n", {"a", "b"}, 1, 0},
  };
  for (const Case& c : cases) {
    LogLineCounts counts;
    EXPECT_EQ(runsOf(c.bytes, counts), c.runs) << c.name;
    EXPECT_EQ(counts.records, c.runs.size()) << c.name;
    EXPECT_EQ(counts.notRecords, c.notRecords) << c.name;
    EXPECT_EQ(counts.tornLines, c.torn) << c.name;
  }
}

// Creates the file when there is none, which the rotation steps below rely on. Closing it flushes
// the bytes, so the next read sees them. A failed ASSERT leaves only this helper and not the test
// that called it.
void appendTo(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "ab");
  ASSERT_NE(file, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

TEST(LogReading, ALogReadAgainGivesOnlyWhatWasAppended) {
  Scratch scratch;
  LogCursor cursor;
  cursor.path = scratch.file("line.log");
  LogRecord record;
  std::vector<std::string> runs;
  auto read = [&]() {
    return readLogAppended(cursor, record, [&](const LogRecord& r) { runs.push_back(r.run); });
  };
  const std::string a = R"({"record":"reserved","run":"a"})" "\n";
  const std::string b = R"({"record":"result","run":"b"})" "\n";

  // A missing file does not spoil the cursor: the same one reads the log once it appears.
  EXPECT_EQ(read(), LogReadResult::missing);
  // The first ten bytes of b have no newline, so they must be held back until the rest arrives.
  appendTo(cursor.path, a + b.substr(0, 10));
  EXPECT_EQ(read(), LogReadResult::appended);
  EXPECT_EQ(runs, std::vector<std::string>{"a"});
  EXPECT_TRUE(cursor.tornLine);
  // The torn line ended: it is read whole, once.
  appendTo(cursor.path, b.substr(10) + "junk\n");
  EXPECT_EQ(read(), LogReadResult::appended);
  EXPECT_EQ(runs, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(cursor.tornLine);
  EXPECT_EQ(cursor.records, 2u);
  EXPECT_EQ(cursor.notRecords, 1u);
  // With nothing new the answer is still appended, and the callback is not called.
  EXPECT_EQ(read(), LogReadResult::appended);
  EXPECT_EQ(runs.size(), 2u);

  // Rotated: another file at the path is read from its start.
  ASSERT_EQ(std::rename(cursor.path.c_str(), scratch.file("line.log.1").c_str()), 0);
  EXPECT_EQ(read(), LogReadResult::missing);
  appendTo(cursor.path, b);
  runs.clear();
  // The change is reported before any line is given out. To read the new file the caller has to
  // start again with a fresh cursor on the same path, as the next lines do.
  EXPECT_EQ(read(), LogReadResult::replaced);
  EXPECT_TRUE(runs.empty());
  LogCursor fresh;
  fresh.path = cursor.path;
  cursor = fresh;
  EXPECT_EQ(read(), LogReadResult::appended);
  EXPECT_EQ(runs, std::vector<std::string>{"b"});
  EXPECT_EQ(cursor.records, 1u);
  EXPECT_EQ(cursor.notRecords, 0u);

  // Rewritten in place, shorter or not: noticed, nothing read.
  for (const std::string& rewritten : {std::string(""), a, a + a}) {
    // Truncating keeps the same file at the path, so unlike the rename above, the file's identity
    // cannot give the change away.
    ASSERT_EQ(truncate(cursor.path.c_str(), 0), 0);
    appendTo(cursor.path, rewritten);
    runs.clear();
    EXPECT_EQ(read(), LogReadResult::replaced) << rewritten;
    EXPECT_TRUE(runs.empty());
  }
}

TEST(LogReading, OnlyWhatChangedIsReadAgain) {
  Scratch scratch;
  LogCursor cursor;
  cursor.path = scratch.file("line.log");
  LogRecord record;
  std::vector<std::string> runs;
  auto read = [&]() {
    return readLogAppended(cursor, record, [&](const LogRecord& r) { runs.push_back(r.run); });
  };
  auto line = [](char run) { return std::string(R"({"record":"reserved","run":")") + run + "\"}\n"; };
  std::string log;
  for (char run = 'a'; run <= 'z'; ++run) log += line(run);  // longer than the tail kept
  appendTo(cursor.path, log);
  EXPECT_EQ(read(), LogReadResult::appended);
  EXPECT_EQ(runs.size(), 26u);
  EXPECT_EQ(read(), LogReadResult::appended);
  EXPECT_EQ(runs.size(), 26u);

  // Edited in place at the same length, far before the end: read again from the start.
  log[log.find("\"c\"") + 1] = 'C';
  usleep(20000);  // a modification time of its own
  std::FILE* file = std::fopen(cursor.path.c_str(), "r+b");
  ASSERT_NE(file, nullptr);
  std::fwrite(log.data(), 1, log.size(), file);
  std::fclose(file);
  EXPECT_EQ(read(), LogReadResult::replaced);
}

TEST(LogReading, ALongTornTailIsPassedOverNotHeld) {
  Scratch scratch;
  LogCursor cursor;
  cursor.path = scratch.file("line.log");
  LogRecord record;
  std::vector<std::string> runs;
  auto read = [&]() {
    return readLogAppended(cursor, record, [&](const LogRecord& r) { runs.push_back(r.run); });
  };
  // What a power cut can leave: a run of NUL bytes after the last whole line.
  appendTo(cursor.path, R"({"record":"reserved","run":"a"})" "\n" + std::string(3 * logLineLengthMost, '\0'));
  EXPECT_EQ(read(), LogReadResult::appended);
  EXPECT_EQ(runs, std::vector<std::string>{"a"});
  EXPECT_TRUE(cursor.tornLine);
  EXPECT_GT(cursor.skipped, logLineLengthMost);
  // More of it, then the line ends: one line that is not a record, and the next is read.
  appendTo(cursor.path, std::string(1000, '\0'));
  EXPECT_EQ(read(), LogReadResult::appended);
  EXPECT_TRUE(cursor.tornLine);
  appendTo(cursor.path, "\n" R"({"record":"reserved","run":"b"})" "\n");
  EXPECT_EQ(read(), LogReadResult::appended);
  EXPECT_EQ(runs, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(cursor.tornLine);
  EXPECT_EQ(cursor.notRecords, 1u);
  EXPECT_EQ(cursor.skipped, 0u);
}

TEST(LogReading, APipeIsReadOnce) {
  Scratch scratch;
  LogCursor cursor;
  cursor.path = scratch.file("line.pipe");
  ASSERT_EQ(mkfifo(cursor.path.c_str(), 0600), 0);
  std::thread writer([&cursor] {
    std::FILE* pipe = std::fopen(cursor.path.c_str(), "wb");
    if (pipe == nullptr) return;
    std::fputs(R"({"record":"reserved","run":"a"})" "\n", pipe);
    std::fclose(pipe);
  });
  LogRecord record;
  std::vector<std::string> runs;
  auto read = [&]() {
    return readLogAppended(cursor, record, [&](const LogRecord& r) { runs.push_back(r.run); });
  };
  // Opened without waiting for a writer: read until the writer has come and gone.
  while (runs.empty()) {
    ASSERT_EQ(read(), LogReadResult::appended);
    if (runs.empty()) {
      std::string path = cursor.path;
      cursor = LogCursor();
      cursor.path = path;
    }
  }
  writer.join();
  EXPECT_EQ(read(), LogReadResult::appended);  // not waited on, not taken for another file
  EXPECT_EQ(runs, std::vector<std::string>{"a"});
}

// Reading /dev/zero to its end would never finish, so such a path has to be refused and not read
// as a log.
TEST(LogReading, AFolderOrADeviceIsNoLog) {
  Scratch scratch;
  LogRecord record;
  for (const std::string& path : {scratch.path().string(), std::string("/dev/zero")}) {
    LogCursor cursor;
    cursor.path = path;
    EXPECT_EQ(readLogAppended(cursor, record, [](const LogRecord&) {}), LogReadResult::failed)
        << path;
  }
}

}  // namespace
