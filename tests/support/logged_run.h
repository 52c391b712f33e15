// SPDX-License-Identifier: GPL-2.0-or-later
// In-process programming runs with --log line.log on the recorded PC, in a scratch folder
// of the test's own, the console's output kept in a temporary file and the file calls
// failing on demand: the fixture of the tests of what a failing disk does to the run log
// and the files beside 6B51.cfg.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/file_address_source.h"
#include "base/system_io.h"
#include "host/command_line.h"
#include "host/console_stream.h"
#include "host/run_log.h"
#include "host/run_log_guard.h"
#include "sim/recorded_pc.h"
#include "tests/support/file_faults.h"
#include "tests/support/sim_runner.h"

class LoggedRunTest : public testing::Test {
 protected:
  void SetUp() override {
    console_ = std::tmpfile();
    setConsoleOutput(console_);
  }
  void TearDown() override {
    setFileFaults(FileFaults{});
    setConsoleOutput(nullptr);
    std::fclose(console_);
  }

  // A programming run with --log line.log, the file calls failing as `faults` say from
  // the start of the run; what the run said on standard error into `said`.
  int loggedRun(const FileFaults& faults, std::string& said) {
    return run(faults, said, false);
  }
  // The same with the address taken through the run log's guard, as the host driver
  // takes it with --log, so that the log (and its index) is looked up for it.
  int guardedRun(const FileFaults& faults, std::string& said) { return run(faults, said, true); }

  Scratch scratch_;
  CurrentFolder inScratch_{scratch_.path()};
  std::FILE* console_ = nullptr;
  bool programmed_ = false;

 private:
  int run(const FileFaults& faults, std::string& said, bool guarded) {
    Request request = utilityRequest(nullptr);
    request.program = "prog9346-sim";
    request.logPath = "line.log";
    RunSettings settings;
    RunRecord record;
    settings.record = &record;
    // As the host driver does once the outputs are checked.
    systemHoldOutput(request.logPath);
    RunLog log;
    startRunLog(log, request, "prog9346-sim", settings);
    FileAddressSource file;
    RunLogGuard guard(file, log);
    if (guarded) settings.addressSource = &guard;
    RecordedPc pc(SimConfig{});
    setFileFaults(faults);
    int status = runRequest(request, pc, settings);
    setFileFaults(FileFaults{});
    said = log.diagnostics;
    programmed_ = !pc.instructions().empty();
    finishRunLog(log, record, status);
    return status;
  }
};
