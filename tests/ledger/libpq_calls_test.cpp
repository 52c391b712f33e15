// SPDX-License-Identifier: GPL-2.0-or-later
// libpq loaded on first use: every call the ledger makes resolves from libpq.so.5; a
// library that is missing, unreadable or lacks the calls fails with one line naming it
// and the loader's reason; and a run or prog9346-ledger that cannot load libpq ends as
// for a ledger that cannot be reached (69, nothing programmed), without a server.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "ledger/libpq_calls.h"
#include "tests/support/sim_runner.h"
#include "tests/support/test_support.h"

namespace {

using namespace simrun;

TEST(LibpqCalls, EveryCallResolvesFromTheSystemsLibpq) {
  LibpqCalls calls{};
  std::string reason;
  ASSERT_TRUE(loadLibpqCalls(libpqLibrary, calls, reason)) << reason;
  const void* resolved[] = {
      reinterpret_cast<const void*>(calls.PQclear),
      reinterpret_cast<const void*>(calls.PQconnectdbParams),
      reinterpret_cast<const void*>(calls.PQconninfoFree),
      reinterpret_cast<const void*>(calls.PQconninfoParse),
      reinterpret_cast<const void*>(calls.PQerrorMessage),
      reinterpret_cast<const void*>(calls.PQexec),
      reinterpret_cast<const void*>(calls.PQexecParams),
      reinterpret_cast<const void*>(calls.PQfinish),
      reinterpret_cast<const void*>(calls.PQfreemem),
      reinterpret_cast<const void*>(calls.PQgetisnull),
      reinterpret_cast<const void*>(calls.PQgetvalue),
      reinterpret_cast<const void*>(calls.PQnfields),
      reinterpret_cast<const void*>(calls.PQntuples),
      reinterpret_cast<const void*>(calls.PQreset),
      reinterpret_cast<const void*>(calls.PQresultErrorField),
      reinterpret_cast<const void*>(calls.PQresultErrorMessage),
      reinterpret_cast<const void*>(calls.PQresultStatus),
      reinterpret_cast<const void*>(calls.PQsetNoticeProcessor),
      reinterpret_cast<const void*>(calls.PQstatus),
      reinterpret_cast<const void*>(calls.PQcancel),
      reinterpret_cast<const void*>(calls.PQconsumeInput),
      reinterpret_cast<const void*>(calls.PQfreeCancel),
      reinterpret_cast<const void*>(calls.PQgetCancel),
      reinterpret_cast<const void*>(calls.PQgetResult),
      reinterpret_cast<const void*>(calls.PQisBusy),
      reinterpret_cast<const void*>(calls.PQsendQuery),
      reinterpret_cast<const void*>(calls.PQsendQueryParams),
      reinterpret_cast<const void*>(calls.PQsetSingleRowMode),
      reinterpret_cast<const void*>(calls.PQsocket),
  };
  for (const void* call : resolved) EXPECT_NE(call, nullptr);
  // The loaded library answers: a connection string it reads back.
  char* error = nullptr;
  PQconninfoOption* options = calls.PQconninfoParse("dbname=line host=/tmp", &error);
  ASSERT_NE(options, nullptr);
  calls.PQconninfoFree(options);
  ASSERT_NE(libpq(reason), nullptr) << reason;
}

TEST(LibpqCalls, ALibraryThatCannotServeFailsWithOneLineNamingIt) {
  Scratch scratch;
  writeFile(scratch.path() / "empty.so", "");
  struct Case {
    std::string library;
    std::string loaderSays;  // part of the loader's reason
  };
  const std::vector<Case> cases = {
      {"libpq-that-is-not-installed.so.5", "cannot open shared object file"},
      {(scratch.path() / "empty.so").string(), "empty.so"},
      {"libc.so.6", "PQcancel"},  // loaded, but without libpq's calls (the first it looks up)
  };
  for (const Case& each : cases) {
    LibpqCalls calls{};
    std::string reason;
    EXPECT_FALSE(loadLibpqCalls(each.library.c_str(), calls, reason)) << each.library;
    EXPECT_EQ(reason.rfind(each.library + " (PostgreSQL's client library, Debian package libpq5) "
                           "cannot be loaded: ", 0), 0u) << reason;
    EXPECT_NE(reason.find(each.loaderSays), std::string::npos) << reason;
    EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
  }
}

// A libpq.so.5 the loader finds first and cannot load, as on a system without libpq5.
TEST(LibpqCalls, WithoutLibpqTheLedgerCannotBeReachedAndNothingIsProgrammed) {
  Scratch scratch;
  fs::create_directory(scratch.path() / "lib");
  writeFile(scratch.path() / "lib" / "libpq.so.5", "");
  const std::string config = "NodeID = 00 11 22 33 44 55\r\nMedium = 10BASE2\r\n";
  writeFile(scratch.path() / "6B51.cfg", config);
  struct Case {
    std::string program;
    std::string arguments;
    std::string firstWords;
    std::string lastWords;
  };
  const std::vector<Case> cases = {
      {PROG9346_SIM_PATH, " -- --ledger 'dbname=line' --block line1",
       "prog9346-sim: the ledger cannot be reached: libpq.so.5 ", "; nothing programmed\n"},
#ifdef PROG9346_LEDGER_PATH
      {PROG9346_LEDGER_PATH, " --ledger 'dbname=line' status",
       "prog9346-ledger: the ledger cannot be reached: libpq.so.5 ", "\n"},
#endif
  };
  for (const Case& each : cases) {
    std::string command = "cd " + quote(scratch.path().string()) + " && LD_LIBRARY_PATH=" +
                          quote((scratch.path() / "lib").string()) + " " + quote(each.program) +
                          each.arguments + " </dev/null >out.txt 2>err.txt";
    int raw = runShell(command);
    ASSERT_TRUE(WIFEXITED(raw)) << command;
    EXPECT_EQ(WEXITSTATUS(raw), 69) << command;
    std::string err = readFile(scratch.path() / "err.txt");
    EXPECT_EQ(err.rfind(each.firstWords, 0), 0u) << err;
    EXPECT_NE(err.find("libpq.so.5: file too short"), std::string::npos) << err;
    ASSERT_GE(err.size(), each.lastWords.size());
    EXPECT_EQ(err.substr(err.size() - each.lastWords.size()), each.lastWords) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;  // one line
    EXPECT_EQ(readFile(scratch.path() / "6B51.cfg"), config);
    EXPECT_EQ(readChip(scratch.path() / "eeprom.bin"), Chip(64, erased));
  }
}

}  // namespace
