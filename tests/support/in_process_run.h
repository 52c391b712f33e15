// SPDX-License-Identifier: GPL-2.0-or-later
// The utility's run in-process on a recorded PC, in a scratch folder that is the current
// one, its console captured and the file faults cleared after each case: for what only
// the file layer or the lock can show. And an editor's save of 6B51.cfg beside a run.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/run.h"
#include "host/console_stream.h"
#include "sim/recorded_pc.h"
#include "tests/support/file_faults.h"
#include "tests/support/test_support.h"

class InProcessRun : public testing::Test {
 protected:
  void SetUp() override {
    console_ = std::tmpfile();
    setConsoleOutput(console_);
  }
  void TearDown() override {
    setConsoleOutput(nullptr);
    setFileFaults(FileFaults{});
    std::fclose(console_);
  }
  std::string console() {
    std::fflush(console_);
    std::rewind(console_);
    std::string text;
    for (int c = std::fgetc(console_); c != EOF; c = std::fgetc(console_)) text += static_cast<char>(c);
    return text;
  }
  int run(RecordedPc& pc, const RunSettings& settings = RunSettings{}) {
    return runUtility(utilityRequest(nullptr), pc, settings);
  }

  Scratch scratch_;
  CurrentFolder inScratch_{scratch_.path()};
  std::FILE* console_ = nullptr;
};

// An editor's save of 6B51.cfg in the current folder: a new file renamed over the old
// one, as sed -i does.
inline const std::string editCommand =
    "sed -i 's/^Medium = .*/Medium = 10BASET ; edited/' 6B51.cfg";
