// SPDX-License-Identifier: GPL-2.0-or-later
#include "report/figures_text.h"

#include <cstdio>

#include "report/figures_json.h"

namespace {

std::string timeText(int64_t timeMs) {
  return timeMs == unknownTime ? std::string("-") : logTimeText(timeMs);
}

std::string rateText(bool known, double rate) {
  if (!known) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", rate);
  return text;
}

// printf into `out`, as long as the text is.
void add(std::string& out, const char* format, auto... values) {
  int length = std::snprintf(nullptr, 0, format, values...);
  if (length <= 0) return;
  std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(length) + 1);
  std::snprintf(out.data() + at, static_cast<std::size_t>(length) + 1, format, values...);
  out.resize(at + static_cast<std::size_t>(length));
}

// "  2024-05-06T09:14:02.123Z  bench3  00:11:22:33:44:5a  run 0123..."
void addRunLine(std::string& out, const LineTally& tally, uint32_t index, LogAddress address) {
  const TallyRun& run = tally.runs[index];
  add(out, "  %s  %s  %s  run %s\n", timeText(runTime(run)).c_str(),
      tally.stations[run.station].c_str(),
      address.known ? logAddressText(address).c_str() : "-", runIdText(tally, run).c_str());
}

}  // namespace

std::string figuresText(const LogSet& set, const LineFigures& figures) {
  const LineTally& tally = set.tally;
  std::string out;
  add(out, "Runs: %llu from %zu station(s), %s to %s\n", static_cast<unsigned long long>(figures.runs),
      figures.stations.size(), timeText(tally.firstTime).c_str(), timeText(tally.lastTime).c_str());
  add(out, "\n%-16s %10s %7s %8s %12s  %-24s  %-24s %8s %9s\n", "Station", "programmed", "failed",
      "retired", "interrupted", "first card", "last card", "cards/h", "last hour");
  for (const StationFigures& station : figures.stations) {
    add(out, "%-16s %10llu %7llu %8llu %12llu  %-24s  %-24s %8s %9llu\n",
        station.station.empty() ? "?" : station.station.c_str(),
        static_cast<unsigned long long>(station.programmed),
        static_cast<unsigned long long>(station.failed),
        static_cast<unsigned long long>(station.retired),
        static_cast<unsigned long long>(station.interrupted), timeText(station.first).c_str(),
        timeText(station.last).c_str(), rateText(station.rateKnown, station.cardsPerHour).c_str(),
        static_cast<unsigned long long>(station.lastHour));
    for (const auto& [status, count] : station.failures) {
      add(out, "    failed %llu x status %lld: %s\n", static_cast<unsigned long long>(count),
          static_cast<long long>(status), statusText(tally, status).c_str());
    }
  }
  out += "\nAddress blocks (6B51.cfg):\n";
  if (figures.blocks.empty()) out += "  none\n";
  for (const BlockFigures& block : figures.blocks) {
    add(out, "  %s\n", block.config.empty() ? "(no path)" : block.config.c_str());
    if (block.rangeKnown) {
      add(out, "    used %s to %s, %llu card(s)\n", logAddressText(block.lowest).c_str(),
          logAddressText(block.highest).c_str(), static_cast<unsigned long long>(block.cards));
    }
    if (!block.left.known) {
      out += "    addresses left: unknown (no LastNodeID)\n";
    } else if (block.rateKnown && block.cardsPerHour > 0) {
      add(out, "    addresses left: %lld, %.1f h to the block's end at %.1f cards/h\n",
          static_cast<long long>(block.left.addressesLeft),
          static_cast<double>(block.left.addressesLeft) / block.cardsPerHour, block.cardsPerHour);
    } else {
      add(out, "    addresses left: %lld\n", static_cast<long long>(block.left.addressesLeft));
    }
  }
  add(out, "\nAddresses given to two cards: %zu\n", figures.duplicates.size());
  for (const DuplicateFigures& duplicate : figures.duplicates) {
    add(out, "  %s:\n", logAddressText(duplicate.nodeId).c_str());
    for (uint32_t run : duplicate.runs) addRunLine(out, tally, run, duplicate.nodeId);
  }
  add(out, "\nRetired addresses: %zu\n", figures.retired.size());
  for (uint32_t run : figures.retired) addRunLine(out, tally, run, runRetiredAddress(tally.runs[run]));
  add(out, "\nInterrupted runs (reserved, no result): %zu\n", figures.interrupted.size());
  for (uint32_t run : figures.interrupted) addRunLine(out, tally, run, runAddress(tally.runs[run]));
  if (!figures.reprogrammed.empty() || !figures.outsideLine.empty()) {
    add(out, "\nBench runs, reprogrammed with an address the line gave: %zu\n", figures.reprogrammed.size());
    for (uint32_t run : figures.reprogrammed) addRunLine(out, tally, run, runAddress(tally.runs[run]));
    add(out, "Bench runs with an address the line never gave: %zu\n", figures.outsideLine.size());
    for (uint32_t run : figures.outsideLine) addRunLine(out, tally, run, runAddress(tally.runs[run]));
  }
  add(out, "\nLines that are not records: %llu; torn last lines: %llu\n",
      static_cast<unsigned long long>(notRecordsOf(set)),
      static_cast<unsigned long long>(tornLinesOf(set)));
  // A station name or a message is the log's: no control character of it reaches the
  // terminal.
  for (char& c : out) {
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F) c = '?';
  }
  return out;
}
