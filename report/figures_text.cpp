// SPDX-License-Identifier: GPL-2.0-or-later
#include "report/figures_text.h"

#include <cstdio>

#include "report/append_format.h"
#include "report/figures_json.h"

namespace {

// Builds the report for a terminal as one string, section by section: a headline, a table of
// stations, the address blocks, then lists of runs by name. The lists in the figures hold indexes
// into the runs of the set's tally, and addRunLine turns each index into a line of text. Long
// sentences go through addWrapped, table rows and counts through appendFormat. The pass over the
// finished string that replaces control characters has to stay last, after the last append.
constexpr std::size_t textWidth = 80;    // the text fits a terminal of 80 columns
constexpr std::size_t stationWidth = 12; // a longer name has a line of its own


// "2024-05-06 09:14:02", the log's time without its milliseconds and zone.
std::string shortTime(int64_t timeMs) {
  // Tested first: the cuts below need a full time text, and substr throws when its start lies past
  // the end.
  if (timeMs == unknownTime) return "-";
  std::string text = logTimeText(timeMs);
  // Works by fixed positions: 0 to 9 are the date, 10 the separator, 11 to 18 the clock.
  // "2024-05-06T09:14:02.123Z" gives "2024-05-06 09:14:02".
  return text.substr(0, 10) + " " + text.substr(11, 8);
}

// An unknown rate gives "-", so that it is not mistaken for a measured 0.0; 12.34 gives "12.3".
std::string rateText(bool known, double rate) {
  if (!known) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", rate);
  return text;
}

// `text` as lines of at most 80 columns, broken at blanks, the lines after the first
// indented by `indent` blanks. A word longer than a line stays whole.
void addWrapped(std::string& out, const std::string& text, std::size_t indent) {
  // Counts bytes, so a character of several bytes takes more than one column here.
  std::size_t column = 0;
  std::size_t at = 0;
  bool first = true;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    // May be 0: each leading blank of the text yields an empty word. That is how the four blanks
    // before "failed" survive, one blank being put out between each two words.
    std::size_t word = end - at;
    // The 1 is the blank before the word: at column 70 a word of 9 ends at 80 and fits, one of 10
    // goes to the next line, and the blank is dropped.
    if (!first && column + 1 + word > textWidth) {
      out += '\n';
      out.append(indent, ' ');
      column = indent;
    } else if (!first) {
      out += ' ';
      ++column;
    }
    out.append(text, at, word);
    column += word;
    first = false;
    // Steps over the blank. After the last word this is one past the text's size, which ends the
    // loop.
    at = end + 1;
  }
  out += '\n';
}

// "  2024-05-06 09:14:02  bench3  00:11:22:33:44:5a  0123...": the run id on a line of
// its own when the line would be wider than 80 columns.
void addRunLine(std::string& out, const LineTally& tally, uint32_t index, LogAddress address) {
  const TallyRun& run = tally.runs[index];
  std::string line = "  " + shortTime(runTime(run)) + "  " + tally.stations[run.station] + "  " +
                     (address.known ? logAddressText(address) : std::string("-"));
  std::string id = runIdText(tally, run);
  // The 2 stands for the two blanks between. A line of 48 takes an id of up to 30 characters; with
  // 31 the id moves down.
  if (line.size() + 2 + id.size() <= textWidth) {
    out += line + "  " + id + "\n";
  } else {
    out += line + "\n      run " + id + "\n";
  }
}

}  // namespace

// The figures must come from this set's tally, since their run indexes are looked up in it without
// a check.
std::string figuresText(const LogSet& set, const LineFigures& figures) {
  const LineTally& tally = set.tally;
  std::string out;
  // The casts give %llu exactly the type it reads; a variadic call does not convert a uint64_t of
  // another type.
  appendFormat(out, "Runs: %llu from %zu station(s), %s to %s\n", static_cast<unsigned long long>(figures.runs),
      figures.stations.size(), shortTime(figures.firstTime).c_str(), shortTime(figures.lastTime).c_str());
  if (!figures.clockWrong.empty()) {
    appendFormat(out, "  %zu run(s) with a clock wrong, kept out of the times and rates\n", figures.clockWrong.size());
  }
  // The widths here and in the row format below must be changed together, or the headings no
  // longer stand over their columns.
  appendFormat(out, "\n%-*s %10s %7s %8s %12s %8s %9s\n", static_cast<int>(stationWidth), "Station", "programmed",
      "failed", "retired", "interrupted", "cards/h", "last hour");
  for (const StationFigures& station : figures.stations) {
    std::string name = station.station.empty() ? "?" : station.station;
    if (name.size() > stationWidth) {
      out += name + "\n";
      // The emptied name still fills its 12 columns with blanks, so the numbers below a long name
      // stay aligned.
      name.clear();
    }
    appendFormat(out, "%-*s %10llu %7llu %8llu %12llu %8s %9llu\n", static_cast<int>(stationWidth), name.c_str(),
        static_cast<unsigned long long>(station.programmed),
        static_cast<unsigned long long>(station.failed),
        static_cast<unsigned long long>(station.retired),
        static_cast<unsigned long long>(station.interrupted),
        rateText(station.rateKnown, station.cardsPerHour).c_str(),
        static_cast<unsigned long long>(station.lastHour));
    std::string state = stationStateName(station.state);
    if (station.stateSince != unknownTime) state += " since " + shortTime(station.stateSince);
    appendFormat(out, "    first card %s, last card %s\n", shortTime(station.first).c_str(),
        shortTime(station.last).c_str());
    addWrapped(out, "    " + state, 6);
    if (station.offline > 0) {
      addWrapped(out, "    programmed offline " + std::to_string(station.offline) +
                          ": from a lease without the ledger; the station's next run that "
                          "reaches it sends them up from its log", 6);
    }
    for (const auto& [status, count] : station.failures) {
      addWrapped(out, "    failed " + std::to_string(count) + " x status " + std::to_string(status) + ": " +
                          statusText(tally, status), 6);
    }
  }
  out += "\nAddress blocks (6B51.cfg):\n";
  if (figures.blocks.empty()) out += "  none\n";
  for (const BlockFigures& block : figures.blocks) {
    addWrapped(out, "  " + (block.config.empty() ? std::string("(no path)") : block.config), 4);
    if (block.rangeKnown) {
      appendFormat(out, "    used %s to %s, %llu card(s)\n", logAddressText(block.lowest).c_str(),
          logAddressText(block.highest).c_str(), static_cast<unsigned long long>(block.cards));
    }
    if (!block.left.known) {
      out += "    addresses left: unknown (no LastNodeID)\n";
    } else if (block.rateKnown && block.cardsPerHour > 0) {
      // The rate is above 0 here, so the division has a finite result: 300 addresses at 60.0
      // cards/h give 5.0 h.
      appendFormat(out, "    addresses left: %lld, %.1f h to the block's end at %.1f cards/h\n",
          static_cast<long long>(block.left.addressesLeft),
          static_cast<double>(block.left.addressesLeft) / block.cardsPerHour, block.cardsPerHour);
    } else {
      // Also taken for a known rate of 0, which gives no time to the block's end.
      appendFormat(out, "    addresses left: %lld\n", static_cast<long long>(block.left.addressesLeft));
    }
  }
  appendFormat(out, "\nAddresses given to two cards: %zu\n", figures.duplicates.size());
  for (const DuplicateFigures& duplicate : figures.duplicates) {
    appendFormat(out, "  %s:\n", logAddressText(duplicate.nodeId).c_str());
    // The duplicate's own address is passed on, so each line shows the address its heading names.
    for (uint32_t run : duplicate.runs) addRunLine(out, tally, run, duplicate.nodeId);
  }
  appendFormat(out, "\nRetired addresses: %zu\n", figures.retired.size());
  for (uint32_t run : figures.retired) addRunLine(out, tally, run, runRetiredAddress(tally.runs[run]));
  appendFormat(out, "\nInterrupted runs (reserved, no result): %zu\n", figures.interrupted.size());
  for (uint32_t run : figures.interrupted) addRunLine(out, tally, run, runAddress(tally.runs[run]));
  // Left out when empty, unlike the lists above, which print their count of 0 too.
  if (!figures.inProgress.empty()) {
    appendFormat(out, "\nIn progress at the cut (their result follows it): %zu\n", figures.inProgress.size());
    for (uint32_t run : figures.inProgress) addRunLine(out, tally, run, runAddress(tally.runs[run]));
  }
  if (!figures.clockWrong.empty()) {
    appendFormat(out, "\nClock wrong (counted, kept out of the times and rates): %zu\n", figures.clockWrong.size());
    for (uint32_t run : figures.clockWrong) addRunLine(out, tally, run, runAddress(tally.runs[run]));
  }
  // Either list brings both headings, so a 0 for the other one is stated and not left open.
  if (!figures.reprogrammed.empty() || !figures.outsideLine.empty()) {
    appendFormat(out, "\nBench runs, reprogrammed with an address the line gave: %zu\n", figures.reprogrammed.size());
    for (uint32_t run : figures.reprogrammed) addRunLine(out, tally, run, runAddress(tally.runs[run]));
    appendFormat(out, "Bench runs with an address the line never gave: %zu\n", figures.outsideLine.size());
    for (uint32_t run : figures.outsideLine) addRunLine(out, tally, run, runAddress(tally.runs[run]));
  }
  appendFormat(out, "\nLines that are not records: %llu; torn last lines: %llu\n",
      static_cast<unsigned long long>(notRecordsOf(set)),
      static_cast<unsigned long long>(tornLinesOf(set)));
  // A station name or a message is the log's: no control character of it reaches the
  // terminal.
  for (char& c : out) {
    // Without the cast a signed char would make the bytes of UTF-8 text negative, and they would
    // all turn into "?". The newline is spared because it ends the lines built above.
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F) c = '?';
  }
  return out;
}
