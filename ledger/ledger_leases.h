// SPDX-License-Identifier: GPL-2.0-or-later
// Leases: a range of a block's addresses that the ledger gives to the stations of one
// folder on one host at once, so that they can program cards while the server cannot be
// reached (ledger/lease_file holds it at the station).
//
//   leases     one row per lease: its id, block, station, host, the lease file's path,
//              its first and last address, when it was taken, when its station was last
//              heard of, when it was released. No two leases overlap (an exclusion
//              constraint over their ranges); a lease lies within its block.
//   runs, addresses  gain the lease a run took its address from. An address of a leased
//              run lies within its lease; any other address lies in no lease.
//
// A lease is taken in one transaction: the block's row locked, the lease inserted from
// the block's next address on, the block's next address moved past it. The block never
// gives a leased address again; a released lease's addresses that no run recorded are
// retired, and only the runs of that lease (sent up late from a station's log) may
// still record them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/messages.h"
#include "base/station_address.h"
#include "ledger/ledger_connection.h"
#include "ledger/ledger_schema.h"

// The schema step that adds the leases to the ledger's tables, and the functions it
// adds that a station's role calls (prog9346-ledger grant).
extern const char* const leaseSchemaStep;
extern const char* const leaseStationFunctions;

// The addresses a station takes at once when --lease-size does not say.
constexpr unsigned defaultLeaseSize = 50;
// A lease with fewer than this share of its addresses left is renewed when the server
// answers: its left times leaseRenewDivisor below its size.
constexpr unsigned leaseRenewDivisor = 4;

// Who takes a lease: the station's name, its host, and the absolute path of the lease
// file that will hold it.
struct LeaseHolder {
  std::string station;
  std::string host;
  std::string path;
};

struct LedgerLease {
  LedgerOutcome outcome;
  MessageCode code = MessageCode::none;  // nodeIdPastBlock: the block has nothing left
  uint64_t leaseId = 0;
  StationAddress first;
  StationAddress last;
};

// Takes a lease of up to `size` addresses (as the advance without /I gives them) from
// `block` for `holder`, waiting up to `lockWaitSeconds` for the block's row; releases
// the lease `replacing` (0: none) of the same host in the same transaction, or, where
// the block's next address still follows it, grows that lease instead (`leaseId` is
// then `replacing`, `first` its first address). Fewer addresses when the block ends
// sooner; message 18 when it has none left. 65 when the block does not exist, 69 when
// the server cannot do it.
LedgerLease takeLedgerLease(LedgerConnection& ledger, const std::string& block,
                            const LeaseHolder& holder, unsigned size, unsigned lockWaitSeconds,
                            uint64_t replacing);

// At each contact of a station: the lease `kept` (0: none) heard of now, and every other
// lease of the same host and lease file released, since no file holds it any more (a
// lease whose file was never written, or was deleted). `released` counts them;
// `keptInForce`, when given, says whether `kept` is in force for the host.
LedgerOutcome settleLeasesOfFile(LedgerConnection& ledger, const LeaseHolder& holder,
                                 uint64_t kept, unsigned& released, bool* keptInForce = nullptr);

// A leased run's reservation: its run, and its address within its lease, inserted
// once by run id (sending it again changes nothing; `newRow`, when given, says whether
// this call inserted it). The database refuses an address outside the lease.
struct LeasedRun {
  std::string runId;
  std::string station;
  std::string host;
  std::string record;  // the `reserved` record, one JSON object
  uint64_t leaseId = 0;
  StationAddress nodeId;
};
LedgerOutcome recordLeasedReservation(LedgerConnection& ledger, const std::string& block,
                                      const LeasedRun& run, bool* newRow = nullptr);

// Ends leases: those of `station` (all of its hosts), or the one `leaseId`. Their
// addresses no run recorded are retired. 65 when none was in force.
LedgerOutcome releaseLedgerLeases(LedgerConnection& ledger, const std::string& station,
                                  uint64_t leaseId, unsigned& released, uint64_t& retired);

// A lease in force as `status` shows it.
struct LeaseStatus {
  uint64_t leaseId = 0;
  std::string block;
  std::string station;
  std::string host;
  StationAddress first;
  StationAddress last;
  uint64_t used = 0;  // addresses the ledger holds a run of
  uint64_t left = 0;  // the lease's other addresses
  std::string heardAt;  // when its station last reached the ledger
};

// Every lease in force, in the order of its first address.
LedgerOutcome listLedgerLeases(LedgerConnection& ledger, std::vector<LeaseStatus>& leases);

// The lease figures of each block, by its name: addresses leased and not yet used, and
// those of released leases that no run used (counted as retired).
struct BlockLeaseFigures {
  std::string block;
  uint64_t leasedUnused = 0;
  uint64_t releasedUnused = 0;
};
LedgerOutcome listBlockLeaseFigures(LedgerConnection& ledger,
                                    std::vector<BlockLeaseFigures>& figures);
