// SPDX-License-Identifier: GPL-2.0-or-later
#include "logs/line_tally.h"

#include <algorithm>

#include "base/hex_digit.h"

namespace {

// Folds log records one at a time into one entry per run, then derives the line's figures from
// those entries on request. tallyRecord filters a record, finds or adds its run through a hash
// index over a deque, and sets the flag bits below to say which parts of the run are filled in.
// lineFigures leaves the tally untouched, so it can be called between records. Its passes depend
// on their order: the span of believable times first, then the counts per run, then duplicates,
// chart and station states. Names and runs are referred to by index, which stays valid because
// both are only appended.
constexpr uint8_t hasReserved = 1;
constexpr uint8_t hasResult = 2;
constexpr uint8_t nodeIdKnown = 4;
constexpr uint8_t retiredKnown = 8;
constexpr uint8_t statusKnown = 16;
constexpr uint8_t madeOffline = 32;
constexpr uint8_t resultAfterCut = 64;  // a result after --until: not counted, only noted

constexpr int64_t msPerDay = 24 * 3600 * 1000;
constexpr int64_t futureSlackMs = msPerDay;  // later than now by more: the clock is wrong
constexpr int64_t pastGapMs = 365 * msPerDay;  // a gap this long before the rest: likewise

constexpr uint64_t otherIdMark = ~uint64_t{0};
constexpr int64_t msPerHour = 3600 * 1000;
constexpr int closeFailedStatus = 255;  // programmed and verified; 6B51.cfg not closed

// Both letter cases give the same value, so hexadecimal ids that differ only in case become the
// same pair of numbers. The -1 lets hexRunId turn down an id at its first other character.
int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A run id of 32 hexadecimal digits as two numbers; false for any other id.
bool hexRunId(const std::string& id, uint64_t& high, uint64_t& low) {
  constexpr std::size_t digits = 32;
  if (id.size() != digits) return false;
  high = low = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    int value = hexDigitValue(id[i]);
    if (value < 0) return false;
    // The first 16 digits fill `high`, the rest `low`, each digit shifting in four bits: "1" then
    // "a" gives 0x1, then 0x1a. On a false return both may be partly filled, so the caller has to
    // set them itself.
    uint64_t& half = i < digits / 2 ? high : low;
    half = half << 4 | static_cast<uint64_t>(value);
  }
  return high != otherIdMark || low != otherIdMark;  // all f: kept apart from the mark
}

// `mask` must be a power of two less one. Multiplying `low` before the xor keeps ids with equal
// halves from cancelling to zero, and the shift brings high bits down, since the mask keeps only
// low ones.
uint64_t slotOf(uint64_t high, uint64_t low, std::size_t mask) {
  uint64_t h = (high ^ (low * 0x9E3779B97F4A7C15u)) * 0xC2B2AE3D27D4EB4Fu;
  return (h ^ (h >> 29)) & mask;
}

// Starts at 1024 slots and doubles, which keeps the size a power of two as slotOf's mask needs.
// Each run is placed anew because its slot depends on the mask. No ids are compared, since `runs`
// holds each id once.
void grow(LineTally& tally) {
  std::size_t size = tally.index.empty() ? 1024 : tally.index.size() * 2;
  tally.index.assign(size, 0);
  for (std::size_t i = 0; i < tally.runs.size(); ++i) {
    const TallyRun& run = tally.runs[i];
    uint64_t slot = slotOf(run.idHigh, run.idLow, size - 1);
    while (tally.index[slot] != 0) slot = (slot + 1) & (size - 1);
    tally.index[slot] = static_cast<uint32_t>(i + 1);
  }
}

// Equal names get the index given at the first sight of the name. Indexes count up from 0 without
// gaps, so other vectors can run parallel to `names`.
uint32_t internName(std::vector<std::string>& names,
                    std::unordered_map<std::string, uint32_t>& ids, const std::string& name) {
  auto found = ids.find(name);
  if (found != ids.end()) return found->second;
  uint32_t id = static_cast<uint32_t>(names.size());
  names.push_back(name);
  ids.emplace(name, id);
  return id;
}

// The run of the record's id, added when it is new.
TallyRun& runOf(LineTally& tally, const LogRecord& record, bool& added) {
  uint64_t high = 0, low = 0;
  if (!hexRunId(record.run, high, low)) {
    std::string id = record.run;
    // Only A to Z are lowered; other bytes stay as they are, whatever the locale. This gives ids
    // that are not hexadecimal the same indifference to case that the numeric form gives the
    // others.
    std::transform(id.begin(), id.end(), id.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    high = otherIdMark;
    low = internName(tally.otherRunIds, tally.otherRunIdIds, id);
  }
  // Done before the search, so that the slot found below is still right for the insert. It keeps
  // the index at most half full: with 1024 slots, 512 runs fit and looking up an id after that
  // doubles them. There is thus an empty slot to end the probing.
  if ((tally.runs.size() + 1) * 2 > tally.index.size()) grow(tally);
  std::size_t mask = tally.index.size() - 1;
  uint64_t slot = slotOf(high, low, mask);
  while (tally.index[slot] != 0) {
    TallyRun& run = tally.runs[tally.index[slot] - 1];
    if (run.idHigh == high && run.idLow == low) {
      added = false;
      return run;
    }
    // Linear probing, wrapping at the end. Runs are not removed, so reaching an empty slot proves
    // the id is new.
    slot = (slot + 1) & mask;
  }
  tally.runs.emplace_back();
  // Taken after the append, the size is already the new run's index plus one, the form the index
  // stores.
  tally.index[slot] = static_cast<uint32_t>(tally.runs.size());
  TallyRun& run = tally.runs.back();
  run.idHigh = high;
  run.idLow = low;
  added = true;
  return run;
}

// A result after the --until cut, of a run the cut left with no result.
bool resultAfterTheCut(const LineFilter& filter, const LogRecord& record) {
  // A record without a time cannot be placed after the cut, so it is not noted. The other
  // conditions repeat those of `passes`, so that a result from another station or before the start
  // leaves no mark.
  return filter.untilGiven && record.timeKnown && record.timeMs > filter.untilMs &&
         record.kind == LogRecordKind::result && (!filter.sinceGiven || record.timeMs >= filter.sinceMs) &&
         (filter.station.empty() || record.station == filter.station);
}

bool passes(const LineFilter& filter, const LogRecord& record) {
  if ((filter.sinceGiven || filter.untilGiven) && !record.timeKnown) return false;
  if (filter.sinceGiven && record.timeMs < filter.sinceMs) return false;
  if (filter.untilGiven && record.timeMs > filter.untilMs) return false;
  return filter.station.empty() || record.station == filter.station;
}

// Several logs may bring records out of time order, so one older than the entry held is ignored;
// at equal times the one read later wins. A record without a time carries the least possible
// value: it can fill an empty entry or replace another without a time, but not one that has a
// time.
void noteBlockLatest(LineTally& tally, uint32_t config, const LogRecord& record) {
  if (!record.addressesLeftKnown) return;
  BlockLatest& latest = tally.latest[config];
  int64_t time = record.timeKnown ? record.timeMs : unknownTime;
  if (latest.known && time < latest.timeMs) return;
  latest.known = true;
  latest.timeMs = time;
  latest.addressesLeft = record.addressesLeft;
}

// Runs without a time come first, as unknownTime is the least value. The index breaks ties, so the
// order is the same on each call.
bool lessByTime(const LineTally& tally, uint32_t a, uint32_t b) {
  int64_t ta = runTime(tally.runs[a]), tb = runTime(tally.runs[b]);
  return ta != tb ? ta < tb : a < b;
}

// (cards - 1) per hour between the first and the last card.
bool rateOf(uint64_t cards, int64_t first, int64_t last, double& rate) {
  if (cards < 2 || first == unknownTime || last <= first) return false;
  // N cards enclose N - 1 intervals, hence the subtraction: 7 cards over 1,800,000 ms give 6 *
  // 3,600,000 / 1,800,000 = 12 per hour. The check above also keeps the divisor above zero.
  rate = static_cast<double>(cards - 1) * static_cast<double>(msPerHour) /
         static_cast<double>(last - first);
  return true;
}

void widen(int64_t& first, int64_t& last, int64_t time) {
  if (time == unknownTime) return;
  // The test for unknownTime is needed here: as the least value it would never give way to `time <
  // first` alone.
  if (first == unknownTime || time < first) first = time;
  if (last == unknownTime || time > last) last = time;
}

// An address that a line run put, or may have put, on a card. Sorted by address, these bring
// duplicates side by side and let the bench runs be looked up by binary search.
struct Given {
  uint64_t address;
  uint32_t run;
};

}  // namespace

bool runHasReserved(const TallyRun& run) { return (run.flags & hasReserved) != 0; }
bool runHasResult(const TallyRun& run) { return (run.flags & hasResult) != 0; }
bool runAddressKnown(const TallyRun& run) { return (run.flags & nodeIdKnown) != 0; }
bool runRetired(const TallyRun& run) { return runHasResult(run) && (run.flags & retiredKnown) != 0; }
bool runIsBench(const TallyRun& run) {
  return run.source == LogAddressSource::nodeid || run.source == LogAddressSource::card;
}
// Asks for no reservation, so it also holds for a run known only by its late result; lineFigures
// drops such runs with runCounted first. A result within the filter makes it false, whatever was
// noted after the cut.
bool runInProgress(const TallyRun& run) {
  return !runHasResult(run) && (run.flags & resultAfterCut) != 0;
}
// A retired address outweighs a good status: a result with status 0 that retired an address is not
// programmed, and lineFigures counts it among the failures under status 0.
bool runProgrammed(const TallyRun& run) {
  return runHasResult(run) && (run.flags & statusKnown) != 0 &&
         (run.status == 0 || run.status == closeFailedStatus) && !runRetired(run);
}
int64_t runTime(const TallyRun& run) {
  return run.resultTime != unknownTime ? run.resultTime : run.reservedTime;
}
LogAddress runAddress(const TallyRun& run) { return {run.nodeId, runAddressKnown(run)}; }
LogAddress runRetiredAddress(const TallyRun& run) {
  return {run.retired, (run.flags & retiredKnown) != 0};
}

std::string runIdText(const LineTally& tally, const TallyRun& run) {
  if (run.idHigh == otherIdMark) return tally.otherRunIds[run.idLow];
  std::string text(32, '0');
  // Digits are written from the right: i = 0 takes the lowest four bits of each half and puts them
  // at positions 15 and 31.
  for (int i = 0; i < 16; ++i) {
    text[static_cast<std::size_t>(15 - i)] =
        hexDigitOf(static_cast<unsigned>(run.idHigh >> (4 * i) & 0xF), false);
    text[static_cast<std::size_t>(31 - i)] =
        hexDigitOf(static_cast<unsigned>(run.idLow >> (4 * i) & 0xF), false);
  }
  return text;
}

void tallyRecord(LineTally& tally, const LogRecord& record) {
  bool added = false;
  // Leaves nothing but a flag, with no counts, times or names, so that a reservation before the
  // cut can be told from an interrupted run. The run may be added here before, or without, a
  // record that counts.
  if (resultAfterTheCut(tally.filter, record)) {
    runOf(tally, record, added).flags |= resultAfterCut;
    return;
  }
  if (!passes(tally.filter, record)) return;
  TallyRun& run = runOf(tally, record, added);
  uint8_t kind = record.kind == LogRecordKind::reserved ? hasReserved : hasResult;
  // Stands ahead of every counter and of the block's latest record, so a repeated record changes
  // none of them.
  if ((run.flags & kind) != 0) return;  // a record read twice
  // A run noted only for its result after the cut is counted from its first record in.
  added = (run.flags & (hasReserved | hasResult)) == 0;
  ++tally.records;
  int64_t time = record.timeKnown ? record.timeMs : unknownTime;
  // This span takes in every counted record with a time, even one with a wrong clock; the span in
  // LineFigures leaves those out.
  widen(tally.firstTime, tally.lastTime, time);
  // A ledger's run belongs to the ledger's block, whatever 6B51.cfg its station read.
  uint32_t config = record.ledgerBlock.empty()
                        ? internName(tally.configs, tally.configIds, record.configPath)
                        : internName(tally.configs, tally.configIds,
                                     ledgerBlockName + record.ledgerBlock);
  // `latest` runs parallel to `configs`, so it has to grow before noteBlockLatest indexes it. New
  // entries start out as not known.
  if (tally.latest.size() < tally.configs.size()) tally.latest.resize(tally.configs.size());
  noteBlockLatest(tally, config, record);
  if (added) {
    run.station = internName(tally.stations, tally.stationIds, record.station);
    run.config = config;
    run.source = record.source;
  }
  // A later record may supply a source the first one lacked, but a known source is not replaced.
  if (run.source == LogAddressSource::unknown) run.source = record.source;
  run.flags |= kind;
  if (record.offline) run.flags |= madeOffline;
  if (kind == hasReserved) {
    run.reservedTime = time;
    // The result may have been read before the reservation. Its address then stands, while a
    // result read second overwrites the reserved one further down.
    if (!runAddressKnown(run) && record.nodeId.known) {
      run.nodeId = record.nodeId.value;
      run.flags |= nodeIdKnown;
    }
    return;
  }
  run.resultTime = time;
  if (record.nodeId.known) {
    run.nodeId = record.nodeId.value;
    run.flags |= nodeIdKnown;
  }
  if (record.retiredNodeId.known) {
    run.retired = record.retiredNodeId.value;
    run.flags |= retiredKnown;
  }
  if (record.statusKnown) {
    // Clamped because plain narrowing could turn a failure into a success: 4294967296 would become
    // 0, but is held at 2147483647 instead.
    run.status = static_cast<int32_t>(std::clamp<int64_t>(record.status, INT32_MIN, INT32_MAX));
    run.flags |= statusKnown;
    if (run.status != 0 && !record.text.empty()) tally.messageTexts.emplace(run.status, record.text);
  } else {
    run.status = -1;  // counted as a failure of no known status
  }
}

namespace {

// False for a run noted only for its result after the cut. Its station and config are still 0 and
// say nothing about it, so lineFigures must test this before it uses them.
bool runCounted(const TallyRun& run) { return (run.flags & (hasReserved | hasResult)) != 0; }

// The times before which, and after which, a run's clock is taken as wrong: more than a
// day after now, or beyond a gap of more than a year from the bulk of the runs (those
// around the median time).
void rightClockSpan(const LineTally& tally, int64_t nowMs, int64_t& earliest, int64_t& latest) {
  latest = nowMs == unknownTime ? INT64_MAX : nowMs + futureSlackMs;
  earliest = INT64_MIN;
  std::vector<int64_t> times;
  times.reserve(tally.runs.size());
  for (const TallyRun& run : tally.runs) {
    int64_t time = runTime(run);
    // Times too far in the future are left out before the median is taken, so that they cannot
    // shift it.
    if (runCounted(run) && time != unknownTime && time <= latest) times.push_back(time);
  }
  if (times.empty()) return;
  std::sort(times.begin(), times.end());
  std::size_t middle = times.size() / 2;
  // Walks from the median towards the oldest time and stops at the nearest gap of more than a
  // year. With times at days 0, 1000, 1001 and 1002 the middle is day 1001; the gap of 1000 days
  // below day 1000 makes that day the earliest, and day 0 falls out. Only neighbours are compared,
  // so runs spread over several years without such a gap all stay.
  for (std::size_t i = middle; i > 0; --i) {
    if (times[i] - times[i - 1] > pastGapMs) {
      earliest = times[i];
      break;
    }
  }
  // The same walk towards the newest time. Without a gap, `latest` keeps the limit set from now.
  for (std::size_t i = middle; i + 1 < times.size(); ++i) {
    if (times[i + 1] - times[i] > pastGapMs) {
      latest = times[i];
      break;
    }
  }
}

}  // namespace

LineFigures lineFigures(const LineTally& tally, int64_t nowMs) {
  LineFigures figures;
  // Stations and blocks keep the order of the tally's names until the end, so that run.station and
  // run.config index them and the vectors beside them directly.
  std::vector<StationFigures> stations(tally.stations.size());
  for (std::size_t i = 0; i < stations.size(); ++i) stations[i].station = tally.stations[i];
  std::vector<BlockFigures> blocks(tally.configs.size());
  std::vector<int64_t> blockFirst(blocks.size(), unknownTime), blockLast(blocks.size(), unknownTime);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    blocks[i].config = tally.configs[i];
    blocks[i].left = tally.latest[i];
  }
  int64_t earliest = 0, latest = 0;
  rightClockSpan(tally, nowMs, earliest, latest);
  // Without a gap `earliest` is INT64_MIN, the same value as unknownTime, so the first test is
  // what keeps out a time that is not known.
  auto rightClock = [&](int64_t time) { return time != unknownTime && time >= earliest && time <= latest; };
  std::vector<Given> given;
  std::vector<uint32_t> bench, cards;
  std::vector<int64_t> latestRunTime(stations.size(), unknownTime);
  std::vector<uint32_t> latestRun(stations.size(), 0);
  // The programmed cards with a right clock, which the rates count.
  std::vector<uint64_t> rightCards(stations.size(), 0), blockRightCards(blocks.size(), 0);
  given.reserve(tally.runs.size());
  // The span of the right times first: "now" and the last hour may need it.
  for (const TallyRun& run : tally.runs) {
    if (!runCounted(run)) continue;
    ++figures.runs;
    // The two times are judged one by one: a wrong clock at the reservation does not keep a right
    // result time out of the span.
    for (int64_t time : {run.reservedTime, run.resultTime}) {
      if (rightClock(time)) widen(figures.firstTime, figures.lastTime, time);
    }
  }
  figures.nowMs = nowMs != unknownTime ? nowMs : figures.lastTime;
  // unknownTime is passed on as it is, because subtracting an hour from the least int64_t value
  // would overflow.
  int64_t hourStart = figures.nowMs == unknownTime ? unknownTime : figures.nowMs - msPerHour;
  for (uint32_t i = 0; i < tally.runs.size(); ++i) {
    const TallyRun& run = tally.runs[i];
    if (!runCounted(run)) continue;
    StationFigures& station = stations[run.station];
    BlockFigures& block = blocks[run.config];
    int64_t time = runTime(run);
    bool right = rightClock(time);
    bool programmed = runProgrammed(run);
    bool line = !runIsBench(run);
    // A run without a time is neither right nor wrong: it is not listed here, yet stays out of
    // everything that needs a right time.
    if (time != unknownTime && !right) figures.clockWrong.push_back(i);
    if (right) {
      for (int64_t at : {run.reservedTime, run.resultTime}) {
        if (rightClock(at) && (station.lastRecord == unknownTime || at > station.lastRecord)) {
          station.lastRecord = at;
        }
      }
      // With `>=`, the run added later wins among equal times. The run chosen decides which block
      // the station's state is judged by.
      if (latestRunTime[run.station] == unknownTime || time >= latestRunTime[run.station]) {
        latestRunTime[run.station] = time;
        latestRun[run.station] = i;
      }
    }
    // Tested before the interrupted case, since a run in progress has no result either and would
    // be counted there.
    if (runInProgress(run)) {
      ++station.inProgress;
      figures.inProgress.push_back(i);
    } else if (!runHasResult(run)) {
      ++station.interrupted;
      figures.interrupted.push_back(i);
    } else if (programmed) {
      ++station.programmed;
      if (!line) ++station.bench;
      if ((run.flags & madeOffline) != 0) ++station.offline;
      if (right) {
        widen(station.first, station.last, time);
        ++rightCards[run.station];
      }
      // The start of the hour is excluded and now included: with now at 12:00, a card at 11:00
      // exactly is out. The upper test matters because a time up to a day after now still passes
      // as right.
      if (right && hourStart != unknownTime && time > hourStart && time <= figures.nowMs) ++station.lastHour;
    } else {
      ++station.failed;
      ++station.failures[run.status];
    }
    // Such a run was already counted as failed above, so the two counts overlap and must not be
    // added up.
    if (runRetired(run)) {
      ++station.retired;
      figures.retired.push_back(i);
    }
    if (runAddressKnown(run) || runRetired(run)) cards.push_back(i);
    // The addresses the run put, or may have put, on a card.
    uint64_t address = 0;
    bool gave = false;
    // The retired address goes first, since `nodeId` may hold another one. A failed result that
    // retired nothing gave no address, while a run without a result may have used the one it
    // reserved.
    if (runRetired(run)) {
      address = run.retired;
      gave = true;
    } else if ((programmed || !runHasResult(run)) && runAddressKnown(run)) {
      address = run.nodeId;
      gave = true;
    }
    if (!gave) continue;
    // Bench runs wait until every line address is known. Kept out of `given`, they neither widen a
    // block's range nor make a duplicate.
    if (!line) {
      bench.push_back(i);
      continue;
    }
    given.push_back({address, i});
    LogAddress value{address, true};
    // `rangeKnown` is set only after both tests, so that the first address becomes the lowest and
    // the highest at once.
    if (!block.rangeKnown || address < block.lowest.value) block.lowest = value;
    if (!block.rangeKnown || address > block.highest.value) block.highest = value;
    block.rangeKnown = true;
    if (programmed) {
      ++block.cards;
      if (right) {
        widen(blockFirst[run.config], blockLast[run.config], time);
        ++blockRightCards[run.config];
      }
    }
  }
  std::sort(given.begin(), given.end(), [](const Given& a, const Given& b) {
    return a.address != b.address ? a.address < b.address : a.run < b.run;
  });
  // Each group of equal addresses is the range from i up to, not including, j. For 5, 5, 7 the
  // first group has two runs and is a duplicate, the second has one and is passed over.
  for (std::size_t i = 0; i < given.size();) {
    std::size_t j = i + 1;
    while (j < given.size() && given[j].address == given[i].address) ++j;
    if (j - i > 1) {
      DuplicateFigures duplicate;
      duplicate.nodeId = {given[i].address, true};
      for (std::size_t k = i; k < j; ++k) duplicate.runs.push_back(given[k].run);
      // Within a group the runs stand in the order they were added, which need not be the order of
      // their times.
      std::sort(duplicate.runs.begin(), duplicate.runs.end(),
                [&](uint32_t a, uint32_t b) { return lessByTime(tally, a, b); });
      figures.duplicates.push_back(std::move(duplicate));
    }
    i = j;
  }
  for (uint32_t i : bench) {
    const TallyRun& run = tally.runs[i];
    uint64_t address = runRetired(run) ? run.retired : run.nodeId;
    // Relies on the sort by address above. The search ends at the first address not below the
    // wanted one, so equality still has to be tested.
    auto found = std::lower_bound(given.begin(), given.end(), address,
                                  [](const Given& g, uint64_t a) { return g.address < a; });
    bool fromLine = found != given.end() && found->address == address;
    (fromLine ? figures.reprogrammed : figures.outsideLine).push_back(i);
  }
  auto byTime = [&](uint32_t a, uint32_t b) { return lessByTime(tally, a, b); };
  std::sort(figures.retired.begin(), figures.retired.end(), byTime);
  std::sort(figures.interrupted.begin(), figures.interrupted.end(), byTime);
  std::sort(figures.inProgress.begin(), figures.inProgress.end(), byTime);
  std::sort(figures.clockWrong.begin(), figures.clockWrong.end(), byTime);
  std::sort(figures.reprogrammed.begin(), figures.reprogrammed.end(), byTime);
  std::sort(figures.outsideLine.begin(), figures.outsideLine.end(), byTime);
  std::size_t shown = std::min(cards.size(), lastCardsShown);
  // Swapping a and b puts the newest first and runs without a time last. Only the part to be shown
  // is sorted.
  std::partial_sort(cards.begin(), cards.begin() + static_cast<std::ptrdiff_t>(shown), cards.end(),
                    [&](uint32_t a, uint32_t b) { return lessByTime(tally, b, a); });
  figures.lastCards.assign(cards.begin(), cards.begin() + static_cast<std::ptrdiff_t>(shown));

  // The chart: programmed and failed cards per bucket from the first card to the last.
  int64_t chartFirst = unknownTime, chartLast = unknownTime;
  for (const TallyRun& run : tally.runs) {
    int64_t time = runTime(run);
    if (runCounted(run) && runHasResult(run) && rightClock(time)) widen(chartFirst, chartLast, time);
  }
  if (chartFirst != unknownTime) {
    int64_t bucket = chartBucketMs;
    // Rounds down for times before 1970 too, where % gives a negative rest: -5 with step 10
    // becomes -10, not 0.
    auto floorTo = [](int64_t t, int64_t step) { return t - ((t % step) + step) % step; };
    // Both ends are floored again for each bucket size, as the edges move with it. Results from
    // 0:00 on one day to 71:55 hours later would need 432 buckets of 10 minutes; at 20 minutes
    // they need 216, which fits.
    while ((floorTo(chartLast, bucket) - floorTo(chartFirst, bucket)) / bucket + 1 >
           static_cast<int64_t>(chartBucketsMost)) {
      bucket += chartBucketMs;
    }
    figures.chartStart = floorTo(chartFirst, bucket);
    figures.chartBucketMs = bucket;
    std::size_t count = static_cast<std::size_t>((floorTo(chartLast, bucket) - figures.chartStart) / bucket + 1);
    // All stations get charts of the same length, zeros included, so that their buckets line up.
    for (StationFigures& station : stations) {
      station.chart.assign(count, 0);
      station.failedChart.assign(count, 0);
    }
    for (const TallyRun& run : tally.runs) {
      int64_t time = runTime(run);
      // Must match the condition under which chartFirst and chartLast were found; a run let in
      // only here could index outside the chart.
      if (!runCounted(run) || !runHasResult(run) || !rightClock(time)) continue;
      std::size_t at = static_cast<std::size_t>((time - figures.chartStart) / bucket);
      (runProgrammed(run) ? stations[run.station].chart : stations[run.station].failedChart)[at]++;
    }
  }
  // The failures of each station after its last programmed card: a row of them is failing.
  std::vector<uint64_t> row(stations.size(), 0);
  for (const TallyRun& run : tally.runs) {
    int64_t time = runTime(run);
    if (!runCounted(run) || !runHasResult(run) || runProgrammed(run) || !rightClock(time)) continue;
    StationFigures& station = stations[run.station];
    // Needs station.last complete, hence a pass of its own. A failure at the very time of the last
    // programmed card is not part of the row.
    if (station.last != unknownTime && time <= station.last) continue;
    ++row[run.station];
    // Gathered before it is known whether the row is long enough; the states below clear it where
    // it is not.
    ++station.failingCauses[run.status];
    if (station.stateSince == unknownTime || time < station.stateSince) station.stateSince = time;
  }
  for (std::size_t i = 0; i < stations.size(); ++i) {
    StationFigures& station = stations[i];
    // For a station without a right time latestRun is still 0. Run 0 exists whenever a station
    // does, and the test of latestRunTime below keeps its block from being used.
    const BlockLatest& left = tally.latest[tally.runs[latestRun[i]].config];
    if (latestRunTime[i] != unknownTime && left.known && left.addressesLeft <= 0) {
      // Comes before failing and idle, so a used up block hides both.
      station.state = StationState::blockUsedUp;
      station.stateSince = left.timeMs;
      station.failingCauses.clear();
    } else if (row[i] >= failingRowLeast) {
      station.state = StationState::failing;
    } else {
      station.failingCauses.clear();
      station.stateSince = unknownTime;
      if (station.lastRecord != unknownTime && figures.nowMs != unknownTime &&
          figures.nowMs - station.lastRecord >= stationIdleMs) {
        station.state = StationState::idle;
        station.stateSince = station.lastRecord;
      }
    }
  }
  for (std::size_t i = 0; i < stations.size(); ++i) {
    // The count must cover the same cards as first and last. `programmed` also holds cards with a
    // wrong clock and would make the rate too high.
    stations[i].rateKnown = rateOf(rightCards[i], stations[i].first, stations[i].last, stations[i].cardsPerHour);
  }
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    blocks[i].rateKnown = rateOf(blockRightCards[i], blockFirst[i], blockLast[i], blocks[i].cardsPerHour);
  }
  // Left until now because sorting breaks the link between a station's index and its place here;
  // the blocks likewise.
  std::sort(stations.begin(), stations.end(),
            [](const StationFigures& a, const StationFigures& b) { return a.station < b.station; });
  std::sort(blocks.begin(), blocks.end(),
            [](const BlockFigures& a, const BlockFigures& b) { return a.config < b.config; });
  figures.stations = std::move(stations);
  figures.blocks = std::move(blocks);
  return figures;
}
