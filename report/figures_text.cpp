// SPDX-License-Identifier: GPL-2.0-or-later
#include "report/figures_text.h"

#include <cstdio>

#include "report/append_format.h"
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


// "  2024-05-06T09:14:02.123Z  bench3  00:11:22:33:44:5a  run 0123..."
void addRunLine(std::string& out, const LineTally& tally, uint32_t index, LogAddress address) {
  const TallyRun& run = tally.runs[index];
  appendFormat(out, "  %s  %s  %s  run %s\n", timeText(runTime(run)).c_str(),
      tally.stations[run.station].c_str(),
      address.known ? logAddressText(address).c_str() : "-", runIdText(tally, run).c_str());
}

}  // namespace

std::string figuresText(const LogSet& set, const LineFigures& figures) {
  const LineTally& tally = set.tally;
  std::string out;
  appendFormat(out, "Runs: %llu from %zu station(s), %s to %s\n", static_cast<unsigned long long>(figures.runs),
      figures.stations.size(), timeText(tally.firstTime).c_str(), timeText(tally.lastTime).c_str());
  appendFormat(out, "\n%-16s %10s %7s %8s %12s  %-24s  %-24s %8s %9s\n", "Station", "programmed", "failed",
      "retired", "interrupted", "first card", "last card", "cards/h", "last hour");
  for (const StationFigures& station : figures.stations) {
    appendFormat(out, "%-16s %10llu %7llu %8llu %12llu  %-24s  %-24s %8s %9llu\n",
        station.station.empty() ? "?" : station.station.c_str(),
        static_cast<unsigned long long>(station.programmed),
        static_cast<unsigned long long>(station.failed),
        static_cast<unsigned long long>(station.retired),
        static_cast<unsigned long long>(station.interrupted), timeText(station.first).c_str(),
        timeText(station.last).c_str(), rateText(station.rateKnown, station.cardsPerHour).c_str(),
        static_cast<unsigned long long>(station.lastHour));
    if (station.offline > 0) {
      appendFormat(out, "    programmed offline %llu: from a lease without the ledger; the station's "
          "next run that reaches it sends them up from its log\n",
          static_cast<unsigned long long>(station.offline));
    }
    for (const auto& [status, count] : station.failures) {
      appendFormat(out, "    failed %llu x status %lld: %s\n", static_cast<unsigned long long>(count),
          static_cast<long long>(status), statusText(tally, status).c_str());
    }
  }
  out += "\nAddress blocks (6B51.cfg):\n";
  if (figures.blocks.empty()) out += "  none\n";
  for (const BlockFigures& block : figures.blocks) {
    appendFormat(out, "  %s\n", block.config.empty() ? "(no path)" : block.config.c_str());
    if (block.rangeKnown) {
      appendFormat(out, "    used %s to %s, %llu card(s)\n", logAddressText(block.lowest).c_str(),
          logAddressText(block.highest).c_str(), static_cast<unsigned long long>(block.cards));
    }
    if (!block.left.known) {
      out += "    addresses left: unknown (no LastNodeID)\n";
    } else if (block.rateKnown && block.cardsPerHour > 0) {
      appendFormat(out, "    addresses left: %lld, %.1f h to the block's end at %.1f cards/h\n",
          static_cast<long long>(block.left.addressesLeft),
          static_cast<double>(block.left.addressesLeft) / block.cardsPerHour, block.cardsPerHour);
    } else {
      appendFormat(out, "    addresses left: %lld\n", static_cast<long long>(block.left.addressesLeft));
    }
  }
  appendFormat(out, "\nAddresses given to two cards: %zu\n", figures.duplicates.size());
  for (const DuplicateFigures& duplicate : figures.duplicates) {
    appendFormat(out, "  %s:\n", logAddressText(duplicate.nodeId).c_str());
    for (uint32_t run : duplicate.runs) addRunLine(out, tally, run, duplicate.nodeId);
  }
  appendFormat(out, "\nRetired addresses: %zu\n", figures.retired.size());
  for (uint32_t run : figures.retired) addRunLine(out, tally, run, runRetiredAddress(tally.runs[run]));
  appendFormat(out, "\nInterrupted runs (reserved, no result): %zu\n", figures.interrupted.size());
  for (uint32_t run : figures.interrupted) addRunLine(out, tally, run, runAddress(tally.runs[run]));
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
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F) c = '?';
  }
  return out;
}
