// SPDX-License-Identifier: GPL-2.0-or-later
// The table of the long options against what is read from it elsewhere: the bash
// completion's list, --help, the files a request writes and the service functions.
#include "host/utility_options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "host/request_parser.h"
#include "host/output_paths.h"
#include "tests/support/test_support.h"

namespace {

// The completion's word for a kind of value.
std::string completionKind(OptionValue value) {
  switch (value) {
    case OptionValue::none: return "-";
    case OptionValue::file: return "file";
    case OptionValue::slot: return "slot";
    case OptionValue::text: return "value";
  }
  return "?";
}

// The lines of the completion's table `variable`: option and kind.
std::map<std::string, std::string> completionTable(const std::string& variable) {
  std::ifstream file(std::string(PROG9346_SOURCE_DIR) + "/completion/prog9346.bash");
  std::stringstream text;
  text << file.rdbuf();
  std::string whole = text.str();
  std::map<std::string, std::string> table;
  std::size_t start = whole.find(variable + "='");
  if (start == std::string::npos) return table;
  // Steps over the name and the two characters =' behind it.
  std::size_t first = start + variable.size() + 2;
  std::istringstream lines(whole.substr(first, whole.find('\'', first) - first));
  std::string option, kind;
  while (lines >> option >> kind) table[option] = kind;
  return table;
}

TEST(UtilityOptions, TheCompletionListsEveryOptionWithItsKindOfValue) {
  std::map<std::string, std::string> wanted;
  for (std::size_t n = 0; n < utilityOptionCount; ++n) {
    wanted[utilityOptions[n].option] = completionKind(utilityOptions[n].value);
  }
  // Comparing whole maps finds a row missing on either side and a wrong kind. The order of the
  // rows is not checked, as a map sorts them.
  EXPECT_EQ(completionTable("_prog9346_utility_options"), wanted);
}

TEST(UtilityOptions, HelpShowsEveryRowUnderItsHeading) {
  // The capture has to exist before the usage is printed, or the text would go past it.
  ConsoleCapture console;
  printUsage("prog9346");
  const std::string help = console.text();
  std::size_t previous = 0;
  for (std::size_t n = 0; n < utilityOptionCount; ++n) {
    const UtilityOption& row = utilityOptions[n];
    // Six blanks must precede the option, and an option with a value must have a blank after it.
    std::string label = std::string("      ") + row.option + (row.valueName ? " " : "");
    std::size_t at = help.find(label);
    ASSERT_NE(at, std::string::npos) << label << " missing in\n" << help;
    // Each label must be found further on than the one before, which proves the order without
    // knowing the headings between them.
    EXPECT_GT(at, previous) << row.option << " out of the table's order";
    // A help text may have several lines. Just the part up to its first newline is searched for,
    // or all of it if there is none.
    std::string firstLine(row.help, std::strcspn(row.help, "\n"));
    EXPECT_NE(help.find(firstLine, at), std::string::npos) << firstLine;
    previous = at;
  }
}

TEST(UtilityOptions, EveryServiceFunctionHasItsRowAndItsRunner) {
  for (ServiceAction action : {ServiceAction::read, ServiceAction::show, ServiceAction::verify,
                               ServiceAction::restore, ServiceAction::check}) {
    const UtilityOption* function = serviceFunction(action);
    // Must stop the test on null, since the next lines read through the pointer.
    ASSERT_NE(function, nullptr);
    EXPECT_EQ(function->action, action);
    EXPECT_NE(function->run, nullptr) << function->option;
  }
  // The programming run is an action but no service function, so the lookup has to cope with
  // finding nothing.
  EXPECT_EQ(serviceFunction(ServiceAction::programmingRun), nullptr);
  EXPECT_FALSE(serviceFunction(ServiceAction::check)->needsCard);
}

// The files a request writes are those its options' rows name as written, and only those
// of the options given.
TEST(UtilityOptions, TheFilesARequestWritesComeFromItsOptions) {
  struct Case {
    std::vector<const char*> arguments;
    std::string outputs;  // "what path" each, blank-separated
  };
  // --verify and --restore name a file too, but read it, so they must add nothing. Two written
  // files come in the order --backup, --log.
  const Case cases[] = {
      {{"--read", "a.bin"}, "--read a.bin"},
      {{"--verify", "a.bin"}, ""},
      {{"--restore", "a.bin"}, ""},
      {{"--backup", "b.bin", "--log", "l.log"}, "--backup b.bin --log l.log"},
      {{"/I"}, ""},
  };
  for (const Case& c : cases) {
    Request request;
    char error[requestErrorSize];
    // The program's name is passed separately and the arguments start at index 0, unlike the argv
    // given to parseSimOptions.
    ASSERT_TRUE(parseRequest("prog9346", static_cast<int>(c.arguments.size()), c.arguments.data(),
                             request, error, sizeof error))
        << error;
    std::string outputs;
    for (const OutputPath& output : serviceOutputPaths(request)) {
      if (!outputs.empty()) outputs += " ";
      outputs += std::string(output.what) + " " + output.path;
      EXPECT_TRUE(output.regularFileOnly);
    }
    EXPECT_EQ(outputs, c.outputs);
  }
}

}  // namespace
