// SPDX-License-Identifier: GPL-2.0-or-later
// The manual pages' lists of options against the programs' --help: the same options,
// and for prog9346 under the same headings.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/sim_runner.h"

namespace {

using namespace simrun;
using Options = std::map<std::string, std::set<std::string>>;  // heading: its long options

bool lowerOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The long options a line names ("--" and a lower-case letter, then lower-case letters,
// digits and dashes), in the order it names them.
std::vector<std::string> optionsIn(const std::string& line) {
  std::vector<std::string> found;
  for (std::size_t at = line.find("--"); at != std::string::npos; at = line.find("--", at)) {
    std::size_t end = at + 2;
    if (end < line.size() && line[end] >= 'a' && line[end] <= 'z') {
      while (end < line.size() && (lowerOrDigit(line[end]) || line[end] == '-')) ++end;
      found.push_back(line.substr(at, end - at));
    }
    at = end;
  }
  return found;
}

// Every "\-" of a manual page's line as a plain "-".
std::string plainDashes(std::string line) {
  for (std::size_t at = line.find("\\-"); at != std::string::npos; at = line.find("\\-", at)) {
    line.erase(at, 1);
    ++at;
  }
  return line;
}

// --help: a heading is a line of its own that ends with ":" (its name up to " (" or ":"),
// an option a line that begins with blanks and the option, as "  -h, --help".
Options helpOptions(const std::string& help, bool headings) {
  Options options;
  std::string heading;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    if (headings && !line.empty() && line[0] != ' ' && line.back() == ':') {
      heading = line.substr(0, std::min(line.find(" ("), line.size() - 1));
      continue;
    }
    std::size_t text = line.find_first_not_of(' ');
    if (text == std::string::npos || text == 0 || line[text] != '-') continue;
    std::vector<std::string> named = optionsIn(line);
    if (!named.empty()) options[heading].insert(named.front());
  }
  return options;
}

// The OPTIONS section of a manual page: .SS headings, and the long options of each
// .TP or .TQ item's first line.
Options manualOptions(const std::string& page, bool headings) {
  Options options;
  std::string heading;
  bool inOptions = false;
  bool itemLine = false;
  std::istringstream lines(page);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(".SH", 0) == 0) inOptions = line == ".SH OPTIONS";
    if (!inOptions) continue;
    if (headings && line.rfind(".SS ", 0) == 0) heading = line.substr(4);
    if (itemLine) {
      for (const std::string& option : optionsIn(plainDashes(line))) {
        options[heading].insert(option);
      }
    }
    itemLine = line.rfind(".TP", 0) == 0 || line.rfind(".TQ", 0) == 0;
  }
  return options;
}

TEST(ManualPages, ListTheOptionsOfHelpUnderTheSameHeadings) {
  Scratch folder;
  Outcome utility = runSim(folder.path(), {}, {"--help"});
  ASSERT_EQ(utility.status, 0);
  Options fromHelp = helpOptions(utility.out, true);
  EXPECT_EQ(fromHelp.size(), 4u) << utility.out;
  EXPECT_EQ(fromHelp["The line"].count("--lock-wait"), 1u);
  EXPECT_EQ(manualOptions(readFile(fs::path(PROG9346_SOURCE_DIR) / "docs/prog9346.8"), true),
            fromHelp);

  Outcome simulator = runSim(folder.path(), {"--help"}, {});
  ASSERT_EQ(simulator.status, 0);
  Options simHelp = helpOptions(simulator.out, false);
  EXPECT_EQ(simHelp[""].count("--power-fail-after"), 1u) << simulator.out;
  EXPECT_EQ(manualOptions(readFile(fs::path(PROG9346_SOURCE_DIR) / "docs/prog9346-sim.1"), false),
            simHelp);
}

}  // namespace
