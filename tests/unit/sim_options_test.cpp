// SPDX-License-Identifier: GPL-2.0-or-later
// prog9346-sim's command line: its own options before "--", the utility's after.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "sim/sim_options.h"
#include "tests/support/sim_options_model.h"

namespace {

// Puts the program name in front, because the parser is handed an argv whose options start at
// index 1. The list is taken by value, so the insertion never reaches the caller's table. The
// indices checked in utilityArgsIndex therefore count the program name too.
bool parse(std::vector<const char*> args, SimOptions& options, std::string& error) {
  args.insert(args.begin(), "prog9346-sim");
  return parseSimOptions(static_cast<int>(args.size()), args.data(), options, error);
}

// Parses an empty command line, so each value checked here is one nobody asked for. A changed
// default in the simulator shows up in this test first.
TEST(SimOptions, DefaultsMakeTheDefaultPc) {
  SimOptions o;
  std::string error;
  ASSERT_TRUE(parse({}, o, error)) << error;
  EXPECT_EQ(o.outputs.eepromPath, "eeprom.bin");
  ASSERT_EQ(o.config.devices.size(), 1u);
  EXPECT_EQ(o.config.devices[0].vendorId, 0x7E5A);
  EXPECT_EQ(o.config.devices[0].deviceId, 0x6B51);
  // Bit 0 set marks a PCI base address as I/O space, so 0000E001h puts the card's ports at E000h.
  EXPECT_EQ(o.config.devices[0].bar0, 0x0000E001u);
  EXPECT_EQ(o.config.devices[0].interruptLine, 11);
  EXPECT_EQ(o.config.mechanism, 1);
  EXPECT_EQ(o.config.idBytes[0], 0x50);
  EXPECT_EQ(o.config.idBytes[1], 0x43);
  // The option takes milliseconds and the configuration keeps nanoseconds: 5 ms is 5000000 ns.
  EXPECT_EQ(o.config.chipCycleNs, 5000000u);
  // Noon in microseconds, 43200000000, does not fit 32 bits; the ull suffix makes the whole
  // product 64 bits wide.
  EXPECT_EQ(o.config.startOfDayUs, 12ull * 3600 * 1000000);
  // Minus one stands for no power failure. Zero cannot, since --power-fail-after 0 is a valid
  // request.
  EXPECT_EQ(o.config.powerFailAfter, -1);
  // With the program name alone argc is 1, so index 1 lies just past the end and leaves the
  // utility no arguments.
  EXPECT_EQ(o.utilityArgsIndex, 1);
}

// A command line that must be accepted, with a predicate on the options it leaves. A predicate
// joining several conditions reports just that one of them failed, not which.
struct GoodCase {
  std::vector<const char*> args;
  std::function<bool(const SimOptions&)> holds;
};

TEST(SimOptions, GoodOptions) {
  // Rows sit on the edges of what is accepted: 255 for --irq, 63 for --write-fails, 23:59:59 for
  // --time. For each of these BadOptionsAreRefusedWithAMessage holds the value one step further
  // on.
  const GoodCase cases[] = {
      {{"--eeprom", "x.bin"}, [](const SimOptions& o) { return o.outputs.eepromPath == "x.bin"; }},
      {{"--trace", "t", "--trace-ports"},
       [](const SimOptions& o) { return o.outputs.tracePath == "t" && o.outputs.tracePorts; }},
      {{"--vcd", "w.vcd"}, [](const SimOptions& o) { return o.outputs.vcdPath == "w.vcd"; }},
      {{"--summary", "--show-chip"},
       [](const SimOptions& o) { return o.summary && o.show && !o.oldShowName; }},
      {{"--show"}, [](const SimOptions& o) { return o.show && o.oldShowName; }},
      // a beginning of both names, as --sho was of the former one: no ambiguity
      {{"--sh"}, [](const SimOptions& o) { return o.show && !o.oldShowName; }},
      {{"--sho"}, [](const SimOptions& o) { return o.show && !o.oldShowName; }},
      {{"--no-pci-bios"}, [](const SimOptions& o) { return !o.config.pciBiosPresent; }},
      {{"--mechanism", "3"}, [](const SimOptions& o) { return o.config.mechanism == 3; }},
      {{"--no-card"}, [](const SimOptions& o) { return o.config.devices.empty(); }},
      {{"--vid", "1a2b", "--did", "3C4D"},
       [](const SimOptions& o) {
         // Identifiers are read as hexadecimal without any prefix and in either letter case.
         return o.config.devices[0].vendorId == 0x1A2B && o.config.devices[0].deviceId == 0x3C4D;
       }},
      {{"--bar0", "0000C001"}, [](const SimOptions& o) { return o.config.devices[0].bar0 == 0xC001; }},
      {{"--irq", "255"}, [](const SimOptions& o) { return o.config.devices[0].interruptLine == 255; }},
      {{"--id", "5044"},
       [](const SimOptions& o) { return o.config.idBytes[0] == 0x50 && o.config.idBytes[1] == 0x44; }},
      {{"--cmd-readback", "23"}, [](const SimOptions& o) { return o.config.commandReadback == 0x23; }},
      {{"--stuck-do", "0"}, [](const SimOptions& o) { return o.config.chipFaults.stuckDo == 0; }},
      {{"--write-fails", "63"},
       [](const SimOptions& o) { return o.config.chipFaults.writeFailsAddress == 63; }},
      {{"--dummy-one", "5"}, [](const SimOptions& o) { return o.config.chipFaults.dummyOneAddress == 5; }},
      {{"--never-ready", "--no-erase-write"},
       [](const SimOptions& o) {
         // Two switches in one line must both take effect; neither may swallow the other as its
         // value.
         return o.config.chipFaults.neverReady && o.config.chipFaults.noEraseWrite;
       }},
      {{"--cycle-ms", "10"}, [](const SimOptions& o) { return o.config.chipCycleNs == 10000000u; }},
      {{"--time", "23:59:59"},
       [](const SimOptions& o) { return o.config.startOfDayUs == 86399ull * 1000000; }},
      {{"--time", "00:00:01.50"},
       [](const SimOptions& o) { return o.config.startOfDayUs == 1500000u; }},
      {{"--power-fail-after", "0"}, [](const SimOptions& o) { return o.config.powerFailAfter == 0; }},
      {{"--help"}, [](const SimOptions& o) { return o.help; }},
      {{"--version"}, [](const SimOptions& o) { return o.version; }},
      {{"--summary", "--", "/A", "--show"},
       [](const SimOptions& o) { return o.summary && !o.show && o.utilityArgsIndex == 3; }},
      // GNU forms: a value after "=", abbreviations, -h, hexadecimal numbers after 0x
      {{"--eeprom=x.bin", "--trace=t"},
       [](const SimOptions& o) { return o.outputs.eepromPath == "x.bin" && o.outputs.tracePath == "t"; }},
      {{"--ee", "x.bin", "--sum", "--trace-p"},
       [](const SimOptions& o) {
         // An abbreviation works once a single option begins with it. --trace-p can only be
         // --trace-ports, while --trace, a full name and also the beginning of that one, is taken
         // as itself in the next row.
         return o.outputs.eepromPath == "x.bin" && o.summary && o.outputs.tracePorts;
       }},
      {{"--trace", "t"}, [](const SimOptions& o) { return !o.outputs.tracePorts; }},
      {{"-h"}, [](const SimOptions& o) { return o.help; }},
      {{"--irq", "0x1F", "--mechanism=0x2"},
       [](const SimOptions& o) {
         // These two options read decimal unless 0x comes first: 0x1F gives 31, whereas 255
         // further up is plain decimal.
         return o.config.devices[0].interruptLine == 31 && o.config.mechanism == 2;
       }},
      {{"--power-fail-after", "0X10"}, [](const SimOptions& o) { return o.config.powerFailAfter == 16; }},
      {{"--vid", "0x1a2b", "--bar0=0x0000C001", "--id", "0x5044"},
       [](const SimOptions& o) {
         // For options that are hexadecimal anyway the 0x is optional and does not count as
         // digits: 0x5044 still gives the two bytes 50h and 44h.
         return o.config.devices[0].vendorId == 0x1A2B && o.config.devices[0].bar0 == 0xC001 &&
                o.config.idBytes[1] == 0x44;
       }},
      {{"--eeprom", "--"}, [](const SimOptions& o) { return o.outputs.eepromPath == "--"; }},
      // after "--" nothing is read as prog9346-sim's, nor moved
      {{"--", "--read", "/A", "--eeprom", "x"},
       [](const SimOptions& o) { return o.utilityArgsIndex == 2 && o.outputs.eepromPath == "eeprom.bin"; }},
  };
  for (const GoodCase& c : cases) {
    // The first argument labels the case in a failure message, so a row needs at least one
    // argument.
    SCOPED_TRACE(c.args[0]);
    // Fresh options for each row, or a switch set by an earlier row could satisfy a later
    // predicate.
    SimOptions o;
    std::string error;
    // A refused line ends the whole test here, as its options are not worth checking; a failed
    // predicate lets the remaining rows run.
    ASSERT_TRUE(parse(c.args, o, error)) << error;
    EXPECT_TRUE(c.holds(o));
  }
}

// Checks just that there is a refusal and a one-line message; the wording is compared in
// TheErrorNamesWhatIsWrong.
TEST(SimOptions, BadOptionsAreRefusedWithAMessage) {
  // Many rows are one step outside a limit: mechanism 4 after 3, interrupt 256 after 255, word 64
  // after 63. Others have a wrong digit count, such as 504 for --id, which takes exactly four, or
  // a prefix with nothing behind it, 0x.
  const std::vector<const char*> cases[] = {
      {"/A"},                      // the utility's argument without "--" before it
      {"--summary", "x"},
      {"--bogus"},
      {"-v"},
      {"--eeprom"},                // value missing
      {"--mechanism", "4"},
      {"--vid", "12345"},
      {"--vid", "12G4"},
      {"--bar0", "123456789"},
      {"--irq", "256"},
      {"--irq", "-1"},
      {"--id", "504"},
      {"--cmd-readback", "123"},
      {"--stuck-do", "2"},
      {"--write-fails", "64"},
      {"--dummy-one", "x"},
      {"--cycle-ms", ""},
      {"--time", "24:00:00"},
      {"--time", "12:60:00"},
      {"--time", "12:00"},
      {"--time", "12:00:00.5"},
      {"--power-fail-after", "-3"},
      {"--summary=yes"},           // no value taken
      {"--vid", "0x"},
      {"--vid", "0x12345"},
      {"--id", "0x504"},
      {"--irq", "0x100"},
      {"--irq", "0xg"},
      {"--mechanism="},
      {"-"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0]);
    SimOptions o;
    std::string error;
    EXPECT_FALSE(parse(args, o, error));
    EXPECT_FALSE(error.empty());
    // Not even a closing newline is allowed, so ending the line is left to whoever prints the
    // message.
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
  }
}

// Compares whole messages, so a change in wording, quotes or the order of the possibilities breaks
// this test.
TEST(SimOptions, TheErrorNamesWhatIsWrong) {
  struct Case {
    std::vector<const char*> args;
    const char* error;
  };
  // The possibilities come in a fixed order that is not alphabetical. Options of the utility are
  // recognized even when shortened or given a value, as --nodei=... shows, and earn a hint;
  // --bogus=1 gets none. A short option is quoted without its dash.
  const Case cases[] = {
      {{"--tr", "x"}, "option '--tr' is ambiguous; possibilities: '--trace' '--trace-ports'"},
      {{"--no-"}, "option '--no-' is ambiguous; possibilities: '--no-pci-bios' '--no-card' '--no-erase-write'"},
      {{"--s"}, "option '--s' is ambiguous; possibilities: '--summary' '--show-chip' '--stuck-do'"},  // no former name
      {{"--bogus=1"}, "unrecognized option '--bogus=1'"},
      {{"--lock-wait", "5"},
       "unrecognized option '--lock-wait' (an option of the utility: give it after --)"},
      {{"--nodei=00:11:22:33:44:56"},
       "unrecognized option '--nodei=00:11:22:33:44:56' (an option of the utility: give it "
       "after --)"},
      {{"-v"}, "invalid option -- 'v'"},
      {{"--eeprom"}, "option '--eeprom' requires an argument"},
      {{"--summary=x"}, "option '--summary' doesn't allow an argument"},
      {{"--vid", "12G4"}, "bad value for --vid: '12G4'"},
      {{"/A"}, "unexpected argument: /A (the utility's arguments go after --)"},
  };
  for (const Case& c : cases) {
    SimOptions o;
    std::string error;
    EXPECT_FALSE(parse(c.args, o, error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(SimOptions, TheUsageListsEveryOptionOnce) {
  std::string usage = simUsage();
  // Each name is searched with two blanks before it and one after, so it must begin an entry and
  // end where expected. Without the last blank a longer name could pass for a shorter one.
  for (const char* name : {"--eeprom FILE", "--trace FILE", "--trace-ports", "--vcd FILE",
                           "--power-fail-after N", "-h, --help", "--version"}) {
    EXPECT_NE(usage.find(std::string("  ") + name + " "), std::string::npos) << name;
  }
  // The first and the last occurrence are at the same place just when there is one. The loop above
  // has already shown that the entry exists, so two failed searches cannot compare equal here.
  EXPECT_EQ(usage.rfind("  --trace FILE "), usage.find("  --trace FILE "));
  EXPECT_NE(usage.find("  --show-chip "), std::string::npos);
  EXPECT_EQ(usage.find("  --show "), std::string::npos) << "the former name is not listed";
}

// Runs 3000 random command lines through the parser and through getoptModel and demands the same
// verdict, index and message. This reaches combinations nobody would list by hand, such as an
// option name standing where a value is due.
TEST(SimOptions, EndAndRefuseWhereGetoptLongDoes) {
  // The tokens are meant to collide: names that begin other names, values joined and separate, and
  // words that are an option or a value depending on what precedes them. After --eeprom, for
  // example, the token -- is a file name and does not end the options.
  const char* const tokens[] = {
      "--tr", "--trace", "--trace=t", "--trace-ports", "--eeprom", "e.bin", "--eeprom=e", "--",
      "-h", "-hh", "-hv", "-", "/A", "--summary=1", "--no-", "--no-card", "--show", "--sh",
      "--show-chip", "--vid", "12", "--vid=1234", "--bogus", "--help", "--ver", "--time",
      "12:00:00", "-x", "--mechanism=2", "--id", "--=x", "--summary", "--s", "--sho",
      "--show=1", "--show-chip=1"};
  // The seed is fixed and the generator's sequence is laid down by the C++ standard, so a failing
  // line comes back on the next run.
  std::mt19937 random(9346);
  for (int n = 0; n < 3000; ++n) {
    std::vector<const char*> args = {"prog9346-sim"};
    // Zero to five tokens follow the program name.
    for (int k = static_cast<int>(random() % 6); k > 0; --k) {
      args.push_back(tokens[random() % std::size(tokens)]);
    }
    std::string shown;
    for (const char* arg : args) shown += std::string(" ") + arg;
    SCOPED_TRACE(shown);
    SimOptions o;
    std::string error;
    // Called directly and not through parse(), which would put in the program name a second time.
    bool accepted = parseSimOptions(static_cast<int>(args.size()), args.data(), o, error);
    // The model takes any value.
    if (!accepted && error.rfind("bad value for --", 0) == 0) continue;
    ModelOutcome model = getoptModel(args);
    // With different verdicts the checks below would compare unrelated results, so the test stops
    // at the first such line.
    ASSERT_EQ(accepted, model.accepted) << error;
    if (accepted) {
      EXPECT_EQ(o.utilityArgsIndex, model.utilityArgsIndex);
    } else if (model.error == "unknown or ambiguous") {
      EXPECT_TRUE(error.rfind("unrecognized option '--", 0) == 0 ||
                  error.find("' is ambiguous; possibilities: '--") != std::string::npos)
          << error;
    } else {
      EXPECT_EQ(error, model.error);
    }
  }
}

}  // namespace
