// SPDX-License-Identifier: GPL-2.0-or-later
#include "report/figures_json.h"

#include <cmath>
#include <string>

namespace {

// Turns the tally of a set of logs and the figures drawn from it into one JSON document, changing
// neither. figuresJson builds the document section by section, and the small helpers shape the
// values that recur: addresses, times, rates and runs. The run lists in the figures hold indexes
// into tally.runs, not runs, so the figures must come from the same tally that is passed along.
// What is not known is mostly written as null, so a reader can tell it from a real zero.
ReportJson addressJson(LogAddress address) {
  return address.known ? ReportJson(logAddressText(address)) : ReportJson(nullptr);
}

// Rounds to one decimal: 12.34 becomes 123.4, then 123, then 12.3. The rate is not looked at when
// it is not known, so callers may pass any number then.
ReportJson rateJson(bool known, double rate) {
  return known ? ReportJson(std::round(rate * 10) / 10) : ReportJson(nullptr);
}

// One run as the lists name it.
ReportJson runJson(const LineTally& tally, uint32_t index) {
  const TallyRun& run = tally.runs[index];
  ReportJson json;
  json["run"] = runIdText(tally, run);
  json["station"] = tally.stations[run.station];
  json["time"] = timeJson(runTime(run));
  json["nodeid"] = addressJson(runAddress(run));
  return json;
}

// Adds to the fields of runJson. A run without a result gets a null status, which keeps it apart
// from a run that ended with status 0.
ReportJson cardJson(const LineTally& tally, uint32_t index) {
  const TallyRun& run = tally.runs[index];
  ReportJson json = runJson(tally, index);
  json["status"] = runHasResult(run) ? ReportJson(run.status) : ReportJson(nullptr);
  json["retired"] = runRetired(run) ? addressJson(runRetiredAddress(run)) : ReportJson(nullptr);
  json["bench"] = runIsBench(run);
  return json;
}

}  // namespace

// unknownTime is a marker and not a moment, so it must not reach logTimeText.
ReportJson timeJson(int64_t timeMs) {
  return timeMs == unknownTime ? ReportJson(nullptr) : ReportJson(logTimeText(timeMs));
}

const char* stationStateName(StationState state) {
  switch (state) {
    case StationState::programming: return "programming";
    case StationState::failing: return "failing";
    case StationState::idle: return "idle";
    case StationState::blockUsedUp: return "block used up";
  }
  // Reached only by a value outside the four states. The switch has no default, so a compiler can
  // warn when a new state is left out.
  return "programming";
}

// A message text from the log goes first, then the fixed wording for -1, then the bare number, as
// in "status 7".
std::string statusText(const LineTally& tally, int64_t status) {
  auto found = tally.messageTexts.find(status);
  if (found != tally.messageTexts.end()) {
    // The message as the console shows it, without the blanks around it.
    std::size_t first = found->second.find_first_not_of(" \n");
    std::size_t last = found->second.find_last_not_of(" \n");
    // "  No card\n" has first 2 and last 8, so 7 characters remain: "No card". A text of blanks
    // alone has no first and falls through to the wording below.
    if (first != std::string::npos) return found->second.substr(first, last - first + 1);
  }
  if (status == -1) return "no status";
  return "status " + std::to_string(status);
}

ReportJson figuresJson(const LogSet& set, const LineFigures& figures) {
  const LineTally& tally = set.tally;
  ReportJson json;
  json["runs"] = figures.runs;
  json["records"] = tally.records;
  json["not_records"] = notRecordsOf(set);
  json["torn_lines"] = tornLinesOf(set);
  json["first"] = timeJson(tally.firstTime);
  json["last"] = timeJson(tally.lastTime);
  ReportJson stations = ReportJson::array();
  for (const StationFigures& station : figures.stations) {
    ReportJson entry;
    entry["station"] = station.station;
    entry["programmed"] = station.programmed;
    entry["failed"] = station.failed;
    // Made an object up front, so a station without failures shows {} and not null.
    ReportJson failures = ReportJson::object();
    // JSON keys are text, so status 5 becomes "5". "messages" further down uses the same keys,
    // which lets a reader look up the wording of a failure.
    for (const auto& [status, count] : station.failures) failures[std::to_string(status)] = count;
    entry["failures"] = failures;
    entry["retired"] = station.retired;
    entry["interrupted"] = station.interrupted;
    entry["bench"] = station.bench;
    // Unlike the other counts, this one is left out when it is zero, so readers must not rely on
    // the key being there.
    if (station.offline > 0) entry["offline"] = station.offline;
    entry["first"] = timeJson(station.first);
    entry["last"] = timeJson(station.last);
    entry["cards_per_hour"] = rateJson(station.rateKnown, station.cardsPerHour);
    entry["last_hour"] = station.lastHour;
    entry["in_progress"] = station.inProgress;
    entry["last_record"] = timeJson(station.lastRecord);
    entry["state"] = stationStateName(station.state);
    entry["state_since"] = timeJson(station.stateSince);
    ReportJson causes = ReportJson::object();
    for (const auto& [status, count] : station.failingCauses) causes[std::to_string(status)] = count;
    entry["failing"] = causes;
    stations.push_back(entry);
  }
  json["stations"] = stations;
  ReportJson messages = ReportJson::object();
  for (const auto& [status, text] : tally.messageTexts) messages[std::to_string(status)] = text;
  json["messages"] = messages;
  ReportJson retired = ReportJson::array();
  // This list gives the retired addresses themselves, while "interrupted" below gives run IDs.
  for (uint32_t run : figures.retired) {
    retired.push_back(addressJson(runRetiredAddress(tally.runs[run])));
  }
  json["retired"] = retired;
  ReportJson interrupted = ReportJson::array();
  for (uint32_t run : figures.interrupted) interrupted.push_back(runIdText(tally, tally.runs[run]));
  json["interrupted"] = interrupted;
  ReportJson duplicates = ReportJson::array();
  for (const DuplicateFigures& duplicate : figures.duplicates) {
    ReportJson runs = ReportJson::array();
    for (uint32_t run : duplicate.runs) runs.push_back(runIdText(tally, tally.runs[run]));
    duplicates.push_back({{"nodeid", addressJson(duplicate.nodeId)}, {"runs", runs}});
  }
  json["duplicates"] = duplicates;
  ReportJson left = ReportJson::object();
  ReportJson blocks = ReportJson::array();
  for (const BlockFigures& block : figures.blocks) {
    // This map holds only blocks whose remainder is known; the "blocks" list names every block and
    // shows null instead. The key is the configuration, so of two blocks with the same one the
    // later known value stays.
    if (block.left.known) left[block.config] = block.left.addressesLeft;
    ReportJson entry;
    entry["config"] = block.config;
    entry["lowest"] = block.rangeKnown ? addressJson(block.lowest) : ReportJson(nullptr);
    entry["highest"] = block.rangeKnown ? addressJson(block.highest) : ReportJson(nullptr);
    entry["cards"] = block.cards;
    entry["addresses_left"] = block.left.known ? ReportJson(block.left.addressesLeft) : ReportJson(nullptr);
    entry["cards_per_hour"] = rateJson(block.rateKnown, block.cardsPerHour);
    // A known rate can still be zero, and dividing by it would give no usable time; hours_left is
    // then null.
    bool endKnown = block.rateKnown && block.left.known && block.cardsPerHour > 0;
    // With 90 addresses left at 12 cards per hour this gives 7.5. rateJson is used here for its
    // rounding and its null.
    entry["hours_left"] =
        rateJson(endKnown, endKnown ? static_cast<double>(block.left.addressesLeft) / block.cardsPerHour : 0);
    blocks.push_back(entry);
  }
  json["addresses_left"] = left;
  json["blocks"] = blocks;
  ReportJson reprogrammed = ReportJson::array();
  for (uint32_t run : figures.reprogrammed) reprogrammed.push_back(runJson(tally, run));
  json["reprogrammed"] = reprogrammed;
  ReportJson outside = ReportJson::array();
  for (uint32_t run : figures.outsideLine) outside.push_back(runJson(tally, run));
  json["outside_line"] = outside;
  ReportJson cards = ReportJson::array();
  // The last cards get the longer form, with status, retired address and bench mark; the two lists
  // before it use the short one.
  for (uint32_t run : figures.lastCards) cards.push_back(cardJson(tally, run));
  json["last_cards"] = cards;
  ReportJson chart;
  chart["start"] = timeJson(figures.chartStart);
  // Milliseconds to minutes: 300000 gives 5.
  chart["bucket_minutes"] = figures.chartBucketMs / 60000;
  ReportJson perStation = ReportJson::object();
  // Both chart objects are keyed by station name and filled from the same list, so they have the
  // same keys and can be read side by side.
  for (const StationFigures& station : figures.stations) perStation[station.station] = station.chart;
  chart["stations"] = perStation;
  ReportJson failedPerStation = ReportJson::object();
  for (const StationFigures& station : figures.stations) failedPerStation[station.station] = station.failedChart;
  chart["failed"] = failedPerStation;
  json["chart"] = chart;
  ReportJson inProgress = ReportJson::array();
  for (uint32_t run : figures.inProgress) inProgress.push_back(runIdText(tally, tally.runs[run]));
  json["in_progress"] = inProgress;
  ReportJson clockWrong = ReportJson::array();
  for (uint32_t run : figures.clockWrong) clockWrong.push_back(runJson(tally, run));
  json["clock_wrong"] = clockWrong;
  json["now"] = timeJson(figures.nowMs);
  ReportJson logs = ReportJson::array();
  for (std::size_t i = 0; i < set.cursors.size(); ++i) {
    // The problems run parallel to the cursors, so there must be at least one entry per cursor,
    // empty for a log without trouble.
    logs.push_back({{"path", set.cursors[i].path},
                    {"error", set.problems[i].empty() ? ReportJson(nullptr) : ReportJson(set.problems[i])}});
  }
  json["logs"] = logs;
  return json;
}
