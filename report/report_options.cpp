// SPDX-License-Identifier: GPL-2.0-or-later
#include "report/report_options.h"

#include <getopt.h>

#include <cstdlib>

// Turns the command line into a ReportRequest or refuses it with a one-line reason.
// parseReportArguments takes the options one by one, with parseServe and parseReportTime reading
// the values that have a form of their own. What remains are the logs. Rules between options are
// checked only after the loop, because options may come in any order. Help and version return at
// once, so they need no log.
const char reportUsage[] =
    "usage: prog9346-report [OPTION]... LOG...\n"
    "Sums up the run logs of a production line (prog9346 --log): per station the cards\n"
    "programmed, failed, retired and interrupted, the cards per hour, the address blocks'\n"
    "use, the retired addresses, the interrupted runs and every address given to two cards.\n"
    "\n"
    "  --json                 the figures as one JSON object instead of the text\n"
    "  --html FILE            also write them as one self-contained web page to FILE\n"
    "  --serve [ADDRESS:]PORT serve the page, kept up to date from the logs, and its\n"
    "                         figures as /figures.json (ADDRESS 127.0.0.1 unless given)\n"
    "  --since TIME           only records at or after TIME\n"
    "  --until TIME           only records at or before TIME\n"
    "  --station NAME         only the records of station NAME\n"
    "  -h, --help             this text, then exit\n"
    "      --version          the version, then exit\n"
    "\n"
    "TIME is UTC: 2024-05-06, 2024-05-06T09:14 or 2024-05-06T09:14:02, an offset such as\n"
    "+02:00 may end it.\n"
    "Exit status: 0; 1 when an address was given to two cards by the line; 2 when a log\n"
    "could not be read; 64 for a bad command line; 74 when the page cannot be written;\n"
    "69 when the address cannot be served.\n";

namespace {

// Starting at 256 keeps these ids clear of the characters 'h', ':' and '?' that getopt_long
// returns into the same switch.
enum OptionId { optionJson = 256, optionHtml, optionServe, optionSince, optionUntil, optionStation,
                optionVersion, optionHost };

const option longOptions[] = {
    {"json", no_argument, nullptr, optionJson},
    {"html", required_argument, nullptr, optionHtml},
    {"serve", required_argument, nullptr, optionServe},
    {"since", required_argument, nullptr, optionSince},
    {"until", required_argument, nullptr, optionUntil},
    {"station", required_argument, nullptr, optionStation},
    {"host", required_argument, nullptr, optionHost},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, optionVersion},
    {nullptr, 0, nullptr, 0},
};

constexpr int highestPort = 65535;

// Without a colon the whole text is the port and the default address stays. The request may be
// partly filled when this returns false, so the caller must give it up.
bool parseServe(const std::string& text, ReportRequest& request) {
  std::string port = text;
  // The last colon, since an IPv6 address has colons of its own.
  std::size_t colon = text.rfind(':');
  if (colon != std::string::npos) {
    request.serveAddress = text.substr(0, colon);
    port = text.substr(colon + 1);
    // [::1]:8080
    if (request.serveAddress.size() >= 2 && request.serveAddress.front() == '[' &&
        request.serveAddress.back() == ']') {
      // "[::1]" has 5 characters; the 3 from position 1 are "::1".
      request.serveAddress = request.serveAddress.substr(1, request.serveAddress.size() - 2);
    }
    // Refuses ":8080" and "[]:8080", where an address was begun but not given.
    if (request.serveAddress.empty()) return false;
  }
  // Digits only and at most five of them, so atoi below sees no sign and no more than 99999, which
  // fits an int.
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  request.servePort = std::atoi(port.c_str());
  request.serve = true;
  // 65535 passes and 70000 does not; 0 is let through.
  return request.servePort <= highestPort;
}

}  // namespace

bool parseReportTime(const std::string& text, int64_t& timeMs) {
  constexpr std::size_t dateLength = 10, minutesLength = 16;
  std::string time = text;
  if (time.size() > dateLength && time[dateLength] == ' ') time[dateLength] = 'T';
  // A bare date is the start of its day, for --until as well: "--until 2024-05-06" cuts at
  // midnight, before that day's records.
  if (time.size() == dateLength) time += "T00:00:00";
  // The form the log itself writes, with the seconds and the zone filled in.
  std::size_t zoneAt = time.find_first_of("Zz+-", dateLength + 1);
  // The search for the zone began at position 11, past the date, whose hyphens would otherwise
  // pass for the sign of an offset. "2024-05-06T09:14+02:00" splits at 16. When no zone is found,
  // npos makes this the whole text.
  std::string clock = time.substr(0, zoneAt);
  std::string zone = zoneAt == std::string::npos ? "Z" : time.substr(zoneAt);
  // 16 characters mean hours and minutes without seconds: "2024-05-06T09:14" gets ":00".
  if (clock.size() == minutesLength) clock += ":00";
  return parseLogTime(clock + zone, timeMs);
}

bool parseReportArguments(int argc, char** argv, ReportRequest& request, std::string& error) {
  // Keeps getopt_long from printing its own message; the reason goes back in `error` instead.
  opterr = 0;
  optind = 1;
  int option;
  // The leading ':' makes a missing value come back as ':' and not as '?', so the two errors get
  // different texts.
  while ((option = getopt_long(argc, argv, ":h", longOptions, nullptr)) != -1) {
    // optarg is null for an option without a value, and a string must not be built from null.
    std::string value = optarg != nullptr ? optarg : "";
    switch (option) {
      case optionJson: request.json = true; break;
      case optionHtml:
        // An empty path already means that no page is wanted, so it cannot be taken as a name.
        if (value.empty()) {
          error = "--html needs a file name";
          return false;
        }
        request.htmlPath = value;
        break;
      case optionServe:
        if (!parseServe(value, request)) {
          error = "--serve '" + value + "': not [ADDRESS:]PORT with a port of 0 to 65535";
          return false;
        }
        break;
      case optionSince:
      case optionUntil: {
        int64_t time = 0;
        if (!parseReportTime(value, time)) {
          error = std::string(option == optionSince ? "--since" : "--until") + " '" + value +
                  "': not a time such as 2024-05-06T09:14:02Z";
          return false;
        }
        (option == optionSince ? request.filter.sinceGiven : request.filter.untilGiven) = true;
        (option == optionSince ? request.filter.sinceMs : request.filter.untilMs) = time;
        break;
      }
      case optionStation:
        if (value.empty()) {
          error = "--station needs a name";
          return false;
        }
        request.filter.station = value;
        break;
      case optionHost:
        // A port, a path or a user part is refused here: "line1:8080" fails on its colon.
        if (value.empty() || value.find_first_of(" \t/:[]@") != std::string::npos) {
          error = "--host '" + value + "': not a host name";
          return false;
        }
        request.hosts.push_back(value);
        break;
      case 'h': request.help = true; return true;
      case optionVersion: request.version = true; return true;
      case ':':
        error = std::string("option '") + argv[optind - 1] + "' needs a value";
        return false;
      default:
        error = std::string("unrecognized option '") + argv[optind - 1] + "'";
        return false;
    }
  }
  // getopt_long has moved the operands behind the options by now, so logs written between options
  // are found here too.
  for (int i = optind; i < argc; ++i) request.logs.emplace_back(argv[i]);
  if (request.logs.empty()) {
    error = "no run log given";
    return false;
  }
  if (request.serve && request.json) {
    error = "--serve and --json: the served page has its figures at /figures.json";
    return false;
  }
  if (!request.hosts.empty() && !request.serve) {
    error = "--host without --serve: it names who may ask the served page";
    return false;
  }
  // Equal times pass, since both ends belong to the span.
  if (request.filter.sinceGiven && request.filter.untilGiven &&
      request.filter.sinceMs > request.filter.untilMs) {
    error = "--since is after --until: no record can be in between";
    return false;
  }
  return true;
}
