// SPDX-License-Identifier: GPL-2.0-or-later
// Power cuts and a whole production line on the simulated PC.
//
// The run reserves the card's station address in the configuration file before it
// programs the card. A cut at any port access of a run leaves the file as it was (cut
// before the reservation) or reserved, and always reserved when the chip already holds
// its whole image; a rerun on the same chip programs the address the file then offers
// and advances the file once more. Over a line of cards with faults and cuts mixed in,
// every card reported as programmed holds exactly its configuration, no address is on
// two cards that hold their whole image (cut cards left as they are counted too), every
// failure exits nonzero, and a card that failed once its programming began keeps its
// address: the file stays advanced, and no other card ever gets that address. Both run
// again with the run log, which then holds every address given out once, none twice.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "base/console.h"
#include "host/console_stream.h"
#include "app/run.h"
#include "sim/recorded_pc.h"
#include "tests/support/power_cuts.h"
#include "tests/support/sim_runner.h"

namespace {

using namespace simrun;

constexpr int shardCount = 8;

using powercuts::lineChip;
const std::string& config = powercuts::lineConfig;
const std::string configAdvanced =
    "; line configuration\r\n"
    "NodeID = 00 11 22 33 44 56\r\n"
    "Medium = 10BASE2\r\n"
    "ProductID = 01 02 03 04 05 06 07 08\r\n";
const std::string configAdvancedTwice =
    "; line configuration\r\n"
    "NodeID = 00 11 22 33 44 58\r\n"  // 57h is avoided
    "Medium = 10BASE2\r\n"
    "ProductID = 01 02 03 04 05 06 07 08\r\n";
std::string successTail(const std::string& lastByte) {
  return "\n\nProgramming 9346 is successful!!!\nNodeID =  00 11 22 33 44 " + lastByte + "\n";
}


int64_t reservationPoint = -1;

// The run log as a ledger: how often each address stands in a `reserved` record as
// `nodeid`, and in a `result` record as `retired_nodeid`. A record cut by the power
// loss is not a record.
struct Ledger {
  std::map<std::string, int> reserved;
  std::map<std::string, int> retired;
};

Ledger readLedger(const fs::path& log) {
  Ledger ledger;
  std::istringstream lines(readFile(log));
  for (std::string line; std::getline(lines, line);) {
    nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
    if (!record.is_object()) continue;
    if (record["record"] == "reserved" && record["nodeid"].is_string()) {
      ++ledger.reserved[record["nodeid"]];
    }
    if (record["record"] == "result" && record["retired_nodeid"].is_string()) {
      ++ledger.retired[record["retired_nodeid"]];
    }
  }
  return ledger;
}

// " 00 11 22 33 44 55", as the console prints it, in the log's form.
std::string logAddress(const std::string& consoleAddress) {
  std::string text = consoleAddress.substr(1);
  for (char& c : text) {
    if (c == ' ') c = ':';
  }
  return text;
}

// Every address at most once in the ledger's `reserved` records and in its retired ones.
void expectNoneTwice(const Ledger& ledger) {
  for (const auto& [address, count] : ledger.reserved) {
    EXPECT_EQ(count, 1) << address << " reserved " << count << " times";
  }
  for (const auto& [address, count] : ledger.retired) {
    EXPECT_EQ(count, 1) << address << " retired " << count << " times";
  }
}

// The utility's arguments of a run, with the run log or without.
std::vector<std::string> runArguments(bool logged) {
  return logged ? std::vector<std::string>{"--log", "line.log"} : std::vector<std::string>{};
}

const std::vector<int64_t>& allCutPoints() {
  static const std::vector<int64_t> points = [] {
    powercuts::CutPoints cuts = powercuts::cutPoints(config);
    reservationPoint = cuts.reservationPoint;
    return cuts.points;
  }();
  return points;
}

// Each shard runs without the run log and with it.
class PowerLoss : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(PowerLoss, CutRunLeavesTheFileAndARerunProgramsTheSameAddress) {
  const std::vector<int64_t>& points = allCutPoints();
  ASSERT_FALSE(points.empty());
  const auto [shard, logged] = GetParam();
  for (size_t i = static_cast<size_t>(shard); i < points.size(); i += shardCount) {
    int64_t cut = points[i];
    Scratch scratch;
    writeFile(scratch.path() / "6B51.cfg", config);

    Outcome cutRun = runSim(scratch.path(), {"--power-fail-after", std::to_string(cut)},
                            runArguments(logged));
    ASSERT_EQ(cutRun.status, 99) << "cut after " << cut;
    std::string afterCut = readFile(scratch.path() / "6B51.cfg");
    bool reserved = afterCut == configAdvanced;
    ASSERT_TRUE(reserved || afterCut == config) << "cut after " << cut;
    ASSERT_EQ(reserved, cut >= reservationPoint) << "cut after " << cut;
    if (readChip(scratch.path() / "eeprom.bin") == lineChip(0x44, 0x55)) {
      ASSERT_TRUE(reserved) << "a card holding its image must not leave its address offered";
    }

    if (logged) {
      // The reservation is in the log exactly when it is in the file.
      Ledger ledger = readLedger(scratch.path() / "line.log");
      ASSERT_EQ(ledger.reserved.count("00:11:22:33:44:55"), reserved ? 1u : 0u) << "cut after " << cut;
    }

    Outcome rerun = runSim(scratch.path(), {}, runArguments(logged));
    ASSERT_EQ(rerun.status, 0) << "rerun after a cut at " << cut << ": " << rerun.out;
    std::string tail = successTail(reserved ? "56" : "55");
    ASSERT_EQ(rerun.out.substr(rerun.out.size() - std::min(rerun.out.size(), tail.size())), tail);
    ASSERT_EQ(readChip(scratch.path() / "eeprom.bin"), lineChip(0x44, reserved ? 0x56 : 0x55));
    ASSERT_EQ(readFile(scratch.path() / "6B51.cfg"), reserved ? configAdvancedTwice : configAdvanced)
        << "cut after " << cut;
    if (logged) {
      Ledger ledger = readLedger(scratch.path() / "line.log");
      expectNoneTwice(ledger);
      ASSERT_EQ(ledger.reserved.count(reserved ? "00:11:22:33:44:56" : "00:11:22:33:44:55"), 1u)
          << "cut after " << cut;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, PowerLoss,
                         ::testing::Combine(::testing::Range(0, shardCount), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<int, bool>>& p) {
                           return "shard" + std::to_string(std::get<0>(p.param)) +
                                  (std::get<1>(p.param) ? "_logged" : "");
                         });

// --- The line -------------------------------------------------------------------

constexpr int lineCards = 1000;

struct Card {
  std::vector<std::string> options;   // the card's defect, or a power cut
  bool cut;
  bool readFault = false;             // only the read-back fails: the chip itself is good
};

// The station address printed by a successful run, or "" when there is none.
std::string printedNodeId(const std::string& out) {
  const std::string label = "NodeID = ";
  size_t at = out.rfind(label);
  if (at == std::string::npos) return "";
  return out.substr(at + label.size(), 18);
}

// The image the line's configuration gives for station address `nodeId` (" XX" x 6).
Chip expectedChip(const std::string& nodeId) {
  std::vector<uint16_t> image(17, 0);
  image[0] = 0x00C0;   // 10BASE2
  unsigned bytes[6];
  std::sscanf(nodeId.c_str(), " %x %x %x %x %x %x", &bytes[0], &bytes[1], &bytes[2], &bytes[3], &bytes[4],
              &bytes[5]);
  for (int k = 0; k < 3; ++k) image[static_cast<size_t>(1 + k)] = static_cast<uint16_t>(bytes[2 * k] | bytes[2 * k + 1] << 8);
  image[4] = 0x0201;
  image[5] = 0x0403;
  image[6] = 0x0605;
  image[7] = 0x0807;
  return programmed(image);
}

Card drawCard(std::mt19937& random) {
  int roll = std::uniform_int_distribution<int>(0, 99)(random);
  auto pick = [&](int low, int high) { return std::to_string(std::uniform_int_distribution<int>(low, high)(random)); };
  if (roll < 70) return {{}, false};
  if (roll < 80) return {{"--power-fail-after", pick(1, 250000)}, true};
  switch (roll % 6) {
    case 0: return {{"--write-fails", std::to_string(std::uniform_int_distribution<int>(0, 16)(random) < 12
                                                          ? std::uniform_int_distribution<int>(0, 11)(random)
                                                          : std::uniform_int_distribution<int>(59, 63)(random))},
                    false};
    case 1: return {{"--dummy-one", pick(0, 63)}, false, true};
    case 2: return {{"--stuck-do", "1"}, false};
    case 3: return {{"--no-erase-write"}, false};
    case 4: return {{"--cmd-readback", "22"}, false};
    default: return {{"--id", "5044"}, false};
  }
}

// The station address the file offers next, as the success report prints it.
std::string offeredNodeId(const std::string& file) {
  const std::string label = "NodeID = ";
  size_t at = file.find(label);
  return at == std::string::npos ? "" : " " + file.substr(at + label.size(), 17);
}

// The line without the run log and with it; with it, the log is the second ledger:
// every address programmed or retired stands once in it, none twice.
class ProductionLine : public ::testing::TestWithParam<bool> {};

TEST_P(ProductionLine, ThousandCardsWithFaultsAndCuts) {
  const bool logged = GetParam();
  const std::vector<std::string> arguments = runArguments(logged);
  std::set<std::string> retiredAddresses;
  Scratch line;
  writeFile(line.path() / "6B51.cfg", "NodeID = 02 00 00 00 00 00\r\nMedium = 10BASE2\r\n"
                                      "ProductID = 01 02 03 04 05 06 07 08\r\n");
  std::mt19937 random(20261222);
  std::set<std::string> programmedAddresses;
  std::set<std::string> addressesOnCards;  // of every card that holds its whole image
  std::set<std::string> addressesGiven;    // programmed, or retired with a failed card
  int programmedCards = 0, failedCards = 0, retiredCards = 0, cuts = 0, reruns = 0, shelvedCuts = 0;

  for (int card = 0; card < lineCards; ++card) {
    fs::path chip = line.path() / "eeprom.bin";
    fs::remove(chip);
    Card drawn = drawCard(random);
    std::string before = readFile(line.path() / "6B51.cfg");

    Outcome outcome = runSim(line.path(), drawn.options, arguments);
    if (drawn.cut && outcome.status == 99) {
      ++cuts;
      std::string afterCut = readFile(line.path() / "6B51.cfg");
      bool holdsImage = readChip(chip) == expectedChip(offeredNodeId(before));
      if (holdsImage) {
        ASSERT_NE(afterCut, before) << "card " << card << " holds an offered address";
      }
      if (afterCut != before) {  // reserved: a gap if the card is not kept, never a duplicate
        ASSERT_TRUE(addressesGiven.insert(offeredNodeId(before)).second) << "card " << card;
      }
      if (card % 2 == 0) {
        // The card goes on the shelf as it is: its address counts if it holds its image.
        ++shelvedCuts;
        if (holdsImage) {
          ASSERT_TRUE(addressesOnCards.insert(offeredNodeId(before)).second) << "card " << card;
        }
        continue;
      }
      outcome = runSim(line.path(), {}, arguments);   // the operator runs the card again
      ++reruns;
      before = afterCut;
    }
    std::string after = readFile(line.path() / "6B51.cfg");
    if (drawn.options.empty()) {
      ASSERT_EQ(outcome.status, 0) << "good card " << card << ": " << outcome.out << outcome.err;
    } else if (outcome.status != 0) {
      ASSERT_TRUE(outcome.status == 8 || outcome.status == 1)
          << "card " << card << " ended " << outcome.status << ": " << outcome.out << outcome.err;
    }
    if (outcome.status == 0) {
      ++programmedCards;
      std::string nodeId = printedNodeId(outcome.out);
      ASSERT_EQ(readChip(chip), expectedChip(nodeId)) << "card " << card << " reported as programmed";
      ASSERT_TRUE(programmedAddresses.insert(nodeId).second) << "address " << nodeId << " given twice";
      ASSERT_TRUE(addressesOnCards.insert(nodeId).second) << "address " << nodeId << " on two cards";
      ASSERT_TRUE(addressesGiven.insert(nodeId).second) << "address " << nodeId << " given twice";
      ASSERT_NE(after, before) << "card " << card;
    } else {
      // A failed card holds its image only when just its read-back failed; it is
      // reported as failed all the same.
      ++failedCards;
      std::string offered = offeredNodeId(before);
      bool holdsImage = readChip(chip) == expectedChip(offered);
      ASSERT_EQ(holdsImage, drawn.readFault)
          << "card " << card << " ended " << outcome.status << ": " << outcome.out << outcome.err;
      if (outcome.status == 8) {
        // Its programming began: the address is retired with it, never offered again.
        ++retiredCards;
        ASSERT_NE(after, before) << "failed card " << card << " gave its address back";
        ASSERT_NE(outcome.err.find("NodeID" + offered + " is retired"), std::string::npos)
            << outcome.err;
        ASSERT_TRUE(addressesGiven.insert(offered).second) << "address " << offered << " given twice";
        retiredAddresses.insert(offered);
        if (holdsImage) {
          ASSERT_TRUE(addressesOnCards.insert(offered).second) << "address " << offered << " on two cards";
        }
      } else {
        ASSERT_EQ(after, before) << "card " << card << " never reached programming";
      }
    }
  }
  std::printf("line: %d cards, %d programmed, %d failed (%d retired their address), %d power cuts "
              "(%d rerun, %d shelved)\n",
              lineCards, programmedCards, failedCards, retiredCards, cuts, reruns, shelvedCuts);
  EXPECT_GT(failedCards, 0);
  EXPECT_GT(retiredCards, 0);
  EXPECT_GT(cuts, 0);
  EXPECT_EQ(programmedAddresses.size(), static_cast<size_t>(programmedCards));
  if (!logged) return;
  Ledger ledger = readLedger(line.path() / "line.log");
  expectNoneTwice(ledger);
  // Every address given out (programmed, retired with a failed card, or reserved by a
  // cut run) has its reservation in the log, and the log holds no other.
  std::set<std::string> reservedInLog;
  for (const auto& entry : ledger.reserved) reservedInLog.insert(entry.first);
  std::set<std::string> given;
  for (const std::string& address : addressesGiven) given.insert(logAddress(address));
  EXPECT_EQ(reservedInLog, given);
  std::set<std::string> retiredInLog;
  for (const auto& entry : ledger.retired) retiredInLog.insert(entry.first);
  std::set<std::string> retired;
  for (const std::string& address : retiredAddresses) retired.insert(logAddress(address));
  EXPECT_EQ(retiredInLog, retired);
}

INSTANTIATE_TEST_SUITE_P(RunLog, ProductionLine, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? std::string("logged") : std::string("unlogged");
                         });

}  // namespace
