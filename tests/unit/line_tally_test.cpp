// SPDX-License-Identifier: GPL-2.0-or-later
// The line's figures from its records: what counts as programmed, failed, retired,
// interrupted and given twice, bench runs apart, the filter, the rates; and a random log
// of odd records held against the straightforward reference count.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "logs/line_tally.h"
#include "logs/log_reading.h"
#include "tests/support/log_reference.h"

namespace {

// Builds JSON log lines, tallies them and checks the figures worked out from the tally. This
// function closes one record around raw JSON pairs, card() pairs a reserved record with its
// result, and sum() reads a whole log into a LineTally and derives LineFigures from it. The
// figures name runs by their index in the tally's runs, so the tests look a run up through the
// tally that produced the figures. The last tests replace hand-made logs with random ones held
// against a reference count, and check how ledger runs are grouped into blocks.
std::string record(const std::string& kind, const std::string& run, const std::string& fields) {
  return R"({"record":")" + kind + R"(","run":")" + run + "\"" + (fields.empty() ? "" : ",") +
         fields + "}\n";
}

// The time member of a record, counted in minutes from 08:00 on one fixed day: at(41) is 08:41 and
// at(60) is 09:00.
std::string at(int minute) {
  char text[64];
  std::snprintf(text, sizeof text, R"("time":"2024-05-06T%02d:%02d:00.000Z")", 8 + minute / 60,
                minute % 60);
  return text;
}

// Keeps the tally beside its figures because lists such as retired and interrupted hold indexes
// into tally.runs, which mean nothing without it.
struct Summed {
  LineTally tally;
  LineFigures figures;
  LogLineCounts counts;
};

// Passes no current time to lineFigures, so figures counted back in time start from the latest
// record in the log. A test that needs a given "now" calls lineFigures itself, as
// EachStationsState does.
Summed sum(const std::string& log, const LineFilter& filter = {}) {
  Summed summed;
  // Set before the log is read, because tallyRecord works on this tally record by record.
  summed.tally.filter = filter;
  summed.counts = readLogBuffer(log, [&](const LogRecord& r) { tallyRecord(summed.tally, r); });
  summed.figures = lineFigures(summed.tally);
  return summed;
}

// One card as its two records, both with the same minute. The status stands in the result only;
// retired repeats the address as retired_nodeid, which is null otherwise. The source decides
// whether the run belongs to the line: "file" does, while "card" and "nodeid" are counted as bench
// runs. The path is the same for each call, so these cards share one block.
std::string card(const std::string& run, const std::string& station, int minute,
                 const std::string& address, int status, bool retired = false,
                 const std::string& source = "file") {
  std::string common = R"("station":")" + station + R"(","nodeid_source":")" + source +
                       R"(","config":{"path":"/line/6B51.cfg"},"nodeid":")" + address + "\"";
  return record("reserved", run, at(minute) + "," + common) +
         record("result", run,
                at(minute) + "," + common + ",\"status\":" + std::to_string(status) +
                    ",\"retired_nodeid\":" + (retired ? "\"" + address + "\"" : "null"));
}

// Six runs with one outcome each: a1 and a2 programmed, a3 failed and retired its address, a4
// programmed, a5 reserved with no result and so interrupted, a6 failed before it had an address.
TEST(LineTally, WhatEachRunCountsAs) {
  std::string log = card("a1", "s1", 0, "00:11:22:33:44:01", 0) +
                    card("a2", "s1", 10, "00:11:22:33:44:02", 255) +  // programmed, file not closed
                    card("a3", "s1", 20, "00:11:22:33:44:03", 8, true) +
                    card("a4", "s2", 30, "00:11:22:33:44:04", 0) +
                    record("reserved", "a5", at(40) + R"(,"station":"s2","nodeid":"00:11:22:33:44:05")") +
                    record("result", "a6", at(41) + R"(,"station":"s2","status":1)");  // no card
  Summed s = sum(log);
  ASSERT_EQ(s.figures.stations.size(), 2u);
  const StationFigures& s1 = s.figures.stations[0];
  const StationFigures& s2 = s.figures.stations[1];
  EXPECT_EQ(s1.station, "s1");
  EXPECT_EQ(s1.programmed, 2u);
  EXPECT_EQ(s1.failed, 1u);
  EXPECT_EQ(s1.retired, 1u);
  // Failures are counted by status. Only a3's 8 is here; a2's 255 is not, since that card counts
  // as programmed.
  EXPECT_EQ((std::map<int64_t, uint64_t>{{8, 1}}), s1.failures);
  EXPECT_EQ(s2.programmed, 1u);
  EXPECT_EQ(s2.interrupted, 1u);
  // The status 1 of a6 is counted as a cause even though the run never had a card.
  EXPECT_EQ((std::map<int64_t, uint64_t>{{1, 1}}), s2.failures);
  EXPECT_EQ(s.figures.runs, 6u);
  ASSERT_EQ(s.figures.retired.size(), 1u);
  EXPECT_EQ(runIdText(s.tally, s.tally.runs[s.figures.retired[0]]), "a3");
  ASSERT_EQ(s.figures.interrupted.size(), 1u);
  EXPECT_EQ(runIdText(s.tally, s.tally.runs[s.figures.interrupted[0]]), "a5");
  EXPECT_TRUE(s.figures.duplicates.empty());
  // The block's range: the addresses given, retired and reserved ones too.
  ASSERT_EQ(s.figures.blocks.size(), 2u);  // the path, and the records without one
  // Records a5 and a6 carry no config path and fall into the other block, which is why this one
  // ends at a4's address 44:04 and not at a5's 44:05.
  const BlockFigures& block = s.figures.blocks[1];
  EXPECT_EQ(block.config, "/line/6B51.cfg");
  EXPECT_EQ(logAddressText(block.lowest), "00:11:22:33:44:01");
  EXPECT_EQ(logAddressText(block.highest), "00:11:22:33:44:04");
  // s1: three cards over 20 minutes, two of them programmed, 10 minutes apart.
  EXPECT_TRUE(s1.rateKnown);
  EXPECT_DOUBLE_EQ(s1.cardsPerHour, 6.0);
  // Station s2 programmed a single card, at 08:30, and no rate is expected from that.
  EXPECT_FALSE(s2.rateKnown);
  // The last hour ends at the latest record (08:41): every card is in it.
  EXPECT_EQ(s1.lastHour, 2u);
  // Six runs but five cards: a6 has no address and is left out, while the interrupted a5, reserved
  // last at 08:40, heads the list.
  EXPECT_EQ(s.figures.lastCards.size(), 5u);
  EXPECT_EQ(runIdText(s.tally, s.tally.runs[s.figures.lastCards[0]]), "a5");
}

// A leased run's records say whether it reached the ledger: the cards programmed
// without it count per station, whatever else "ledger" holds or in which order.
TEST(LineTally, CardsProgrammedOfflineCountPerStation) {
  // The run id doubles as the last byte of the address, so it must be two hex digits. The ledger
  // argument is pasted in as raw JSON, which lets a call give it an odd shape.
  auto leased = [](const std::string& run, const std::string& station, const char* ledger,
                   int status) {
    std::string common = R"("station":")" + station + R"(","nodeid_source":"lease","ledger":)" +
                         ledger + R"(,"nodeid":"00:11:22:33:44:)" + run + "\"";
    return record("reserved", run, at(0) + "," + common) +
           record("result", run, at(1) + "," + common + ",\"status\":" + std::to_string(status));
  };
  // The two objects place "offline" first and last among their members, so that finding it cannot
  // depend on its position.
  const char* offline = R"({"offline":true,"server":"s","block":"b","lease":1})";
  const char* online = R"({"server":"s","lease":1,"offline":false})";
  // Run 04 was offline but failed with status 8, so it adds nothing. Run 06 holds an array in
  // "offline" and a true one level deeper; neither says that the run was offline, so s2 stays at
  // 0.
  Summed summed = sum(leased("01", "s1", offline, 0) + leased("02", "s1", offline, 0) +
                      leased("03", "s1", online, 0) + leased("04", "s1", offline, 8) +
                      leased("05", "s2", online, 0) +
                      leased("06", "s2", R"({"offline":[true],"x":{"offline":true}})", 0));
  ASSERT_EQ(summed.figures.stations.size(), 2u);
  EXPECT_EQ(summed.figures.stations[0].programmed, 3u);
  EXPECT_EQ(summed.figures.stations[0].offline, 2u) << "the failed card is no card";
  EXPECT_EQ(summed.figures.stations[1].offline, 0u);
}

// Run ids and addresses are matched without regard to case and shown in lower case: B2 reads back
// as b2, and 5A is the same address as 5a.
TEST(LineTally, AnAddressTwiceIsADuplicateUnlessABenchRunReprogrammedIt) {
  std::string log = card("b1", "s1", 0, "00:11:22:33:44:5a", 0) +
                    card("B2", "s2", 1, "00:11:22:33:44:5A", 0) +       // the same address
                    card("b3", "s1", 2, "00:11:22:33:44:5a", 0, false, "card") +   // bench
                    card("b4", "s1", 3, "00:11:22:33:99:99", 0, false, "nodeid");  // bench, new
  Summed s = sum(log);
  ASSERT_EQ(s.figures.duplicates.size(), 1u);
  EXPECT_EQ(logAddressText(s.figures.duplicates[0].nodeId), "00:11:22:33:44:5a");
  // Only b1 and B2 are listed. The bench run b3 wrote the same address again and goes to
  // reprogrammed instead.
  ASSERT_EQ(s.figures.duplicates[0].runs.size(), 2u);
  EXPECT_EQ(runIdText(s.tally, s.tally.runs[s.figures.duplicates[0].runs[1]]), "b2");
  ASSERT_EQ(s.figures.reprogrammed.size(), 1u);
  EXPECT_EQ(runIdText(s.tally, s.tally.runs[s.figures.reprogrammed[0]]), "b3");
  // The address of b4 was given by no line run, so this bench run is listed as outside the line.
  ASSERT_EQ(s.figures.outsideLine.size(), 1u);
  EXPECT_EQ(runIdText(s.tally, s.tally.runs[s.figures.outsideLine[0]]), "b4");
  EXPECT_EQ(s.figures.stations[0].bench, 2u);
}

// The same run is read three times, once with its id in lower case. Six lines go in, but only the
// reserved and the result record count, and the repeated address is no duplicate because it
// belongs to one run.
TEST(LineTally, ARecordReadTwiceCountsOnce) {
  std::string run = card("0123456789ABCDEF0123456789abcdef", "s1", 0, "00:11:22:33:44:01", 0);
  std::string lower = card("0123456789abcdef0123456789abcdef", "s1", 0, "00:11:22:33:44:01", 0);
  Summed s = sum(run + lower + run);
  EXPECT_EQ(s.figures.runs, 1u);
  EXPECT_EQ(s.tally.records, 2u);
  EXPECT_EQ(s.figures.stations[0].programmed, 1u);
  EXPECT_TRUE(s.figures.duplicates.empty());
}

TEST(LineTally, TheFilterLeavesRecordsOut) {
  // The three timed cards stand at 08:00, 08:30 and 09:00. Run c4 has no time, so it passes when
  // no time bound is given and drops out as soon as there is one.
  std::string log = card("c1", "s1", 0, "00:11:22:33:44:01", 0) +
                    card("c2", "s2", 30, "00:11:22:33:44:02", 0) +
                    card("c3", "s1", 60, "00:11:22:33:44:03", 0) +
                    record("result", "c4", R"("station":"s1","status":0)");  // no time
  struct Case {
    const char* name;
    LineFilter filter;
    uint64_t runs;
  };
  int64_t half = 0, hour = 0;
  ASSERT_TRUE(parseLogTime("2024-05-06T08:30:00Z", half));
  ASSERT_TRUE(parseLogTime("2024-05-06T09:00:00Z", hour));
  // Both bounds include their own moment: c2 at exactly 08:30 is counted by "since" and by
  // "until", and is the one run left by "both". One millisecond past 09:00 is enough to lose c3 in
  // "after_all".
  const Case cases[] = {
      {"none", {}, 4},
      {"since", {true, half, false, 0, ""}, 2},
      {"until", {false, 0, true, half, ""}, 2},
      {"both", {true, half, true, half, ""}, 1},
      {"after_all", {true, hour + 1, false, 0, ""}, 0},
      {"station", {false, 0, false, 0, "s1"}, 3},
      {"station_since", {true, half, false, 0, "s1"}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(sum(log, c.filter).figures.runs, c.runs) << c.name;
}

TEST(LineTally, ACardOnTheProgrammerAtTheCutIsInProgressNotInterrupted) {
  // The cut falls at 08:10. Both c2 and c3 were reserved at 08:09; c2's result comes at 08:11,
  // while c3 never gets one. The late result is what separates a card in progress from an
  // interrupted run.
  std::string log = card("c1", "s1", 0, "00:11:22:33:44:01", 0) +
                    record("reserved", "c2", at(9) + R"(,"station":"s1","nodeid":"00:11:22:33:44:02")") +
                    record("reserved", "c3", at(9) + R"(,"station":"s1","nodeid":"00:11:22:33:44:03")") +
                    record("result", "c2", at(11) + R"(,"station":"s1","status":0)");  // after the cut
  LineFilter cut;
  cut.untilGiven = true;
  ASSERT_TRUE(parseLogTime("2024-05-06T08:10:00Z", cut.untilMs));
  // Read in either order: the result after the cut may come first, from another log.
  for (const std::string& order : {log, log.substr(log.rfind("{\"record\":\"result\",\"run\":\"c2")) + log}) {
    // The second order puts a copy of c2's result in front of the whole log, so that line is read
    // before its reservation and once more at the end.
    Summed s = sum(order, cut);
    EXPECT_EQ(s.figures.runs, 3u);
    ASSERT_EQ(s.figures.inProgress.size(), 1u);
    EXPECT_EQ(runIdText(s.tally, s.tally.runs[s.figures.inProgress[0]]), "c2");
    ASSERT_EQ(s.figures.interrupted.size(), 1u);  // no result follows c3
    EXPECT_EQ(runIdText(s.tally, s.tally.runs[s.figures.interrupted[0]]), "c3");
    // Only c1 counts as programmed: c2's status 0 lies after the cut and must not be credited yet.
    EXPECT_EQ(s.figures.stations[0].programmed, 1u);
    EXPECT_EQ(s.figures.stations[0].inProgress, 1u);
  }
}

TEST(LineTally, ARunWithItsClockWrongIsCountedButKeptOutOfTheTimes) {
  std::string log;
  for (int minute = 0; minute < 50; minute += 10) {
    // The address gets one digit from minute / 10, which runs from 0 to 4 here; from minute 100 on
    // it would be two digits and the address malformed.
    log += card("k" + std::to_string(minute), "s1", minute, "00:11:22:33:44:0" + std::to_string(minute / 10), 0);
  }
  std::string common = R"(,"station":"s1","config":{"path":"/line/6B51.cfg"},"addresses_left":5)";
  // One clock far ahead and one far behind, so that both ends of the time range are tested.
  for (const char* wrong : {"2031-06-01T10:00:00.000Z", "1980-01-01T00:00:00.000Z"}) {
    std::string odd = std::string(R"("time":")") + wrong + "\"" + common;
    Summed s = sum(log + record("reserved", "odd", odd) + record("result", "odd", odd + R"(,"status":0)"));
    SCOPED_TRACE(wrong);
    // The five regular cards and the odd one: a wrong clock does not make the card less
    // programmed.
    EXPECT_EQ(s.figures.stations[0].programmed, 6u);
    ASSERT_EQ(s.figures.clockWrong.size(), 1u);
    EXPECT_EQ(logTimeText(s.figures.firstTime), "2024-05-06T08:00:00.000Z");
    EXPECT_EQ(logTimeText(s.figures.lastTime), "2024-05-06T08:40:00.000Z");
    EXPECT_EQ(logTimeText(s.figures.stations[0].last), "2024-05-06T08:40:00.000Z");
    EXPECT_DOUBLE_EQ(s.figures.stations[0].cardsPerHour, 6.0);  // 4 cards more in 40 minutes
    EXPECT_EQ(s.figures.stations[0].lastHour, 5u);              // counted back from 08:40
    // The chart keeps its normal width and its five buckets from 08:00 to 08:40. If the odd time
    // were let in, the span would be years and the buckets would widen.
    EXPECT_EQ(s.figures.chartBucketMs, chartBucketMs);
    EXPECT_EQ(s.figures.stations[0].chart.size(), 5u);
  }
}

TEST(LineTally, EachStationsState) {
  // With now at 08:55, "good" was last seen 5 minutes ago and "quiet" 45 minutes ago. "failing"
  // has two failures in a row after a success, and "used" reports no addresses left.
  std::string log = card("g1", "good", 50, "00:11:22:33:40:01", 0) +
                    card("q1", "quiet", 10, "00:11:22:33:41:01", 0) +
                    card("f1", "failing", 30, "00:11:22:33:42:01", 0) +
                    card("f2", "failing", 40, "00:11:22:33:42:02", 8) +
                    card("f3", "failing", 50, "00:11:22:33:42:03", 19) +
                    card("o1", "once", 40, "00:11:22:33:43:01", 0) +
                    card("o2", "once", 50, "00:11:22:33:43:02", 8) +  // one failure: not yet failing
                    record("result", "u1", at(45) + R"(,"station":"used","config":{"path":"/line/u.cfg"},)"
                                                    R"("status":0,"addresses_left":0)");
  int64_t now = 0;
  ASSERT_TRUE(parseLogTime("2024-05-06T08:55:00Z", now));
  LineTally tally;
  readLogBuffer(log, [&](const LogRecord& r) { tallyRecord(tally, r); });
  LineFigures figures = lineFigures(tally, now);
  std::map<std::string, const StationFigures*> byName;
  // These pointers lead into figures.stations and end with it, so byName must not be used once
  // figures is assigned again below.
  for (const StationFigures& station : figures.stations) byName[station.station] = &station;
  EXPECT_EQ(byName["good"]->state, StationState::programming);
  EXPECT_EQ(byName["once"]->state, StationState::programming);
  EXPECT_EQ(byName["quiet"]->state, StationState::idle);
  EXPECT_EQ(logTimeText(byName["quiet"]->stateSince), "2024-05-06T08:10:00.000Z");
  EXPECT_EQ(byName["failing"]->state, StationState::failing);
  // The state dates from the first failure of the unbroken row, 08:40, not from the latest one at
  // 08:50.
  EXPECT_EQ(logTimeText(byName["failing"]->stateSince), "2024-05-06T08:40:00.000Z");
  EXPECT_EQ((std::map<int64_t, uint64_t>{{8, 1}, {19, 1}}), byName["failing"]->failingCauses);
  EXPECT_EQ(byName["used"]->state, StationState::blockUsedUp);
  // The last hour is counted back from now: 07:55 to 08:55.
  EXPECT_EQ(byName["quiet"]->lastHour, 1u);
  ASSERT_TRUE(parseLogTime("2024-05-06T09:30:00Z", now));
  // The same tally gives new figures for a later time without reading the log again. At 09:30 the
  // last hour begins at 08:30, which drops the card of "quiet" at 08:10, and "good" has been
  // silent for 40 minutes and turns idle.
  figures = lineFigures(tally, now);
  for (const StationFigures& station : figures.stations) {
    if (station.station == "quiet") {
      EXPECT_EQ(station.lastHour, 0u);
    }
    if (station.station == "good") {
      EXPECT_EQ(station.state, StationState::idle);
    }
  }
}

TEST(LineTally, TheChartCountsCardsPerTenMinutesAndWidensOnALongSpan) {
  std::string log = card("d1", "s1", 0, "00:11:22:33:44:01", 0) +
                    card("d2", "s1", 5, "00:11:22:33:44:02", 0) +
                    card("d3", "s2", 25, "00:11:22:33:44:03", 0);
  Summed s = sum(log);
  EXPECT_EQ(s.figures.chartBucketMs, chartBucketMs);
  // The stations share one time axis: s2's only card, at 08:25, still lengthens s1's chart to
  // three buckets, with empty ones as zeros.
  EXPECT_EQ(s.figures.stations[0].chart, (std::vector<uint64_t>{2, 0, 0}));
  EXPECT_EQ(s.figures.stations[1].chart, (std::vector<uint64_t>{0, 0, 1}));
  // Three days: more than the chart's buckets of 10 minutes.
  std::string longer = log + record("result", "d4", R"("time":"2024-05-09T08:00:00Z","station":"s1","status":0)");
  // From 08:00 to 08:00 three days later is 72 hours, or 432 steps of ten minutes. The bucket
  // grows to a whole multiple of ten minutes so that the chart stays within chartBucketsMost.
  Summed wide = sum(longer);
  EXPECT_GT(wide.figures.chartBucketMs, chartBucketMs);
  EXPECT_EQ(wide.figures.chartBucketMs % chartBucketMs, 0);
  EXPECT_LE(wide.figures.stations[0].chart.size(), chartBucketsMost);
}

// Records made of a few runs' worth of valid and odd field values, shuffled, with
// lines that are not records between them.
std::string randomLog(std::mt19937& random) {
  // Ids that differ only in case are one run, so records from separate lines merge and contradict
  // each other often.
  const std::vector<std::string> runs = {"r1", "R1", "r2", "r3", "0123456789abcdef0123456789abcdef",
                                         "0123456789ABCDEF0123456789ABCDEF", "x"};
  const std::vector<std::string> stations = {R"("s1")", R"("s2")", "5", "null", R"("")"};
  const std::vector<std::string> addresses = {R"("00:11:22:33:44:55")", R"("00:11:22:33:44:5A")",
                                              R"("00:11:22:33:44:5a")", R"("00:11:22:33:44")",
                                              "null", "7", R"("00:11:22:33:44:56")"};
  // The large numbers catch narrowing: 4294967296 is 2^32, whose low 32 bits are 0 and would pass
  // for success, and 18446744073709551615 is 2^64 - 1, which does not fit a signed 64-bit status.
  const std::vector<std::string> statuses = {"0", "255", "8", "-1", "1.5", R"("0")", "null",
                                             "18446744073709551615", "4294967296"};
  const std::vector<std::string> sources = {R"("file")", R"("card")", R"("nodeid")", R"("x")", "1"};
  const std::vector<std::string> lefts = {"3", "0", "-2", "1e3", "null"};
  const std::vector<std::string> noise = {"garbage", "[1]", R"({"run":"r1"})", "{", "", "  ",
                                          R"({"record":"result","run":"r9","schema":2})"};
  auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
  std::string log;
  for (int i = 0; i < 60; ++i) {
    if (random() % 5 == 0) {
      log += pick(noise) + "\n";
      continue;
    }
    // Reserved records get a status too, and each value is drawn on its own, so combinations arise
    // that card() never builds.
    std::string fields = R"("record":")" + std::string(random() % 2 ? "reserved" : "result") +
                         R"(","run":")" + pick(runs) + R"(","station":)" + pick(stations) +
                         R"(,"nodeid":)" + pick(addresses) + R"(,"nodeid_source":)" + pick(sources) +
                         R"(,"status":)" + pick(statuses) + R"(,"addresses_left":)" + pick(lefts) +
                         R"(,"config":{"path":"/c"},"time":"2024-05-06T08:)" +
                         std::to_string(10 + random() % 50) + R"(:00Z")";
    if (random() % 3 == 0) fields += R"(,"retired_nodeid":)" + pick(addresses);
    if (random() % 7 == 0) fields += R"(,"station":"s3")";  // a repeated key
    log += "{" + fields + "}\n";
  }
  // Half of the logs end in a line with neither closing brace nor newline, like a write that was
  // cut off; it feeds the count of torn lines.
  if (random() % 2) log += R"({"record":"result","run":"torn")";
  return log;
}

TEST(LineTally, ARandomLogGivesTheReferenceCount) {
  // The fixed seed and the one generator carried through the 300 rounds make each round's log
  // depend on the rounds before it.
  std::mt19937 random(9346);
  for (int round = 0; round < 300; ++round) {
    std::string log = randomLog(random);
    Summed s = sum(log);
    // An empty text means agreement. The lines refused as records and the torn ones are compared
    // as well as the figures, and a mismatch prints the whole log.
    std::string differs = referenceDifference(referenceCount({log}), s.tally, s.figures,
                                              s.counts.notRecords, s.counts.tornLines);
    ASSERT_EQ(differs, "") << log;
  }
}

// The figures of an exported ledger: its runs' block is the ledger's block, whatever
// 6B51.cfg path each station read, while a file run's block stays its path.
std::string ledgerCard(const std::string& run, const std::string& station, const std::string& path,
                       const std::string& address) {
  // The path varies with the call while the ledger's block stays line1, so a tally that grouped
  // these runs by path would show three blocks in the test below instead of two.
  std::string common = R"("time":"2024-05-06T08:00:00.000Z","station":")" + station +
                       R"(","nodeid_source":"ledger","config":{"path":")" + path +
                       R"("},"nodeid":")" + address +
                       R"(","ledger":{"server":"dbname=line","block":"line1"})";
  return R"({"record":"reserved","run":")" + run + "\"," + common + "}\n" +
         R"({"record":"result","run":")" + run + "\"," + common + ",\"status\":0}\n";
}

TEST(LedgerBlockTally, ALedgerRunBelongsToTheLedgersBlock) {
  std::string log = ledgerCard("a1", "s1", "/s1/6B51.cfg", "00:11:22:33:40:00") +
                    ledgerCard("a2", "s2", "/s2/6B51.cfg", "00:11:22:33:40:01") +
                    R"({"record":"result","run":"f1","station":"s3","nodeid_source":"file",)"
                    R"("config":{"path":"/s3/6B51.cfg"},"nodeid":"00:11:22:33:50:00","status":0})"
                    "\n";
  LineTally tally;
  readLogBuffer(log, [&](const LogRecord& record) { tallyRecord(tally, record); });
  LineFigures figures = lineFigures(tally);
  ASSERT_EQ(figures.blocks.size(), 2u);
  // The blocks are recognised by name and not by position; the range of the ledger's block spans
  // the cards of both stations.
  for (const BlockFigures& block : figures.blocks) {
    SCOPED_TRACE(block.config);
    if (block.config == "ledger block line1") {
      EXPECT_EQ(block.cards, 2u);
      EXPECT_EQ(logAddressText(block.lowest), "00:11:22:33:40:00");
      EXPECT_EQ(logAddressText(block.highest), "00:11:22:33:40:01");
    } else {
      EXPECT_EQ(block.config, "/s3/6B51.cfg");
      EXPECT_EQ(block.cards, 1u);
    }
  }
}

}  // namespace
