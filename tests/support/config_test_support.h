// SPDX-License-Identifier: GPL-2.0-or-later
// Helpers of the configuration tests: an open configuration file with its reader, the
// write-back in one call, CR LF texts, and the notice of a rejected line.
#pragma once

#include <memory>
#include <string>

#include "config/config_file.h"
#include "base/messages.h"
#include "config/reader.h"
#include "config/write_back.h"
#include "tests/support/test_support.h"

// The whole write-back in one call, as the tests, the fuzz target and the benchmark
// drive it: plans it and, when planned, applies it. Returns the plan's result
// (tooManyLines and cannotRead write nothing).
inline WriteBackPlan writeBackNodeId(ConfigReader& reader, EepromImage& image, bool ignore42Or57,
                                     NodeIdWriteBack& plan) {
  WriteBackPlan result = planNodeIdWriteBack(reader, image, ignore42Or57, plan);
  if (result != WriteBackPlan::planned) return result;
  applyNodeIdWriteBack(*reader.file, plan);
  return WriteBackPlan::planned;
}

// Every LF of `text` as CR LF.
inline std::string withCrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The configuration file "6B51.cfg" with the given contents, open, with a reader on it.
struct OpenConfig {
  Scratch directory;
  std::string path = directory.file("6B51.cfg");
  std::unique_ptr<ConfigFile> file = std::make_unique<ConfigFile>();
  ConfigReader reader;

  explicit OpenConfig(const std::string& contents) {
    writeFile(path, contents);
    openConfigFile(*file, path.c_str());
    reader.file = file.get();
    reader.lineRejected = printRejectedLine;
  }
  ~OpenConfig() { closeConfigFile(*file); }

  // The file's bytes as they are on disk now (closing first makes them final).
  std::string closeAndRead() {
    closeConfigFile(*file);
    return readFile(path);
  }
};

// The notice of rejectLine for `line`.
inline std::string rejected(int line) {
  return "\a\nUnrecognized command format at line " + std::to_string(line) +
         " !!!\n  The line has been ignored!";
}
