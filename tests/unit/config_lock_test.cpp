// SPDX-License-Identifier: GPL-2.0-or-later
// What a run says on standard error while it waits for the lock on 6B51.cfg.
#include "app/config_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// Standard error into a file for the length of a test.
class DiagnosticCapture {
 public:
  DiagnosticCapture() : file_(std::tmpfile()), saved_(dup(STDERR_FILENO)) {
    std::fflush(stderr);
    dup2(fileno(file_), STDERR_FILENO);
  }
  ~DiagnosticCapture() {
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    std::fclose(file_);
  }
  std::string text() {
    std::fflush(stderr);
    std::string bytes;
    std::rewind(file_);
    for (int c = std::fgetc(file_); c != EOF; c = std::fgetc(file_)) bytes += static_cast<char>(c);
    return bytes;
  }

 private:
  std::FILE* file_;
  int saved_;
};

// The system tells the run of every second waited; the run says it waits once, then
// rewrites one line in place on a terminal, or writes a plain line every ten seconds,
// and says nothing more when the wait is over.
TEST(LockWait, TellsHowLongItHasWaitedAndWillStillWait) {
  const char* first = "prog9346: 6B51.cfg is in use by another run; waiting for it\n";
  for (bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "not a terminal");
    DiagnosticCapture capture;
    LockWaitProgress progress;
    progress.inPlace = terminal;
    for (unsigned waited = 0; waited <= 21; ++waited) tellLockWait(progress, waited, 90);
    tellLockWait(progress, 90, 90);  // the end of the wait: its refusal follows, no "in 0 s"
    endLockWait(progress);
    std::string expected = first;
    if (terminal) {
      for (unsigned waited = 1; waited <= 21; ++waited) {
        expected += "\rprog9346: waited " + std::to_string(waited) + " s for 6B51.cfg, giving up in " +
                    std::to_string(90 - waited) + " s ";
      }
      expected += "\n";
    } else {
      expected += "prog9346: waited 10 s for 6B51.cfg, giving up in 80 s\n"
                  "prog9346: waited 20 s for 6B51.cfg, giving up in 70 s\n";
    }
    EXPECT_EQ(capture.text(), expected);
  }
}

}  // namespace
