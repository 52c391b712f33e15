// SPDX-License-Identifier: GPL-2.0-or-later
// --json: one JSON object on standard output, with no BEL character, for --read,
// --show, --verify, --check and --version.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/sim_runner.h"

namespace {

using namespace simrun;
using Json = nlohmann::json;

// Runs the simulator program with --json on prepared folders and checks that standard output holds
// one parsable JSON object. The first test gives every case the same chip contents and passes the
// parsed object to the case's own check function. The second works from a table of the expected
// status, reason and warning, and includes runs that are refused. Both take this configuration as
// their usual input, and the chip image below must agree with it byte for byte, since the expected
// fields and differences are derived from the pair.
const std::string config = "Medium = 10BASET\nNodeID = 00 11 22 33 44 55\nVID = 5A 7E\n"
                           "DID = 51 6B\nLastNodeID = 00 11 22 33 44 60\n";

// The chip of a card programmed from `config`.
Chip programmedCard() {
  // Each word holds two file bytes, the first in its low half: 44 55 becomes 0x5544 and the VID's
  // 5A 7E becomes 0x7E5A. Words not set here stay zero, which is still different from an erased
  // FFFF, so all 17 count as differences in the verify case.
  std::vector<uint16_t> image(17, 0x0000);
  image[0] = 0x0040;
  image[1] = 0x1100;
  image[2] = 0x3322;
  image[3] = 0x5544;
  image[13] = 0x7E5A;
  image[14] = 0x6B51;
  return programmed(image);
}

// The check functions receive a const object, and nlohmann's const operator[] requires the key to
// exist. A field compared with nullptr must therefore be present with the value null, not left
// out.
struct JsonCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string config;
  int status;
  // Checks the object beyond the fields every case has.
  void (*check)(const Json& object);
};

TEST(JsonOutput, PrintsOneObjectWithoutBells) {
  Scratch folder;
  // 128 bytes of FF make 64 words, a full chip image in which every word is FFFF.
  writeFile(folder.path() / "other.bin", std::string(128, '\xFF'));
  const JsonCase cases[] = {
      {"version", {"--version", "--json"}, config, 0,
       [](const Json& o) {
         EXPECT_EQ(o["action"], "version");
         // The version is a literal, so it has to change together with the program's version.
         EXPECT_EQ(o["version"], "1.0.0");
       }},
      {"show", {"--show", "--json"}, config, 0,
       [](const Json& o) {
         EXPECT_EQ(o["action"], "show");
         // A failed ASSERT leaves only this function, not the test, but it does keep the index
         // below from reading past a short list.
         ASSERT_EQ(o["card"]["words"].size(), 64u);
         EXPECT_EQ(o["card"]["words"][3], "5544");
         EXPECT_EQ(o["card"]["fields"]["Medium"], "10BASET");
         // Addresses in the form they have beside the fields; other byte lists as the
         // console shows them.
         EXPECT_EQ(o["card"]["fields"]["NodeID"], "00:11:22:33:44:55");
         EXPECT_EQ(o["card"]["fields"]["PauseID"], "00:00:00:00:00:00");
         EXPECT_EQ(o["card"]["fields"]["ProductID"], "00 00 00 00 00 00 00 00");
         EXPECT_EQ(o["card"]["fields"]["VID"], "7E5A");
         EXPECT_EQ(o["message"], nullptr);
       }},
      {"read", {"--json", "--read", "saved.bin"}, config, 0,
       [](const Json& o) {
         EXPECT_EQ(o["file"], "saved.bin");
         EXPECT_EQ(o["card"]["words"][0], "0040");
       }},
      {"verify, differing", {"--verify", "other.bin", "--json"}, config, 8,
       [](const Json& o) {
         EXPECT_EQ(o["message"], 8);
         EXPECT_EQ(o["text"], " EEPROM Error !");
         ASSERT_EQ(o["differences"].size(), 17u);
         EXPECT_EQ(o["differences"][3],
                   (Json{{"address", 3}, {"card", "5544"}, {"file", "FFFF"}, {"fields", "NodeID"}}));
       }},
      {"check", {"--check", "--json"}, config, 0,
       [](const Json& o) {
         EXPECT_EQ(o["check"]["nodeid"], "00:11:22:33:44:55");
         EXPECT_EQ(o["check"]["next_nodeid"], "00:11:22:33:44:56");
         EXPECT_EQ(o["check"]["addresses_left"], 10);  // 56, 58 to 60 (57h stepped over)
         EXPECT_EQ(o["check"]["fields"]["Medium"], "10BASET");
         EXPECT_EQ(o["check"]["fields"]["NodeID"], o["check"]["nodeid"]);
         EXPECT_EQ(o["warnings"][0],
                   "prog9346-sim: warning: 10 addresses are left in the address block after this "
                   "card's (LastNodeID)");
       }},
      {"check, refused", {"--json", "--check"}, "NodeID = 01 00 5E 00 00 01\nVID = 5A 7E\nDID = 51 6B\n", 16,
       [](const Json& o) {
         EXPECT_EQ(o["message"], 16);
         // The console form of this message starts with three BEL characters; the JSON text starts
         // at the space after them.
         EXPECT_EQ(o["text"],
                   " The NodeID at line 1 is a group or zero address, not a card's address !");
         EXPECT_EQ(o["check"], nullptr);
       }},
  };
  for (const JsonCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one folder, so the configuration and the chip are written afresh each time.
    // Without that, the refused case's NodeID or a changed chip would carry over into a later
    // case.
    writeFile(folder.path() / "6B51.cfg", c.config);
    writeChip(folder.path() / "eeprom.bin", programmedCard());
    Outcome outcome = runSim(folder.path(), {}, c.arguments);
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    EXPECT_EQ(outcome.out.find('\a'), std::string::npos);
    // With empty output, find() returns npos and size() - 1 wraps round to the same value, so the
    // one-line check alone would pass.
    ASSERT_FALSE(outcome.out.empty());
    EXPECT_EQ(outcome.out.find('\n'), outcome.out.size() - 1) << "one line";
    // With exceptions turned off, text that is not JSON gives a discarded value, which fails the
    // is_object() check instead of throwing.
    Json object = Json::parse(outcome.out, nullptr, false);
    ASSERT_TRUE(object.is_object()) << outcome.out;
    EXPECT_EQ(object["program"], "prog9346-sim");
    EXPECT_EQ(object["status"], c.status);
    c.check(object);
  }
}

// Every run with --json prints its one object, also a refused one, with the status, the
// reason and what was said on standard error among the warnings.
TEST(JsonOutput, EveryRunPrintsOneObjectWithItsReason) {
  struct Case {
    const char* name;
    std::vector<std::string> simOptions;
    std::vector<std::string> arguments;
    std::string config;
    int status;
    std::string reason;   // empty: null
    std::string warning;  // a line the warnings must hold; empty: none
  };
  const std::string ignored = "NodeID = 00 11 22 33 44 55\nbogus line\nVID = 5A 7E\n";
  // --js is accepted as a shortened --json, so that refused run must print its object too.
  const Case cases[] = {
      {"programming run", {}, {"--json"}, config, 64,
       "--json is for --read, --show, --verify, --check and --version", ""},
      {"bad option", {}, {"--bogus", "--json"}, config, 64, "unrecognized option '--bogus'",
       "prog9346-sim: unrecognized option '--bogus'"},
      {"bad option of the simulator", {"--bogus"}, {"--show", "--json"}, config, 64,
       "unrecognized option '--bogus'", "prog9346-sim: unrecognized option '--bogus'"},
      {"refused output", {}, {"--js", "--read", "6B51.cfg"}, config, 64,
       "refused: --read 6B51.cfg is the configuration file 6B51.cfg",
       "prog9346-sim: refused: --read 6B51.cfg is the configuration file 6B51.cfg"},
      {"no card", {"--no-card"}, {"--show", "--json"}, config, 1, " No card found !",
       "prog9346-sim: searched for the IDs 7E5A:6B51 on every slot: no PCI device has them"},
      {"ignored line", {}, {"--check", "--json"}, ignored, 0, "",
       "prog9346-sim: warning: line 2: its command format is not recognized: the line is "
       "ignored"},
      {"strict", {}, {"--check", "--json", "--strict"}, ignored, 65,
       "prog9346-sim: --strict: 6B51.cfg is refused: the run would ignore or never read the lines "
       "named above; nothing was written or programmed",
       "prog9346-sim: line 2 is ignored: its command format is not recognized"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch folder;
    writeFile(folder.path() / "6B51.cfg", c.config);
    Outcome outcome = runSim(folder.path(), c.simOptions, c.arguments);
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    EXPECT_EQ(outcome.out.find('\n'), outcome.out.size() - 1) << "one line: " << outcome.out;
    Json object = Json::parse(outcome.out, nullptr, false);
    ASSERT_TRUE(object.is_object()) << outcome.out;
    EXPECT_EQ(object["status"], c.status);
    EXPECT_EQ(object["reason"], c.reason.empty() ? Json(nullptr) : Json(c.reason));
    // Starts out true when no warning is expected, so the loop can only matter for cases that name
    // one. The line must match a whole entry, not a part of it.
    bool found = c.warning.empty();
    for (const Json& line : object["warnings"]) found = found || line == c.warning;
    EXPECT_TRUE(found) << c.warning << " not among " << object["warnings"];
    // Holds for every case, accepted or refused: none of these runs may advance the NodeID or
    // otherwise rewrite the file.
    EXPECT_EQ(readFile(folder.path() / "6B51.cfg"), c.config);
  }
}

}  // namespace
