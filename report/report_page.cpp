// SPDX-License-Identifier: GPL-2.0-or-later
#include "report/report_page.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "report/append_format.h"
#include "report/figures_json.h"

namespace {

// The stations' colours in the chart, told apart on screen and in grey on paper.
const char* const stationColours[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#9467bd",
                                      "#8c564b", "#e377c2", "#17becf", "#bcbd22"};

constexpr int chartWidth = 1180;
constexpr int chartHeight = 220;
constexpr int chartLeft = 44;   // room for the counts
constexpr int chartBottom = 28; // room for the times
constexpr int chartTop = 12;    // room for the highest count
// The most time labels under the chart; addChart derives the step between labels from it.
constexpr int chartLabels = 12;
// A label starting closer than this to the right edge is left out, as its text would be cut off.
constexpr int chartLabelRoom = 70;
constexpr int barHeight = 22;
// Keeps a chart of few buckets from showing a few huge blocks.
constexpr double chartBarWidest = 40;
constexpr int64_t msPerDay = 86400 * 1000;
constexpr int64_t msPerMinute = 60 * 1000;
constexpr double blockEndingSoonHours = 24;  // ends sooner at the current rate: amber
constexpr std::size_t runListShown = 50;     // the most recent of a list of runs

// The class names are tied to the code below: stateText hands out "alarm", "idle" and "working",
// addBlocks "soon", addLastCards "bad". Rename them in both places. The "later" of addBlocks has
// no rule here and looks like plain text. The text is passed as an argument for %s, so its percent
// signs are not read as formats.
const char pageStyle[] = R"(
body{font:14px/1.4 system-ui,-apple-system,"Segoe UI",Roboto,"DejaVu Sans",sans-serif;margin:16px auto;max-width:1240px;padding:0 12px;color:#111;background:#fff}
h1{font-size:22px;margin:0 0 4px}h2{font-size:17px;margin:18px 0 6px;border-bottom:1px solid #ccc}
.span{color:#444;margin:0}.updated{color:#666;font-size:12px;float:right}
.banner{background:#c00;color:#fff;font-weight:bold;padding:10px 14px;margin:10px 0;border-radius:4px;-webkit-print-color-adjust:exact;print-color-adjust:exact}
.banner ul{margin:4px 0 0;font-weight:normal}
.ok{background:#e6f4ea;color:#135;padding:6px 12px;border-radius:4px}
table{border-collapse:collapse;width:100%}th,td{text-align:left;padding:3px 8px;border-bottom:1px solid #e3e3e3}th{white-space:nowrap}
th{background:#f3f3f3}td.n,th.n{text-align:right;font-variant-numeric:tabular-nums}
tr.bad td{color:#a00}code{font-size:13px;word-break:break-all}
.legend span{display:inline-block;margin-right:14px}.legend i{display:inline-block;width:12px;height:12px;margin-right:4px;vertical-align:-1px;-webkit-print-color-adjust:exact;print-color-adjust:exact}
svg{display:block;max-width:100%;height:auto}svg text{font-size:11px;fill:#333}
.cols{display:flex;gap:24px;flex-wrap:wrap}.cols>section{flex:1 1 560px;min-width:0}
.note{color:#555;font-size:13px}
.alarm{color:#c00;font-weight:bold}.idle{color:#666}.working{color:#135}
.soon{background:#fff3cd;border-left:4px solid #e0a800;padding:4px 8px;-webkit-print-color-adjust:exact;print-color-adjust:exact}
.stale{background:#fff3cd;color:#7a5200;font-weight:bold;padding:2px 8px;border-radius:4px}
td{white-space:nowrap}td.cause,td.state{white-space:normal;word-break:break-word}td.state{min-width:150px}
@media print{body{margin:0;max-width:none;font-size:11px}.updated{display:none}section{break-inside:avoid}h2{break-after:avoid}}
)";

// Fetches the page's own address every 3 seconds, takes the element "report" out of the answer and
// puts it in place of the shown one, only if it differs. `shown` starts as null, so the first
// answer is put in regardless. The limit of 2500 ms is below the interval of 3000 ms, so one
// request is given up before the next begins; raise them together. On a failure the old figures
// stay and the stamp turns stale, with the time of the last good answer.
const char liveScript[] = R"(
(function () {
  var shown = null;
  var updated = document.getElementById('updated');
  var lastUpdate = new Date();
  function clock(when) { return when.toISOString().substring(11, 19) + ' UTC'; }
  function stamp(text, stale) {
    updated.textContent = text;
    updated.className = stale ? 'updated stale' : 'updated';
  }
  function refresh() {
    // A server that does not answer within the refresh's time is a missed refresh.
    var stop = new AbortController();
    var timer = setTimeout(function () { stop.abort(); }, 2500);
    fetch(location.pathname, {cache: 'no-store', signal: stop.signal}).then(function (answer) {
      if (!answer.ok) throw new Error(answer.status);
      return answer.text();
    }).then(function (text) {
      clearTimeout(timer);
      var fresh = new DOMParser().parseFromString(text, 'text/html').getElementById('report');
      if (fresh && fresh.innerHTML !== shown) {
        document.getElementById('report').innerHTML = fresh.innerHTML;
        shown = fresh.innerHTML;
      }
      lastUpdate = new Date();
      stamp('updated ' + clock(lastUpdate), false);
    }).catch(function () {
      clearTimeout(timer);
      stamp('not updated since ' + clock(lastUpdate) + ': the report server does not answer', true);
    });
  }
  setInterval(refresh, 3000);
})();
)";

// Makes text fit to stand between tags and inside quoted attributes. One pass over the input, so
// an ampersand it writes is not escaped again; calling it twice on a text would show the entities
// to the reader. "R&D" becomes "R&amp;D".
std::string escaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default:
        // A newline becomes a blank as well. The cast keeps the bytes of UTF-8 text, negative in a
        // signed char, from being taken for control characters.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t') out += ' ';
        else out += c;
    }
  }
  return out;
}


// The result is 19 characters long, or just "-". Callers that cut the clock out with substr(11, 5)
// must not pass unknownTime, because substr throws on the short text.
std::string timeText(int64_t timeMs) {
  if (timeMs == unknownTime) return "-";
  std::string text = logTimeText(timeMs);
  return text.substr(0, 10) + " " + text.substr(11, 8);
}

// An unknown rate shows as "-" and not as 0.0, which would say that the station stood still.
std::string rateText(bool known, double rate) {
  if (!known) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", rate);
  return text;
}

// The result is already escaped: put it into the page as it is.
std::string stationName(const std::string& name) { return name.empty() ? "?" : escaped(name); }

// A colour per station: eight told apart on screen and in grey on paper, then more
// spread round the colour wheel.
std::string stationColour(std::size_t index) {
  if (index < std::size(stationColours)) return stationColours[index];
  char colour[40];
  // Steps the hue by 137 degrees, so neighbouring stations lie far apart, and alternates the
  // lightness. Station index 8 gives 1116 % 360 = 36 at 38%, index 9 gives 173 at 55%. As 137 and
  // 360 share no factor, a hue comes back only after 360 stations. The doubled percent signs print
  // one each.
  std::snprintf(colour, sizeof colour, "hsl(%zu,60%%,%d%%)", (index * 137 + 20) % 360, index % 2 == 0 ? 38 : 55);
  return colour;
}

// Asks for unknownTime itself, as the "-" of timeText is too short to be cut at 11. A known time
// gives "09:14".
std::string clockText(int64_t timeMs) { return timeMs == unknownTime ? "-" : timeText(timeMs).substr(11, 5); }

// Whole minutes, the rest dropped: 119 seconds are 1 minute.
long long minutesBetween(int64_t from, int64_t to) { return static_cast<long long>((to - from) / msPerMinute); }

// The station's state in a few words, and its class on the page.
std::string stateText(const LineFigures& figures, const StationFigures& station, const char*& kind) {
  // The returned text goes into the page unescaped: it carries an entity of its own and is
  // otherwise made of numbers, times and fixed words. Anything from a log added here would have to
  // be escaped first.
  switch (station.state) {
    case StationState::blockUsedUp:
      kind = "alarm";
      return "block used up since " + clockText(station.stateSince);
    case StationState::failing: {
      kind = "alarm";
      // The number of cards is not stored but summed from the causes: 2 cards of status 5 and 1 of
      // status 7 read as "the last 3 cards failed".
      uint64_t cards = 0;
      std::string causes;
      for (const auto& [status, n] : station.failingCauses) {
        cards += n;
        if (!causes.empty()) causes += ", ";
        causes += std::to_string(n) + " &times; status " + std::to_string(status);
      }
      return "failing since " + clockText(station.stateSince) + ": the last " + std::to_string(cards) +
             " cards failed (" + causes + ")";
    }
    case StationState::idle:
      kind = "idle";
      // Measured up to the figures' own now, so under an earlier cut the idle time ends at the cut
      // and not at the clock.
      return "idle for " + std::to_string(minutesBetween(station.stateSince, figures.nowMs)) +
             " minutes since " + clockText(station.stateSince);
    // There is no default, so a new state without a case of its own would also be shown as
    // "programming".
    case StationState::programming: break;
  }
  kind = "working";
  return "programming";
}

// Gives %llu the exact type it needs, which a variadic call would not convert to.
unsigned long long count(uint64_t n) { return static_cast<unsigned long long>(n); }

// Says so as well when there is no duplicate, so a reader can tell a good result from a section
// that is absent.
void addBanner(std::string& out, const LineTally& tally, const LineFigures& figures) {
  if (figures.duplicates.empty()) {
    out += "<p class=\"ok\">No address was given to two cards.</p>\n";
    return;
  }
  appendFormat(out, "<div class=\"banner\" id=\"duplicates\">%zu address(es) given to two cards: "
           "take these cards off the line<ul>\n",
      figures.duplicates.size());
  for (const DuplicateFigures& duplicate : figures.duplicates) {
    appendFormat(out, "<li><code>%s</code>:", logAddressText(duplicate.nodeId).c_str());
    for (uint32_t index : duplicate.runs) {
      const TallyRun& run = tally.runs[index];
      // The strings made in the arguments live until the whole call has ended, so their c_str()
      // pointers hold for appendFormat. They must not be kept beyond it.
      appendFormat(out, " %s at %s (run <code>%s</code>);", stationName(tally.stations[run.station]).c_str(),
          timeText(runTime(run)).c_str(), escaped(runIdText(tally, run)).c_str());
    }
    out += "</li>\n";
  }
  out += "</ul></div>\n";
}

void addStations(std::string& out, const LineTally& tally, const LineFigures& figures) {
  out += "<section><h2>Stations</h2><table id=\"stations\"><tr><th>Station</th><th>State</th>"
         "<th class=\"n\">Programmed</th><th class=\"n\">Failed</th><th class=\"n\">Retired</th>"
         "<th class=\"n\">Interrupted</th><th>First card</th><th>Last card</th>"
         "<th class=\"n\">Cards/h</th><th class=\"n\">Last hour</th><th>Failures</th></tr>\n";
  for (const StationFigures& station : figures.stations) {
    std::string failures;
    for (const auto& [status, n] : station.failures) {
      if (!failures.empty()) failures += ", ";
      // The message comes from a log and is escaped by itself; the times sign is put in outside,
      // or it would be escaped too.
      failures += std::to_string(n) + " &times; " + escaped(statusText(tally, status));
    }
    const char* kind = "";
    // Has to run before the row is written, because it sets `kind`. Called among the arguments
    // below, it might be evaluated after `kind` had been read.
    std::string state = stateText(figures, station, kind);
    appendFormat(out, "<tr><td>%s</td><td class=\"%s state\">%s</td><td class=\"n\">%llu</td><td class=\"n\">%llu</td>"
             "<td class=\"n\">%llu</td><td class=\"n\">%llu</td><td>%s</td><td>%s</td><td class=\"n\">%s</td>"
             "<td class=\"n\">%llu</td><td class=\"cause\">%s</td></tr>\n",
        stationName(station.station).c_str(), kind, state.c_str(), count(station.programmed), count(station.failed),
        count(station.retired), count(station.interrupted), timeText(station.first).c_str(),
        timeText(station.last).c_str(), rateText(station.rateKnown, station.cardsPerHour).c_str(),
        count(station.lastHour), failures.empty() ? "-" : failures.c_str());
  }
  out += "</table>\n";
  // Cards programmed from a lease while the ledger could not be reached: in the
  // stations' logs, in the ledger only once each station's next run reaches it.
  std::string offline;
  for (const StationFigures& station : figures.stations) {
    // Stations without offline cards are skipped, and when none has any the whole note is left
    // out.
    if (station.offline == 0) continue;
    if (!offline.empty()) offline += ", ";
    appendFormat(offline, "%s %llu", stationName(station.station).c_str(), count(station.offline));
  }
  if (!offline.empty()) {
    appendFormat(out, "<p class=\"note\" id=\"offline\">Programmed offline, from a lease without the "
             "ledger (each station's next run that reaches the ledger sends them up from its "
             "log): %s</p>\n",
        offline.c_str());
  }
  out += "</section>\n";
}

// Programmed cards per bucket, one stacked bar per bucket, a colour per station, and
// the failed cards of all stations as a red line over them.
void addChart(std::string& out, const LineFigures& figures) {
  appendFormat(out, "<section><h2>Cards and failures per %lld minutes</h2>\n",
      static_cast<long long>(figures.chartBucketMs / 60000));
  // The first station's chart sets the number of buckets for all. The loops below index the chart
  // and failedChart of each station up to it without a check, so these must have the same length.
  std::size_t buckets = figures.stations.empty() ? 0 : figures.stations[0].chart.size();
  if (buckets == 0) {
    out += "<p class=\"note\">No card has a result.</p></section>\n";
    return;
  }
  // Starts at 1, so the divisions by it hold even when the buckets are all empty.
  uint64_t highest = 1;
  std::vector<uint64_t> failed(buckets, 0);
  for (std::size_t b = 0; b < buckets; ++b) {
    uint64_t total = 0;
    for (const StationFigures& station : figures.stations) {
      total += station.chart[b];
      failed[b] += station.failedChart[b];
    }
    // Bars and failure line share one scale, so it must cover the whole stack as well as the
    // failures: stations with 5 and 7 programmed and 3 failed cards in a bucket give 12.
    highest = std::max({highest, total, failed[b]});
  }
  const int plotWidth = chartWidth - chartLeft;
  // With the margins above, the plot is 1136 wide and 180 high.
  const int plotHeight = chartHeight - chartBottom - chartTop;
  // 96 buckets get about 11.8 each; 10 buckets would get 113.6 and are held to 40, leaving the
  // right of the plot empty.
  double barWidth = std::min(static_cast<double>(plotWidth) / static_cast<double>(buckets), chartBarWidest);
  appendFormat(out, "<svg id=\"chart\" viewBox=\"0 0 %d %d\" width=\"%d\" height=\"%d\" role=\"img\" "
           "aria-label=\"cards and failures per bucket\">\n",
      chartWidth, chartHeight, chartWidth, chartHeight);
  for (int line = 0; line <= 4; ++line) {
    double y = chartTop + plotHeight - plotHeight * line / 4.0;
    // The count beside a line is rounded to a whole number, so with a highest of 10 the lines read
    // 0, 2, 5, 8 and 10.
    appendFormat(out, "<line x1=\"%d\" x2=\"%d\" y1=\"%.1f\" y2=\"%.1f\" stroke=\"#ddd\"/>"
             "<text x=\"%d\" y=\"%.1f\" text-anchor=\"end\">%.0f</text>\n",
        chartLeft, chartWidth, y, y, chartLeft - 4, y + 4, static_cast<double>(highest) * line / 4.0);
  }
  for (std::size_t b = 0; b < buckets; ++b) {
    // The foot of the next bar piece. Each station moves it up by its own height, which stacks the
    // pieces in station order.
    double base = chartTop + plotHeight;
    for (std::size_t s = 0; s < figures.stations.size(); ++s) {
      uint64_t n = figures.stations[s].chart[b];
      if (n == 0) continue;
      // With a highest of 12, 6 cards are 180 * 6 / 12 = 90 units high.
      double height = plotHeight * static_cast<double>(n) / static_cast<double>(highest);
      base -= height;
      // A rectangle is placed by its upper edge, hence `base` after the subtraction. One unit of
      // the width is left as a gap; with very many buckets that would leave nothing, so 0.5 is the
      // least.
      appendFormat(out, "<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" fill=\"%s\">"
               "<title>%s %s: %llu</title></rect>\n",
          chartLeft + barWidth * static_cast<double>(b), base, std::max(barWidth - 1, 0.5), height,
          stationColour(s).c_str(), stationName(figures.stations[s].station).c_str(),
          timeText(figures.chartStart + figures.chartBucketMs * static_cast<int64_t>(b)).substr(11, 5).c_str(),
          count(n));
    }
  }
  // The dots are gathered apart from the points and written after the line, so that they are drawn
  // on top of it.
  std::string points, dots;
  for (std::size_t b = 0; b < buckets; ++b) {
    // The half puts the point over the middle of its bar.
    double x = chartLeft + barWidth * (static_cast<double>(b) + 0.5);
    double y = chartTop + plotHeight - plotHeight * static_cast<double>(failed[b]) / static_cast<double>(highest);
    // A bucket without failures gets a point too, at the foot, so the line comes down between two
    // bursts and does not bridge them.
    appendFormat(points, "%.1f,%.1f ", x, y);
    // A dot where cards failed, seen also where the line has one point.
    if (failed[b] > 0) {
      appendFormat(dots, "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"3\" fill=\"#c00\"><title>failed %s: %llu</title></circle>\n",
          x, y, timeText(figures.chartStart + figures.chartBucketMs * static_cast<int64_t>(b)).substr(11, 5).c_str(),
          count(failed[b]));
    }
  }
  appendFormat(out, "<polyline id=\"failed-line\" points=\"%s\" fill=\"none\" stroke=\"#c00\" stroke-width=\"2\"/>\n%s",
      points.c_str(), dots.c_str());
  // Labels with the date when the span crosses a day.
  int64_t chartEnd = figures.chartStart + figures.chartBucketMs * static_cast<int64_t>(buckets) - 1;
  // chartEnd is the last millisecond inside the last bucket. Without its -1 a chart that ends
  // exactly at midnight would count as reaching the next day.
  bool days = timeText(figures.chartStart).substr(0, 10) != timeText(chartEnd).substr(0, 10);
  // The division rounded up, so there are never more than 12 labels: 96 buckets give a step of 8
  // and 12 labels, 13 buckets a step of 2 and 7 labels.
  std::size_t every = std::max<std::size_t>(1, (buckets + chartLabels - 1) / chartLabels);
  for (std::size_t b = 0; b < buckets; b += every) {
    // A label needs room for its text before the chart's right edge.
    if (chartLeft + barWidth * static_cast<double>(b) > chartWidth - chartLabelRoom) break;
    std::string when = timeText(figures.chartStart + figures.chartBucketMs * static_cast<int64_t>(b));
    // Cut from "2024-05-06 09:14:02": "05-06 09:14" with the date, "09:14" without.
    std::string label = days ? when.substr(5, 11) : when.substr(11, 5);
    appendFormat(out, "<text x=\"%.1f\" y=\"%d\">%s</text>\n", chartLeft + barWidth * static_cast<double>(b),
        chartHeight - 8, label.c_str());
  }
  out += "</svg>\n<p class=\"legend\">";
  // Takes the colour by the same index as the bars, so the stations' order must not differ between
  // the two loops.
  for (std::size_t s = 0; s < figures.stations.size(); ++s) {
    appendFormat(out, "<span><i style=\"background:%s\"></i>%s</span>", stationColour(s).c_str(),
        stationName(figures.stations[s].station).c_str());
  }
  appendFormat(out, "<span><i style=\"background:#c00;height:3px;vertical-align:3px\"></i>failed cards</span>"
      "<span class=\"note\">from %s UTC</span></p></section>\n", timeText(figures.chartStart).c_str());
}

void addFailures(std::string& out, const LineTally& tally, const LineFigures& figures) {
  // Sums each status over the stations. The map keeps the rows in order of status, not of count.
  std::map<int64_t, uint64_t> causes;
  for (const StationFigures& station : figures.stations) {
    for (const auto& [status, n] : station.failures) causes[status] += n;
  }
  out += "<section><h2>Failures by cause</h2>\n";
  if (causes.empty()) {
    out += "<p class=\"note\">No run failed.</p></section>\n";
    return;
  }
  uint64_t highest = 1;
  for (const auto& [status, n] : causes) highest = std::max(highest, n);
  // The cause in full, wrapped as the column allows; the bar beside it.
  const int barsWidth = 200;
  out += "<table id=\"failures\"><tr><th>Cause</th><th class=\"n\">Cards</th><th></th></tr>\n";
  for (const auto& [status, n] : causes) {
    // The most frequent cause gets 198 units, the others their share: 10 cards against 40 give
    // 49.5. The row below draws at least 1 unit, so a rare cause stays visible.
    double length = (barsWidth - 2) * static_cast<double>(n) / static_cast<double>(highest);
    appendFormat(out, "<tr><td class=\"cause\">%lld %s</td><td class=\"n\">%llu</td><td>"
             "<svg viewBox=\"0 0 %d 12\" width=\"%d\" height=\"12\"><rect width=\"%.1f\" height=\"12\" "
             "fill=\"#c0392b\"/></svg></td></tr>\n",
        static_cast<long long>(status), escaped(statusText(tally, status)).c_str(), count(n), barsWidth, barsWidth,
        std::max(length, 1.0));
  }
  out += "</table></section>\n";
}
void addBlocks(std::string& out, const LineFigures& figures) {
  out += "<section><h2>Address blocks</h2>\n";
  if (figures.blocks.empty()) out += "<p class=\"note\">No run read a 6B51.cfg.</p>\n";
  for (const BlockFigures& block : figures.blocks) {
    appendFormat(out, "<p><code>%s</code><br>", block.config.empty() ? "(no path)" : escaped(block.config).c_str());
    // Both ends count, hence the + 1: lowest 16 and highest 25 make 10 addresses. It is the width
    // of the range, gaps included, so it may differ from the number of cards.
    uint64_t used = block.rangeKnown ? block.highest.value - block.lowest.value + 1 : 0;
    if (block.rangeKnown) {
      appendFormat(out, "used %s to %s (%llu addresses, %llu cards)", logAddressText(block.lowest).c_str(),
          logAddressText(block.highest).c_str(), count(used), count(block.cards));
    }
    if (!block.left.known) {
      out += "; addresses left unknown (no LastNodeID)</p>\n";
      // Without the addresses left there is no total to draw a share of, so this block gets no
      // bar.
      continue;
    }
    // Held at 0 before the cast, since a negative count would wrap round to a huge unsigned one.
    uint64_t left = static_cast<uint64_t>(std::max<int64_t>(block.left.addressesLeft, 0));
    appendFormat(out, "; <b>%llu left</b>", count(left));
    if (block.rateKnown && block.cardsPerHour > 0) {
      // 300 left at 60.0 cards/h are 5 hours, which the next line turns into 18000000 ms after the
      // figures' now. The rate was found above 0, so there is no division by zero.
      double hours = static_cast<double>(left) / block.cardsPerHour;
      int64_t end = figures.nowMs + static_cast<int64_t>(hours * 3600.0 * 1000.0);
      // Exactly 24 hours still counts as soon.
      appendFormat(out, ", at %.1f cards/h the block ends in <span class=\"%s\">%.1f h (about %s UTC)</span>",
          block.cardsPerHour, hours <= blockEndingSoonHours ? "soon" : "later", hours, timeText(end).c_str());
    }
    out += "</p>\n";
    double total = static_cast<double>(used + left);
    // The used share of 560 units: 300 used and 100 left give 420. A total of 0 draws an empty bar
    // instead of dividing by it.
    double usedWidth = total > 0 ? 560.0 * static_cast<double>(used) / total : 0;
    appendFormat(out, "<svg viewBox=\"0 0 560 16\" width=\"560\" height=\"16\"><rect width=\"560\" height=\"16\" "
             "fill=\"#d9e7f5\"/><rect width=\"%.1f\" height=\"16\" fill=\"#1f77b4\"/></svg>\n",
        usedWidth);
  }
  out += "</section>\n";
}

// The order of the tests matters. A run in progress is asked for before the result, or one without
// a result would be called interrupted; the failure text is reached only by a run that has a
// result and was not programmed.
std::string cardStatus(const LineTally& tally, const TallyRun& run) {
  if (runInProgress(run)) return "in progress";
  if (!runHasResult(run)) return "interrupted";
  if (runProgrammed(run)) return runIsBench(run) ? "programmed (bench)" : "programmed";
  return "failed: " + escaped(statusText(tally, run.status));
}

void addLastCards(std::string& out, const LineTally& tally, const LineFigures& figures) {
  appendFormat(out, "<section><h2>Last %zu cards</h2><table id=\"cards\"><tr><th>Time (UTC)</th><th>Station</th>"
           "<th>Address</th><th>Status</th><th>Retired</th></tr>\n",
      figures.lastCards.size());
  // Rows come in the order the figures list them; nothing is sorted here.
  for (uint32_t index : figures.lastCards) {
    const TallyRun& run = tally.runs[index];
    LogAddress address = runAddress(run);
    // Covers runs interrupted or still in progress as well as failed ones, so those rows are red
    // too.
    bool bad = !runProgrammed(run);
    appendFormat(out, "<tr%s><td>%s</td><td>%s</td><td><code>%s</code></td><td class=\"cause\">%s</td><td>%s</td></tr>\n",
        bad ? " class=\"bad\"" : "", timeText(runTime(run)).c_str(),
        stationName(tally.stations[run.station]).c_str(),
        address.known ? logAddressText(address).c_str() : "-", cardStatus(tally, run).c_str(),
        runRetired(run) ? logAddressText(runRetiredAddress(run)).c_str() : "");
  }
  out += "</table></section>\n";
}

// The most recent runs of a list, the newest first; the rest are counted, and listed by
// the text summary and the figures.
void addRunList(std::string& out, const char* id, const char* title, const LineTally& tally,
                const std::vector<uint32_t>& runs, bool retired, PageKind kind) {
  // The id and the title are written unescaped, so they must be fixed texts and never come from a
  // log.
  appendFormat(out, "<section><h2>%s: %zu</h2>\n", title, runs.size());
  // An empty list keeps its heading with the 0, without a table under it.
  if (runs.empty()) {
    out += "</section>\n";
    return;
  }
  appendFormat(out, "<table id=\"%s\"><tr><th>Address</th><th>Station</th><th>Time (UTC)</th><th>Run</th></tr>\n", id);
  std::size_t shown = std::min(runs.size(), runListShown);
  // Counts from the end, with i one above the index so that the unsigned value need not go below
  // 0. Of 120 runs it shows the indexes 119 down to 70. That these are the newest rests on the
  // list being oldest first.
  for (std::size_t i = runs.size(); i > runs.size() - shown; --i) {
    const TallyRun& run = tally.runs[runs[i - 1]];
    // The list of retired addresses shows the address given up, the other lists the one the run
    // has.
    LogAddress address = retired ? runRetiredAddress(run) : runAddress(run);
    appendFormat(out, "<tr><td><code>%s</code></td><td>%s</td><td>%s</td><td><code>%s</code></td></tr>\n",
        address.known ? logAddressText(address).c_str() : "-", stationName(tally.stations[run.station]).c_str(),
        timeText(runTime(run)).c_str(), escaped(runIdText(tally, run)).c_str());
  }
  out += "</table>\n";
  if (runs.size() > shown) {
    appendFormat(out, "<p class=\"note\">and %zu more, listed in %s.</p>\n", runs.size() - shown,
        kind == PageKind::served ? "<a href=\"/figures.json\">/figures.json</a>"
                                 : "the text summary and --json");
  }
  out += "</section>\n";
}

}  // namespace

// Everything is forbidden that is not named. The served page needs its inline script and, for the
// refresh, requests to its own server; the saved file has no script and gets neither. A new kind
// of content on the page needs an entry here, or the browser blocks it.
const char* pagePolicy(PageKind kind) {
  return kind == PageKind::served
             ? "default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; "
               "connect-src 'self'; img-src data:; base-uri 'none'; form-action 'none'"
             : "default-src 'none'; style-src 'unsafe-inline'; img-src data:; base-uri 'none'; "
               "form-action 'none'";
}

std::string reportPage(const LogSet& set, const LineFigures& figures, PageKind kind) {
  const LineTally& tally = set.tally;
  std::string out;
  // Room ahead for many small appends; a longer page still grows as needed.
  out.reserve(64 * 1024);
  // The policy stands in a double-quoted attribute, so its own quotes have to stay single ones.
  appendFormat(out, "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
           "<meta http-equiv=\"Content-Security-Policy\" content=\"%s\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<title>Line report</title>\n<style>%s</style></head><body>\n",
      pagePolicy(kind), pageStyle);
  // The stamp lies outside the "report" element, so a refresh that replaces the element does not
  // wipe it.
  out += kind == PageKind::served ? "<span class=\"updated\" id=\"updated\">live</span>\n" : "";
  // From here to the closing div is what the live script exchanges. Content that is to follow the
  // logs has to be inside.
  out += "<div id=\"report\">\n<h1>Line report</h1>\n";
  appendFormat(out, "<p class=\"span\">%llu runs from %zu station(s), %s to %s UTC", count(figures.runs),
      figures.stations.size(), timeText(figures.firstTime).c_str(), timeText(figures.lastTime).c_str());
  if (!figures.clockWrong.empty()) {
    appendFormat(out, "; <span class=\"alarm\">%zu with a clock wrong</span>", figures.clockWrong.size());
  }
  out += "</p>\n";
  addBanner(out, tally, figures);
  // unknownTime is ruled out first, as a difference from it would be no span of time.
  if (figures.lastTime != unknownTime && figures.nowMs - figures.lastTime >= stationIdleMs) {
    appendFormat(out, "<p class=\"soon\" id=\"stopped\">No record for %lld minutes (the last at %s UTC).</p>\n",
        minutesBetween(figures.lastTime, figures.nowMs), timeText(figures.lastTime).c_str());
  }
  addStations(out, tally, figures);
  addChart(out, figures);
  out += "<div class=\"cols\">\n";
  addFailures(out, tally, figures);
  addBlocks(out, figures);
  out += "</div>\n";
  addLastCards(out, tally, figures);
  addRunList(out, "retired", "Retired addresses", tally, figures.retired, true, kind);
  addRunList(out, "interrupted", "Interrupted runs (reserved, no result)", tally, figures.interrupted, false, kind);
  // This section and the next are left out when empty, unlike the retired and interrupted lists,
  // whose 0 is shown.
  if (!figures.inProgress.empty()) {
    addRunList(out, "in-progress", "In progress at the cut (their result follows it)", tally, figures.inProgress,
               false, kind);
  }
  if (!figures.clockWrong.empty()) {
    addRunList(out, "clock-wrong", "Clock wrong (counted, kept out of the times, rates and chart)", tally,
               figures.clockWrong, false, kind);
  }
  // One of the two lists is enough to show both, so the other one's 0 is stated as well.
  if (!figures.reprogrammed.empty() || !figures.outsideLine.empty()) {
    addRunList(out, "reprogrammed", "Bench runs with an address the line gave", tally, figures.reprogrammed,
               false, kind);
    addRunList(out, "outside", "Bench runs with an address the line never gave", tally, figures.outsideLine,
               false, kind);
  }
  appendFormat(out, "<p class=\"note\">Lines that are not records: %llu; torn last lines: %llu.",
      count(notRecordsOf(set)), count(tornLinesOf(set)));
  for (std::size_t i = 0; i < set.cursors.size(); ++i) {
    // Problems and cursors share their index, so the path beside a message is that of the log it
    // is about.
    if (!set.problems[i].empty()) {
      appendFormat(out, " <b>%s: %s</b>.", escaped(set.cursors[i].path).c_str(), escaped(set.problems[i]).c_str());
    }
  }
  out += "</p>\n</div>\n";
  // Comes after the elements, because the script looks up "updated" as soon as it runs.
  if (kind == PageKind::served) appendFormat(out, "<script>%s</script>\n", liveScript);
  out += "</body></html>\n";
  return out;
}
