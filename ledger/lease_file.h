// SPDX-License-Identifier: GPL-2.0-or-later
// The lease file (--lease FILE): a range of a block's addresses that the ledger gave to
// the stations of one folder on one host, and how far they have used it, so that a run
// can take its card's address without reaching the server.
//
// The file is text, written once whole when the lease is taken and then only in one of
// its two slot lines per run:
//
//   prog9346 lease file 1
//   lease 17
//   block LINE-A
//   host build-7
//   path /srv/line/lease
//   file 2049 1234567
//   first 00:11:22:33:40:00
//   last 00:11:22:33:40:31
//   check 0123456789abcdef                         the first 16 digits of the SHA-256
//                                                  of the lines above
//   slot 00000000000000000002 00:11:22:33:40:05 0000000001 0123456789abcdef
//   slot 00000000000000000001 00:11:22:33:40:04 0000000000 0123456789abcdef
//
// A slot holds a sequence number, the next address the lease gives, how many runs took
// their address from it without reaching the ledger since it was last reached (their
// records are in the run log only), and the first 16 digits of the SHA-256 of the
// header's check and those three fields. A run
// writes the next address into the slot with the lower sequence (one more than the
// other's) and puts it on disk before its card is programmed; a write torn by a power cut
// leaves that slot failing its check and the other one, which never gave its address
// to a card, in force.
//
// The `path` (the file's name made absolute), `file` (its device and inode) and `host`
// lines bind the lease to the file it was written to: a copy of the file, on another
// path, as another file or on another host, is refused, since two copies would give
// the same addresses twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/messages.h"
#include "base/station_address.h"
#include "base/system_io.h"

// The most bytes a lease file may hold: its header and two slots, with a long path.
constexpr std::size_t leaseFileMaxBytes = 8192;
// The longest block name, host name and path a lease file holds.
constexpr std::size_t leaseNameMaxBytes = 255;
constexpr std::size_t leasePathMaxBytes = 4096;
// A slot line's bytes, its line end included.
constexpr std::size_t leaseSlotBytes = 72;

struct LeaseFile {
  uint64_t leaseId = 0;  // the ledger's id of the lease
  std::string block;
  std::string host;      // the host that took it
  std::string path;      // the absolute name of the file it was written to
  uint64_t device = 0;   // that file, as the system tells files apart
  uint64_t inode = 0;
  StationAddress first;  // the lease's addresses, as 48-bit numbers first..last
  StationAddress last;
  // From the slot in force: the next address the lease gives (past `last` once used
  // up), its sequence, and which slot (0 or 1) holds it.
  StationAddress next;
  uint32_t offlineRuns = 0;  // runs since the ledger was last reached, in the log only
  uint64_t sequence = 0;
  int slot = 0;
  std::size_t headerBytes = 0;  // where the first slot begins
  std::string check;            // the header's check digits
};

// The file's bytes for a lease just taken: its header and both slots at `first`.
std::string formatLeaseFile(LeaseFile& lease);

// Reads the bytes of a lease file. False with the reason (one line, naming the line
// it found wrong) for anything but a whole lease file: its header and at least one
// slot that passes its check, with every address of the lease in one block and the
// next address at or above its first. Any bytes give either that refusal or a lease
// whose next address lies within first..last or past last.
bool parseLeaseFile(const char* bytes, std::size_t count, LeaseFile& lease, std::string& reason);

// What a lease file is bound to: where the run finds it.
struct LeaseBinding {
  std::string path;  // absolute
  std::string host;
  uint64_t device = 0;
  uint64_t inode = 0;
};

// False with the reason when `lease` was written for another path, file or host.
bool leaseIsBoundTo(const LeaseFile& lease, const LeaseBinding& binding, std::string& reason);

// The lease's addresses the advance still gives from its next address on, the next
// one included.
uint32_t leaseAddressesLeft(const LeaseFile& lease, bool ignore42Or57);

// The lease file of a run, open and locked.
struct OpenLease {
  SystemFile file;
  LeaseBinding binding;
  bool created = false;  // this run created the file (empty, no lease yet)
  bool holdsLease = false;  // the file holds a lease, read into `lease`
  LeaseFile lease;
};

// How a step on the lease file ended: 0, or the status with the reason (one line).
struct LeaseFileOutcome {
  int status = 0;
  std::string reason;
};

// The name as the lease file binds it: `given` made absolute from the working folder,
// its "." and ".." parts resolved by their text.
std::string absoluteLeasePath(const char* given);
// This machine's host name, empty when the system does not say.
std::string leaseHostName();

// Opens `path`, created empty when missing, and takes its exclusive lock, waiting up to
// `lockWaitSeconds` for another run of the folder; opened again when it was replaced
// meanwhile. Then reads it: an empty file holds no lease; any other is read with
// parseLeaseFile and must be bound to this path, file and host. 65 for a file that is
// no lease file or is bound elsewhere, 66 when it cannot be opened, created or read or
// is no regular file, 69 when another run held it for the whole wait.
LeaseFileOutcome openLeaseFile(OpenLease& open, const char* path, unsigned lockWaitSeconds);

// Writes a lease just taken into the open file, from its start, and puts it on disk:
// its binding from `open`, its slots at `first`. 74 when it cannot be written.
LeaseFileOutcome writeNewLease(OpenLease& open, uint64_t leaseId, const std::string& block,
                               const StationAddress& first, const StationAddress& last);

// The lease grown at its end to `last` (a renewal that the block continued): the whole
// file written again in place with the same next address and offline runs, and put on
// disk. 74 when it cannot be written.
LeaseFileOutcome extendLease(OpenLease& open, const StationAddress& last);

// Takes the lease's next address for this card: MessageCode::none with it in `nodeId`
// and the addresses left after it in `addressesLeft`, once the advanced next address
// (and with `offline` one more offline run) is on disk; nodeIdPastBlock when the lease
// is used up, nodeId42Or57 and nodeIdNotCardAddress as a block refuses them, with
// nothing written. 74 when the slot cannot be written or put on disk (the address is
// then not given).
LeaseFileOutcome takeLeaseAddress(OpenLease& open, bool ignore42Or57, bool offline,
                                  StationAddress& nodeId, uint32_t& addressesLeft,
                                  MessageCode& code);

// The offline runs counted back to 0 once their records are in the ledger.
LeaseFileOutcome clearOfflineRuns(OpenLease& open);
// One more run whose records the ledger lacks (its connection went after the take), so
// that the next contact sends them up.
LeaseFileOutcome countOfflineRun(OpenLease& open);

// Closes the file, and its lock with it.
void closeLeaseFile(OpenLease& open);
