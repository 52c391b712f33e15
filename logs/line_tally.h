// SPDX-License-Identifier: GPL-2.0-or-later
// The runs of a production line summed up from its run logs: what a supervisor asks
// (cards per station, failures by final message, retired addresses, interrupted runs,
// addresses on two cards, the address blocks' use). Records are added one at a time, in
// the order they are read, from any number of logs; the figures can be taken at any
// point, so that a log that grows is read on without reading it again.
//
// How the figures are defined (a reference count must give the same):
// - A run is the records that share a run id (letter case aside) and pass the filter.
//   A record repeated (the same log read twice) counts once: the first of each kind.
// - A run's station is that of its first record read; its time is that of its
//   `result`, else of its `reserved`. A line run takes its address from the file
//   (`nodeid_source` "file", or none given); a bench run from --nodeid or the card.
// - programmed: a `result` with status 0 or 255 (verified; 255: 6B51.cfg not closed)
//   and no retired address. failed: any other `result`, counted by status in
//   `failures`. retired: a `result` with a retired address. interrupted: a `reserved`
//   with no `result`.
// - The addresses a line run gave: the one it programmed, the one it retired, the one
//   an interrupted run reserved. An address given by two line runs is a duplicate.
//   A bench run that programmed or retired an address is "reprogrammed" when a line run
//   gave that address, else "from outside the line".
// - offline: programmed cards whose records say the run took its address from a lease
//   without reaching the ledger (`"ledger": {"offline": true}`).
// - first, last: the times of a station's first and last programmed card.
//   cards_per_hour: (cards - 1) per hour between them (none for fewer than two cards);
//   last_hour: its cards in the hour up to now (the latest record's time when no now
//   is given).
// - in progress: a `reserved` with no `result` up to the --until cut, whose result
//   follows after it in the logs read. Only a run with no result at all is interrupted.
// - clock wrong: a run whose time is more than a day after now, or more than a year
//   apart from the bulk of the line's runs (a station whose clock was not set). It is
//   counted and listed, but its time is kept out of first, last, the rates, last_hour,
//   the chart, the blocks' projection and the stations' states.
// - A station's state: its block used up (the latest record of the block of its latest
//   run leaves no address), failing (its last results, two or more, after its last
//   programmed card all failed), idle (no record for 10 minutes before now), else
//   programming.
// - A block is a 6B51.cfg path, or for a run whose address came from the ledger the
//   ledger's block ("ledger block NAME"): the lowest and highest address its line runs
//   gave, its addresses left as its latest record (by time) with `addresses_left` gave
//   them.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "logs/log_record.h"

// The block of a run that took its address from the ledger, as the figures name it.
inline const std::string ledgerBlockName = "ledger block ";

// Records outside the filter are not counted at all.
struct LineFilter {
  bool sinceGiven = false;
  int64_t sinceMs = 0;   // records at or after this time (a record without a time is out)
  bool untilGiven = false;
  int64_t untilMs = 0;   // records at or before this time
  std::string station;   // empty: every station
};

constexpr int64_t unknownTime = INT64_MIN;

// One run as far as its records were read (the stored form; see LineFigures for what
// the figures hold).
struct TallyRun {
  uint64_t idHigh = 0;  // a run id of 32 hexadecimal digits as a number;
  uint64_t idLow = 0;   // any other id: idHigh all ones, idLow its index in `otherRunIds`
  int64_t reservedTime = unknownTime;
  int64_t resultTime = unknownTime;
  uint64_t nodeId = 0;   // the address, with `addressKnown` set when known
  uint64_t retired = 0;  // the retired address, likewise
  int32_t status = 0;
  uint32_t station = 0;  // index in LineTally::stations
  uint32_t config = 0;   // index in LineTally::configs
  uint8_t flags = 0;
  LogAddressSource source = LogAddressSource::unknown;
};

// Where the addresses left of one block were read last.
struct BlockLatest {
  bool known = false;
  int64_t timeMs = unknownTime;
  int64_t addressesLeft = 0;
};

struct LineTally {
  LineFilter filter;
  // A deque, not a vector: a million runs grow without being moved, so that the line
  // never holds its runs twice over while they are.
  std::deque<TallyRun> runs;
  std::vector<uint32_t> index;  // open addressing over `runs`: 0 empty, else run + 1
  std::vector<std::string> stations;
  std::unordered_map<std::string, uint32_t> stationIds;
  std::vector<std::string> configs;
  std::unordered_map<std::string, uint32_t> configIds;
  std::vector<BlockLatest> latest;  // per config
  std::vector<std::string> otherRunIds;
  std::unordered_map<std::string, uint32_t> otherRunIdIds;
  std::map<int64_t, std::string> messageTexts;  // a status's final message, as first read
  int64_t firstTime = unknownTime;  // of any record counted
  int64_t lastTime = unknownTime;
  uint64_t records = 0;             // records counted (within the filter)
};

// Adds one record read from a log (LogLineCounts say what was not a record).
void tallyRecord(LineTally& tally, const LogRecord& record);

enum class StationState { programming, failing, idle, blockUsedUp };

struct StationFigures {
  std::string station;
  uint64_t programmed = 0;
  uint64_t failed = 0;
  std::map<int64_t, uint64_t> failures;  // status -> runs
  uint64_t retired = 0;
  uint64_t interrupted = 0;
  uint64_t bench = 0;                    // bench runs among the programmed
  uint64_t offline = 0;                  // programmed from a lease without the ledger
  int64_t first = unknownTime;
  int64_t last = unknownTime;
  bool rateKnown = false;
  double cardsPerHour = 0;
  uint64_t lastHour = 0;
  uint64_t inProgress = 0;
  std::vector<uint64_t> chart;           // programmed cards per chart bucket
  std::vector<uint64_t> failedChart;     // failed cards per chart bucket
  int64_t lastRecord = unknownTime;      // its latest record with a right clock
  StationState state = StationState::programming;
  int64_t stateSince = unknownTime;      // failing: its first failure of the row; block used
                                         // up: that record; idle: its last record
  std::map<int64_t, uint64_t> failingCauses;  // failing: status -> cards of the row
};

struct BlockFigures {
  std::string config;
  bool rangeKnown = false;
  LogAddress lowest;
  LogAddress highest;
  uint64_t cards = 0;
  BlockLatest left;
  bool rateKnown = false;
  double cardsPerHour = 0;
};

struct DuplicateFigures {
  LogAddress nodeId;
  std::vector<uint32_t> runs;  // indexes in LineTally::runs
};

struct LineFigures {
  std::vector<StationFigures> stations;  // by name
  std::vector<BlockFigures> blocks;      // by path
  std::vector<uint32_t> retired;         // runs that retired an address, by time
  std::vector<uint32_t> interrupted;     // by time
  std::vector<uint32_t> inProgress;      // by time
  std::vector<uint32_t> clockWrong;      // by time
  std::vector<DuplicateFigures> duplicates;  // by address
  std::vector<uint32_t> reprogrammed;    // bench runs with an address the line gave
  std::vector<uint32_t> outsideLine;     // bench runs with an address it never gave
  std::vector<uint32_t> lastCards;       // runs with an address, the newest first
  int64_t chartStart = unknownTime;      // the first bucket's start
  int64_t chartBucketMs = 0;
  uint64_t runs = 0;
  int64_t nowMs = unknownTime;           // what "now" was taken as: the latest right time
                                         // when none was given
  int64_t firstTime = unknownTime;       // the span of the runs with a right clock
  int64_t lastTime = unknownTime;
};

constexpr std::size_t lastCardsShown = 50;
constexpr int64_t chartBucketMs = 10 * 60 * 1000;  // cards per 10 minutes
constexpr std::size_t chartBucketsMost = 288;      // more: the buckets grow by 10 minutes
constexpr int64_t stationIdleMs = 10 * 60 * 1000;  // no record for this long: idle
constexpr uint64_t failingRowLeast = 2;            // failed cards in a row: failing

// `nowMs` (unknownTime: the latest time read) is where "last hour" and the states end,
// and what a clock in the future is judged by.
LineFigures lineFigures(const LineTally& tally, int64_t nowMs = unknownTime);

// What the figures need of one run.
bool runHasReserved(const TallyRun& run);
bool runHasResult(const TallyRun& run);
bool runProgrammed(const TallyRun& run);
bool runIsBench(const TallyRun& run);
bool runInProgress(const TallyRun& run);  // its result after the --until cut
bool runAddressKnown(const TallyRun& run);
bool runRetired(const TallyRun& run);
int64_t runTime(const TallyRun& run);  // the result's time, else the reservation's
std::string runIdText(const LineTally& tally, const TallyRun& run);
LogAddress runAddress(const TallyRun& run);
LogAddress runRetiredAddress(const TallyRun& run);
