// SPDX-License-Identifier: GPL-2.0-or-later
// The long options as parsed: forms, abbreviations, values and the refusals.
#include "host/request_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One command line and what it must give. The defaults are the result of a command line without
// options, so a row names just what it expects to be different. The rows use designated
// initializers, which must follow the order of the members here.
struct ParseCase {
  // Becomes part of the test's name through caseName, so it must be unique and made of letters,
  // digits and underscores.
  const char* name;
  // Without the program's own path, which the test passes separately.
  std::vector<const char*> arguments = {};
  // The exact text of the refusal. When it is set, the expectations below it are not checked.
  std::string error = {};  // empty: accepted
  ServiceAction action = ServiceAction::programmingRun;
  std::string file = {};
  std::string backup = {};
  // The IDs expected when --id is absent. 0:0 is a pair the option accepts, so zero cannot stand
  // for "not given".
  uint16_t vendorId = 0x7E5A;
  uint16_t deviceId = 0x6B51;
  std::string slot = {};   // formatted, empty: none
  // The first argument that is neither a long option nor an option's value, with its case kept:
  // "/A" from "/A extra", and "--read" when it comes after "--".
  std::string utilityArgument = {};
  bool help = false;
  // 0 is a valid wait, so "not given" needs a value outside the range 0 to 86400.
  int lockWait = -1;       // -1: not given
};

// An abbreviation is taken when it fits one option: "--rea" is --read and "--lock" is --lock-wait,
// but "--re" fits --read and --restore and is refused with both named. The utility's own arguments
// are checked against the function asked for: --read takes /U and refuses /I, --check takes /i and
// refuses /A, and --backup takes /I and refuses /a. An empty value is refused as well, with the
// option's own message: a file name is required, or the wait is invalid.
const ParseCase parseCases[] = {
    {.name = "NoArguments", .arguments = {}, .error = ""},
    {.name = "DosOptionAlone", .arguments = {"/A", "extra"}, .error = "",
     .utilityArgument = "/A"},
    // Long options count in every position, as GNU programs permute them; of the other
    // arguments only the first counts, and "--" ends the options.
    {.name = "OptionAfterDosOption", .arguments = {"/I", "--check"}, .error = "",
     .action = ServiceAction::check, .utilityArgument = "/I"},
    {.name = "OptionAfterIgnoredArgument", .arguments = {"/U", "x", "--show"}, .error = "",
     .action = ServiceAction::show, .utilityArgument = "/U"},
    {.name = "ValueAfterDosOption", .arguments = {"/U", "--backup", "before.bin"}, .error = "",
     .backup = "before.bin", .utilityArgument = "/U"},
    {.name = "MissingValueAfterDosOption", .arguments = {"/A", "--read"},
     .error = "option '--read' requires an argument"},
    {.name = "BadOptionAfterDosOption", .arguments = {"/I", "--bogus"},
     .error = "unrecognized option '--bogus'"},
    {.name = "DoubleDashBeforeDosOption", .arguments = {"--", "/I", "--check"}, .error = "",
     .utilityArgument = "/I"},
    {.name = "EmptyReadName", .arguments = {"--read="},
     .error = "option '--read' requires a file name"},
    {.name = "EmptyBackupName", .arguments = {"--backup", ""},
     .error = "option '--backup' requires a file name"},
    {.name = "DashHIsHelp", .arguments = {"/I", "-h"}, .error = "", .utilityArgument = "/I",
     .help = true},
    {.name = "OtherSingleDashIsTheUtilitys", .arguments = {"-c", "-hh"}, .error = "",
     .utilityArgument = "-c"},
    {.name = "DashHAfterDoubleDashIsTheUtilitys", .arguments = {"--", "-h"}, .error = "",
     .utilityArgument = "-h"},
    {.name = "RepeatedFlag", .arguments = {"--show", "--show"},
     .error = "option '--show' is given twice: give it once"},
    {.name = "RepeatedHelpAsDashH", .arguments = {"-h", "--help"},
     .error = "option '--help' is given twice: give it once"},
    {.name = "ReadWithSeparateValue", .arguments = {"--read", "a.bin"}, .error = "",
     .action = ServiceAction::read, .file = "a.bin"},
    {.name = "ReadWithEquals", .arguments = {"--read=a.bin"}, .error = "",
     .action = ServiceAction::read, .file = "a.bin"},
    {.name = "Abbreviation", .arguments = {"--rea", "a.bin"}, .error = "",
     .action = ServiceAction::read, .file = "a.bin"},
    {.name = "AbbreviatedVerify", .arguments = {"--veri=f.bin"}, .error = "",
     .action = ServiceAction::verify, .file = "f.bin"},
    {.name = "Ambiguous", .arguments = {"--re", "a.bin"},
     .error = "option '--re' is ambiguous; possibilities: '--read' '--restore'"},
    {.name = "AmbiguousVe", .arguments = {"--ve"},
     .error = "option '--ve' is ambiguous; possibilities: '--verify' '--version'"},
    {.name = "Unknown", .arguments = {"--frobnicate"},
     .error = "unrecognized option '--frobnicate'"},
    {.name = "MissingValue", .arguments = {"--restore"},
     .error = "option '--restore' requires an argument"},
    {.name = "ValueNotAllowed", .arguments = {"--show=x"},
     .error = "option '--show' doesn't allow an argument"},
    {.name = "DoubleDashEndsThem", .arguments = {"--id", "1:2", "--", "--read"}, .error = "",
     .vendorId = 1, .deviceId = 2, .utilityArgument = "--read"},
    {.name = "FunctionRefusesOtherArgument", .arguments = {"--show", "--", "--read"},
     .error = "'--read' cannot be given with --show"},
    {.name = "DoubleDashThenDosOption", .arguments = {"--", "/A"}, .error = "",
     .utilityArgument = "/A"},
    {.name = "IdPair", .arguments = {"--id", "1234:abcd"}, .error = "", .vendorId = 0x1234,
     .deviceId = 0xABCD},
    {.name = "IdZeros", .arguments = {"--id=0:0"}, .error = "", .vendorId = 0, .deviceId = 0},
    {.name = "IdTooLong", .arguments = {"--id", "12345:1"},
     .error = "invalid IDs '12345:1' for '--id' (want VID:DID in hexadecimal)"},
    {.name = "IdNoColon", .arguments = {"--id", "7e5a"},
     .error = "invalid IDs '7e5a' for '--id' (want VID:DID in hexadecimal)"},
    {.name = "SlotShort", .arguments = {"--slot", "3:0.1"}, .error = "", .slot = "0000:03:00.1"},
    {.name = "SlotFull", .arguments = {"--slot=0001:03:1f.7"}, .error = "",
     .slot = "0001:03:1f.7"},
    {.name = "SlotBad", .arguments = {"--slot", "03:20.0"},
     .error = "invalid slot '03:20.0' for '--slot' (want [[domain:]bus:]device.function)"},
    {.name = "TwoFunctions", .arguments = {"--show", "--verify", "f"},
     .error = "--show and --verify cannot be given together"},
    {.name = "BackupWithRun", .arguments = {"--backup", "b.bin", "/I"}, .error = "",
     .backup = "b.bin", .utilityArgument = "/I"},
    {.name = "BackupWithFunction", .arguments = {"--backup", "b", "--show"},
     .error = "--backup and --show cannot be given together"},
    {.name = "BackupWithAutoLoad", .arguments = {"--backup", "b", "/a"},
     .error = "'/a' cannot be given with --backup"},
    {.name = "ReadTakesU", .arguments = {"--read", "f", "/U"}, .error = "",
     .action = ServiceAction::read, .file = "f", .utilityArgument = "/U"},
    {.name = "ReadRefusesI", .arguments = {"--read", "f", "/I"},
     .error = "'/I' cannot be given with --read"},
    {.name = "CheckTakesI", .arguments = {"--check", "/i"}, .error = "",
     .action = ServiceAction::check, .utilityArgument = "/i"},
    {.name = "CheckRefusesA", .arguments = {"--check", "/A"},
     .error = "'/A' cannot be given with --check"},
    {.name = "Help", .arguments = {"--h"}, .error = "", .help = true},
    {.name = "LockWait", .arguments = {"--lock-wait", "120", "/I"}, .error = "",
     .utilityArgument = "/I", .lockWait = 120},
    {.name = "LockWaitZero", .arguments = {"--lock=0"}, .error = "", .lockWait = 0},
    {.name = "LockWaitLongest", .arguments = {"--lock-wait=86400"}, .error = "", .lockWait = 86400},
    {.name = "LockWaitTooLong", .arguments = {"--lock-wait", "86401"},
     .error = "invalid wait '86401' for '--lock-wait' (want 0 to 86400 seconds)"},
    {.name = "LockWaitNotANumber", .arguments = {"--lock-wait", "-1"},
     .error = "invalid wait '-1' for '--lock-wait' (want 0 to 86400 seconds)"},
    {.name = "LockWaitEmpty", .arguments = {"--lock-wait="},
     .error = "invalid wait '' for '--lock-wait' (want 0 to 86400 seconds)"},
};

// Adds nothing to the googletest base, which hands each test its row through GetParam.
class ParseTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, GivesTheCommandLineOrTheError) {
  const ParseCase& c = GetParam();
  Request request;
  // Not initialised, so the test reads it just after a refusal; the assertion on acceptance below
  // streams it when it fails and not otherwise.
  char error[requestErrorSize];
  // For the row without arguments the count is 0 and data() may be null, so the parser must go by
  // the count before it reads the array.
  bool accepted = parseRequest("/usr/sbin/prog9346", static_cast<int>(c.arguments.size()),
                                   c.arguments.data(), request, error, sizeof error);
  // The directory is cut from the path. This stands before the branch because the name must be set
  // for a refused command line too.
  EXPECT_STREQ(request.program, "prog9346");
  // A refused row ends here: what the parser had stored in the request by then is left open.
  if (!c.error.empty()) {
    EXPECT_FALSE(accepted);
    // One side is a std::string, so the characters are compared and not the addresses.
    EXPECT_EQ(error, c.error);
    return;
  }
  // A fatal assertion, since the fields of a request that was refused would add misleading
  // failures.
  ASSERT_TRUE(accepted) << error;
  EXPECT_EQ(request.action, c.action);
  // A std::string cannot be compared with a null pointer, so an absent name is turned into an
  // empty one. The test therefore does not tell null from empty; the rows for --read= and an empty
  // --backup cover empty names as errors.
  EXPECT_EQ(request.file != nullptr ? request.file : "", c.file);
  EXPECT_EQ(request.backupFile != nullptr ? request.backupFile : "", c.backup);
  EXPECT_EQ(request.vendorId, c.vendorId);
  EXPECT_EQ(request.deviceId, c.deviceId);
  // Starts as an empty string, so a request without a slot matches the empty default of the row. A
  // given slot is compared in its full form: "3:0.1" must come out as "0000:03:00.1".
  char slot[pciSlotTextSize] = "";
  if (request.slot.given) formatPciSlot(request.slot, slot, sizeof slot);
  EXPECT_EQ(slot, c.slot);
  EXPECT_EQ(request.utilityArgument != nullptr ? request.utilityArgument : "", c.utilityArgument);
  EXPECT_EQ(request.help, c.help);
  EXPECT_EQ(request.lockWaitSeconds, c.lockWait);
}

// Without this function googletest would number the rows; with it a failure names its case, as in
// LongOptions/ParseTest.GivesTheCommandLineOrTheError/IdPair.
std::string caseName(const testing::TestParamInfo<ParseCase>& param) {
  return param.param.name;
}

// Makes one test of each row in parseCases, so a new row needs no other change and can be run
// alone by its name.
INSTANTIATE_TEST_SUITE_P(LongOptions, ParseTest, testing::ValuesIn(parseCases), caseName);

}  // namespace
