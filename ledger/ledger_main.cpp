// SPDX-License-Identifier: GPL-2.0-or-later
// prog9346-ledger: sets up the ledger's tables, adds address blocks, shows what each
// block has given, and exports the runs as the run log holds them. Its results go to
// standard output, every refusal in one line to standard error.
#include <cstdio>
#include <string>
#include <vector>

#include "base/exit_status.h"
#include "base/messages.h"
#include "ledger/ledger_blocks.h"
#include "ledger/ledger_connection.h"
#include "ledger/ledger_leases.h"
#include "ledger/ledger_names.h"
#include "ledger/ledger_options.h"
#include "ledger/ledger_reconcile.h"
#include "ledger/ledger_reservation.h"
#include "ledger/ledger_roles.h"
#include "ledger/ledger_schema.h"
#include "host/record_text.h"
#include "posix/standard_streams.h"

namespace {

constexpr const char* program = "prog9346-ledger";

// For outcomes with a non-zero status only: what it returns becomes the program's exit status, so
// a command can print its refusal and end in one statement.
int refuse(const LedgerOutcome& outcome) {
  std::fprintf(stderr, "%s: %s\n", program, outcome.reason.c_str());
  return outcome.status;
}

// The one command that does not call checkLedgerSchema() first, since a missing or older schema is
// what it is there to deal with.
int init(LedgerConnection& ledger) {
  int fromVersion = 0;
  LedgerOutcome outcome = initLedgerSchema(ledger, fromVersion);
  if (outcome.status != 0) return refuse(outcome);
  // `fromVersion` is the version found before the call changed anything. If this build's version
  // were 3, finding 3 would print "nothing to do", 0 "created", and 2 "upgraded from version 2 to
  // 3".
  if (fromVersion == ledgerSchemaVersion) {
    std::printf("the ledger's schema is version %d: nothing to do\n", ledgerSchemaVersion);
  } else if (fromVersion == 0) {
    std::printf("the ledger's schema is created, version %d\n", ledgerSchemaVersion);
  } else {
    std::printf("the ledger's schema is upgraded from version %d to %d\n", fromVersion,
                ledgerSchemaVersion);
  }
  return 0;
}

int addBlock(LedgerConnection& ledger, const LedgerOptions& options) {
  LedgerOutcome outcome = checkLedgerSchema(ledger);
  // Runs only after the schema check has passed, so `outcome` keeps the first failure and a ledger
  // without tables is reported as such, not as a failed insert.
  if (outcome.status == 0) outcome = addLedgerBlock(ledger, options.blockName, options.first,
                                                    options.last);
  if (outcome.status != 0) return refuse(outcome);
  // Printed after the block has been added, so a line on standard output means that the block is
  // in the ledger.
  std::printf("block %s: %s to %s, %lu addresses\n", options.blockName,
              addressText(options.first).c_str(), addressText(options.last).c_str(),
              static_cast<unsigned long>(blockAddressesLeft(options.first, options.last)));
  return 0;
}

// The lease figures of `block`: leased and unused, and released unused (retired).
BlockLeaseFigures leaseFiguresOf(const std::vector<BlockLeaseFigures>& figures,
                                 const std::string& block) {
  for (const BlockLeaseFigures& entry : figures) {
    if (entry.block == block) return entry;
  }
  return BlockLeaseFigures{};
}

int status(LedgerConnection& ledger, bool json) {
  LedgerOutcome outcome = checkLedgerSchema(ledger);
  std::vector<LedgerBlock> blocks;
  std::vector<BlockLeaseFigures> figures;
  std::vector<LeaseStatus> leases;
  if (outcome.status == 0) outcome = listLedgerBlocks(ledger, blocks);
  if (outcome.status == 0) outcome = listBlockLeaseFigures(ledger, figures);
  if (outcome.status == 0) outcome = listLedgerLeases(ledger, leases);
  if (outcome.status != 0) return refuse(outcome);
  // A released lease's unused addresses are retired; a lease in force's are leased.
  for (LedgerBlock& block : blocks) block.retired += leaseFiguresOf(figures, block.name).releasedUnused;
  if (json) {
    RecordJson list = RecordJson::array();
    for (const LedgerBlock& block : blocks) {
      list.push_back({{"name", block.name},
                      {"first", addressText(block.first)},
                      {"last", addressText(block.last)},
                      {"next", addressText(block.next)},
                      {"left", block.left},
                      {"programmed", block.programmed},
                      {"retired", block.retired},
                      {"reserved", block.reserved},
                      {"leased", leaseFiguresOf(figures, block.name).leasedUnused}});
    }
    RecordJson leaseList = RecordJson::array();
    for (const LeaseStatus& lease : leases) {
      leaseList.push_back({{"lease", lease.leaseId},
                           {"block", lease.block},
                           {"station", lease.station},
                           {"host", lease.host},
                           {"first", addressText(lease.first)},
                           {"last", addressText(lease.last)},
                           {"used", lease.used},
                           {"left", lease.left},
                           {"heard", lease.heardAt}});
    }
    RecordJson object;
    object["blocks"] = list;
    object["leases"] = leaseList;
    std::fputs(recordLine(object).c_str(), stdout);
    return 0;
  }
  std::printf("%-16s %-17s %-17s %-17s %10s %10s %8s %8s %8s\n", "block", "first", "last", "next",
              "left", "programmed", "retired", "reserved", "leased");
  for (const LedgerBlock& block : blocks) {
    std::printf("%-16s %-17s %-17s %-17s %10lu %10llu %8llu %8llu %8llu\n",
                shownLedgerName(block.name).c_str(),
                addressText(block.first).c_str(), addressText(block.last).c_str(),
                addressText(block.next).c_str(), static_cast<unsigned long>(block.left),
                static_cast<unsigned long long>(block.programmed),
                static_cast<unsigned long long>(block.retired),
                static_cast<unsigned long long>(block.reserved),
                static_cast<unsigned long long>(leaseFiguresOf(figures, block.name).leasedUnused));
  }
  if (leases.empty()) return 0;
  std::printf("\n%-6s %-16s %-16s %-16s %-17s %-17s %6s %6s %s\n", "lease", "block", "station",
              "host", "first", "last", "used", "left", "heard");
  for (const LeaseStatus& lease : leases) {
    std::printf("%-6llu %-16s %-16s %-16s %-17s %-17s %6llu %6llu %s\n",
                static_cast<unsigned long long>(lease.leaseId), shownLedgerName(lease.block).c_str(),
                shownLedgerName(lease.station).c_str(), shownLedgerName(lease.host).c_str(),
                addressText(lease.first).c_str(),
                addressText(lease.last).c_str(), static_cast<unsigned long long>(lease.used),
                static_cast<unsigned long long>(lease.left), lease.heardAt.c_str());
  }
  return 0;
}

int release(LedgerConnection& ledger, const LedgerOptions& options) {
  LedgerOutcome outcome = checkLedgerSchema(ledger);
  unsigned released = 0;
  uint64_t retired = 0;
  if (outcome.status == 0) {
    outcome = releaseLedgerLeases(ledger, options.station != nullptr ? options.station : "",
                                  options.leaseId, released, retired);
  }
  if (outcome.status != 0) return refuse(outcome);
  std::printf("%u lease%s released, %llu unused address%s retired\n", released,
              released == 1 ? "" : "s", static_cast<unsigned long long>(retired),
              retired == 1 ? "" : "es");
  return 0;
}

int exportLog(LedgerConnection& ledger) {
  LedgerOutcome outcome = checkLedgerSchema(ledger);
  // The export lasts as long as the ledger is large: the wait for each row stays bounded
  // on the client, the statement as a whole is not.
  if (outcome.status == 0 && !ledgerExecute(ledger, "SET statement_timeout = 0")) {
    outcome = ledgerFailure(ledger, "the runs cannot be read");
  }
  if (outcome.status == 0) outcome = exportLedgerLog(ledger, stdout);
  if (outcome.status != 0) return refuse(outcome);
  return 0;
}

int grant(LedgerConnection& ledger, const LedgerOptions& options) {
  LedgerOutcome outcome = checkLedgerSchema(ledger);
  if (outcome.status == 0) outcome = grantLedgerRole(ledger, options.role, options.supervisor);
  if (outcome.status != 0) return refuse(outcome);
  std::printf("role %s: %s\n", options.role,
              options.supervisor ? "supervisor (reads the ledger)"
                                 : "station (reserves and records through the ledger's functions)");
  return 0;
}

int reconcile(LedgerConnection& ledger, const LedgerOptions& options) {
  LedgerOutcome outcome = checkLedgerSchema(ledger);
  std::vector<ReconcileLine> added;
  if (outcome.status == 0) outcome = reconcileLedger(ledger, options.logs, added);
  if (outcome.status != 0) return refuse(outcome);
  for (const ReconcileLine& line : added) std::printf("%s\n", line.text.c_str());
  if (added.empty()) std::printf("the ledger holds every address of the logs: nothing added\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  openMissingStandardStreams();
  LedgerOptions options;
  std::string error;
  if (!parseLedgerOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "%s: %s\n%s", program, error.c_str(), ledgerTryHelp);
    return exitUsage;
  }
  if (options.help) {
    std::fputs(ledgerUsage, stdout);
    return 0;
  }
  if (options.version) {
    std::printf("%s %s\n", program, programVersion);
    return 0;
  }
  std::string why;
  if (options.command == LedgerCommand::addBlock && !ledgerNameAcceptable(options.blockName, why)) {
    std::fprintf(stderr, "%s: the block's name %s\n", program, why.c_str());
    return exitUsage;
  }
  if (options.command == LedgerCommand::grant && !ledgerNameAcceptable(options.role, why)) {
    std::fprintf(stderr, "%s: the role's name %s\n", program, why.c_str());
    return exitUsage;
  }
  LedgerConnection ledger;
  if (!ledgerClientLoaded(ledger.reason)) {
    std::fprintf(stderr, "%s: the ledger cannot be reached: %s\n", program,
                 ledger.reason.c_str());
    return exitUnavailable;
  }
  if (!conninfoReadable(options.conninfo)) {
    std::fprintf(stderr, "%s: %s\n%s", program, unreadableConninfo, ledgerTryHelp);
    return exitUsage;
  }
  if (!openLedger(ledger, options.conninfo)) {
    std::fprintf(stderr, "%s: the ledger cannot be reached: %s\n", program,
                 ledger.reason.c_str());
    closeLedger(ledger);
    return exitUnavailable;
  }
  int result = 0;
  switch (options.command) {
    case LedgerCommand::init: result = init(ledger); break;
    case LedgerCommand::addBlock: result = addBlock(ledger, options); break;
    case LedgerCommand::status: result = status(ledger, options.json); break;
    case LedgerCommand::exportLog: result = exportLog(ledger); break;
    case LedgerCommand::grant: result = grant(ledger, options); break;
    case LedgerCommand::reconcile: result = reconcile(ledger, options); break;
    case LedgerCommand::release: result = release(ledger, options); break;
    case LedgerCommand::none: result = exitSoftware; break;
  }
  closeLedger(ledger);
  if (std::fflush(stdout) != 0 && result == 0) {
    std::fprintf(stderr, "%s: standard output cannot be written\n", program);
    result = exitIoError;
  }
  return result;
}
