// SPDX-License-Identifier: GPL-2.0-or-later
// --check against the run, over a few thousand generated and mutated configuration
// files, in-process on the simulated PC: the same status, the same notices, the run's
// warnings among the check's, the address the run programs and the one it leaves in
// the file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "host/command_line.h"
#include "host/service.h"
#include "config/commands.h"
#include "config/config_file.h"
#include "config/reader.h"
#include "sim/recorded_pc.h"
#include "tests/support/sim_runner.h"

namespace {

using namespace simrun;

constexpr int fileCount = 3000;

struct Printed {
  std::string out;
  std::string err;
  int status = -1;
};

// What `call` prints on the console and on standard error, and its status.
template <typename Call>
Printed capture(Call call) {
  Printed printed;
  std::FILE* err = std::tmpfile();
  std::fflush(stderr);
  int savedErr = dup(STDERR_FILENO);
  dup2(fileno(err), STDERR_FILENO);
  {
    ConsoleCapture console;
    printed.status = call();
    printed.out = console.text();
  }
  std::fflush(stderr);
  dup2(savedErr, STDERR_FILENO);
  close(savedErr);
  std::rewind(err);
  for (int c = std::fgetc(err); c != EOF; c = std::fgetc(err)) printed.err += static_cast<char>(c);
  std::fclose(err);
  return printed;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The warnings only the check gives: what it finds in the file beyond the run's steps.
bool isCheckOwnWarning(const std::string& line) {
  for (const char* kind : {"the card would get VID", "FCE = USED has no effect",
                           "the NodeID shares its line with", "and is never read"}) {
    if (line.find(kind) != std::string::npos) return true;
  }
  return false;
}

// The six bytes after `label` in `text`, as " XX XX XX XX XX XX".
std::string addressAfter(const std::string& text, const std::string& label) {
  size_t at = text.find(label);
  return at == std::string::npos ? "" : text.substr(at + label.size(), 18);
}

// The NodeID the file now gives, as the next run reads it.
std::string nodeIdOfFile(bool ignore42Or57) {
  ConfigFile file;
  if (openConfigFile(file, configFileName) != FileOpenResult::opened) return "cannot open";
  ConfigReader reader;
  reader.file = &file;
  EepromImage image = defaultImage;
  CommandState commands;
  commands.workingImage = &image;
  commands.ignore42Or57 = ignore42Or57;
  MessageCode code = readCommands(reader, commands);
  closeConfigFile(file);
  if (code != MessageCode::none || !commands.nodeIdAccepted) return "not read";
  std::string text;
  char byte[4];
  for (int i = 0; i < nodeIdByteCount; ++i) {
    std::snprintf(byte, sizeof byte, " %02X", imageByte(image, nodeIdFirstByte + i));
    text += byte;
  }
  return text;
}

// Files of the lines a station's file holds, the forms the reader and the write-back
// treat apart among them, then with some of their bytes changed.
class FileMaker {
 public:
  explicit FileMaker(unsigned seed) : random_(seed) {}

  std::string make() {
    static const char* const fixed[] = {
        "Medium = 10BASET",  "VID = 5A 7E",       "DID = 51 6B",      "FCE = USED",
        "FUDUP = USED",      "; a comment",       "[notes]",          "",
        "Medium = FAST",     "Node = 00 11 22 33 44 55", "ProductID = 01 02 03 04 05 06 07 08",
        "NodeID = 00 11 22 33 44", "LEDS1_0 = 1",  "NodeID",
    };
    std::string text;
    int lines = pick(1, 7);
    bool nodeIdGiven = false;
    for (int n = 0; n < lines; ++n) {
      int kind = pick(0, 9);
      if (kind <= 2 && !nodeIdGiven) {
        text += "NodeID = " + address();
        nodeIdGiven = true;
      } else if (kind == 3) {
        text += "NodeIDs (spare) = " + address();
      } else if (kind == 4) {
        text += "NodeID_Spare = " + address();
      } else {
        text += fixed[pick(0, static_cast<int>(std::size(fixed)) - 1)];
      }
      text += pick(0, 4) == 0 ? "\r\n" : "\n";
    }
    if (!nodeIdGiven && pick(0, 3) != 0) text = "NodeID = " + address() + "\n" + text;
    if (pick(0, 2) == 0) mutate(text);
    return text;
  }

  bool coin() { return pick(0, 1) == 1; }

 private:
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  // Bytes with the values the advance and the checks treat apart, often at the counter's end.
  std::string address() {
    static const char* const bytes[] = {"00", "11", "22", "41", "42", "56", "57", "FE", "FF", "01"};
    std::string text;
    bool usedUp = pick(0, 4) == 0;
    for (int i = 0; i < nodeIdByteCount; ++i) {
      const char* byte = usedUp && i >= 3 ? "FF" : bytes[pick(0, static_cast<int>(std::size(bytes)) - 1)];
      text += (i == 0 ? "" : " ") + std::string(byte);
    }
    return text;
  }

  void mutate(std::string& text) {
    static const char characters[] = "0123456789ABCDEFabcdefNnoIDdx=;[] \t\r\n\x1A_(";
    int edits = pick(1, 3);
    for (int n = 0; n < edits && !text.empty(); ++n) {
      size_t at = static_cast<size_t>(pick(0, static_cast<int>(text.size()) - 1));
      char c = characters[pick(0, static_cast<int>(sizeof characters) - 2)];
      switch (pick(0, 2)) {
        case 0: text[at] = c; break;
        case 1: text.insert(at, 1, c); break;
        default: text.erase(at, 1); break;
      }
    }
  }

  std::mt19937 random_;
};

class CheckAgainstRun : public testing::Test {
 protected:
  Scratch scratch_;
  CurrentFolder inScratch_{scratch_.path()};
};

TEST_F(CheckAgainstRun, SaysWhatTheRunDoes) {
  const std::string found = mechanismOne + cardLines;
  const std::string programs = "6B51.cfg programs:\n";
  FileMaker maker(9346);
  int programmed = 0;
  int usedUp = 0;
  for (int n = 0; n < fileCount; ++n) {
    std::string config = maker.make();
    bool ignore42Or57 = maker.coin();
    SCOPED_TRACE(testing::Message() << "file " << n << (ignore42Or57 ? " with /I" : "") << ":\n"
                                    << config);
    writeFile("6B51.cfg", config);

    Request request = utilityRequest(ignore42Or57 ? "/I" : nullptr);
    request.program = "prog9346";
    request.action = ServiceAction::check;
    Printed check = capture([&] { return runCheck(request, RunSettings{}); });
    ASSERT_EQ(readFile("6B51.cfg"), config) << "the check writes nothing";

    Printed run = capture([&] {
      RecordedPc pc(SimConfig{});
      return runUtility(utilityRequest(ignore42Or57 ? "/I" : nullptr), pc);
    });

    ASSERT_EQ(check.status, run.status);
    // Every warning of the run is the check's too; the check adds only its own findings.
    std::multiset<std::string> runWarnings;
    for (const std::string& warning : linesOf(run.err)) runWarnings.insert(warning);
    for (const std::string& warning : linesOf(check.err)) {
      auto same = runWarnings.find(warning);
      if (same != runWarnings.end()) {
        runWarnings.erase(same);
      } else {
        EXPECT_TRUE(isCheckOwnWarning(warning)) << "the run does not say: " << warning;
      }
    }
    EXPECT_TRUE(runWarnings.empty()) << "the check does not say: " << *runWarnings.begin();

    if (run.status != 0) {
      ASSERT_EQ(run.out, found + check.out);
      continue;
    }
    ++programmed;
    if (run.err.find("address block is used up") != std::string::npos) ++usedUp;
    size_t notices = check.out.find(programs);
    ASSERT_NE(notices, std::string::npos) << check.out;
    ASSERT_EQ(run.out.substr(0, found.size() + notices), found + check.out.substr(0, notices));
    EXPECT_EQ(addressAfter(check.out, "NodeID for the next card:"),
              addressAfter(run.out, "NodeID = "));
    EXPECT_EQ(addressAfter(check.out, "NodeID in 6B51.cfg after it:"), nodeIdOfFile(ignore42Or57));
  }
  // The files reach both ends of the comparison.
  EXPECT_GT(programmed, fileCount / 10);
  EXPECT_GT(usedUp, 0);
}

}  // namespace
