// SPDX-License-Identifier: GPL-2.0-or-later
// The lease file (ledger/lease_file) over arbitrary bytes: either a clear refusal (one
// line) or a lease whose next address lies at or above its first, in its first three
// bytes; and every address it then gives lies within first..last, each above the one
// before, until it ends with message 18.
//
// Byte 0 chooses. Even: the rest are a lease file's bytes, read as they are. Odd: a lease
// from the first address of the next 6 bytes, as long as the next byte says, is written into a real file, which is
// then overwritten at the offset of the next two bytes with the rest (so that the file's
// binding holds and the damage reaches its slots), opened and taken from until it ends.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/station_address.h"
#include "fuzz/fuzz_input.h"
#include "ledger/lease_file.h"

namespace {

constexpr unsigned maxLeaseSpan = 200;  // the most addresses of a fuzzed lease

std::string folder;
std::string leasePath;

void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "lease file fuzz: %s\n", what);
  std::abort();
}

void checkRefusal(const std::string& reason) {
  require(!reason.empty(), "a refusal without its reason");
  require(reason.find('\n') == std::string::npos, "a refusal of more than one line");
}

void checkLease(const LeaseFile& lease) {
  require(compareAddressPrefix(lease.first, lease.last) == 0, "first and last of two blocks");
  require(compareAddresses(lease.first, lease.last) <= 0, "first above last");
  require(compareAddressPrefix(lease.next, lease.first) == 0, "next outside the block");
  require(compareAddresses(lease.next, lease.first) >= 0, "next below first");
}

StationAddress addressOf(FuzzInput& input) {
  StationAddress address;
  for (uint8_t& byte : address.bytes) byte = input.byte();
  return address;
}

void fuzzFile(FuzzInput& input) {
  StationAddress first = addressOf(input);
  // At most maxLeaseSpan addresses on from the first, in its block.
  uint32_t counter = addressCounter(first);
  uint32_t span = input.below(maxLeaseSpan);
  uint32_t lastCounter = counter > stationAddressCounterEnd - span ? stationAddressCounterEnd
                                                                   : counter + span;
  StationAddress last = first;
  for (int i = 0; i < 3; ++i) {
    last.bytes[stationAddressCounterFirstByte + i] =
        static_cast<uint8_t>(lastCounter >> (8 * (2 - i)));
  }
  unsigned offset = input.byte() | static_cast<unsigned>(input.byte()) << 8;
  std::string patch = input.rest();
  unlink(leasePath.c_str());
  OpenLease open;
  LeaseFileOutcome outcome = openLeaseFile(open, leasePath.c_str(), 0);
  require(outcome.status == 0 && !open.holdsLease, "a new lease file not created empty");
  outcome = writeNewLease(open, 1, "FUZZ", first, last);
  require(outcome.status == 0, "a new lease not written");
  std::size_t length = open.lease.headerBytes + 2 * leaseSlotBytes;
  offset %= static_cast<unsigned>(length + 1);
  if (!systemWriteFile(open.file, offset, patch.data(), patch.size())) std::abort();
  closeLeaseFile(open);
  bool ignore42Or57 = (offset & 1) != 0;
  bool offline = (offset & 2) != 0;
  StationAddress previous;
  bool givenBefore = false;
  for (;;) {
    outcome = openLeaseFile(open, leasePath.c_str(), 0);
    if (outcome.status != 0) {
      checkRefusal(outcome.reason);
      return;
    }
    require(open.holdsLease, "a written lease file read as empty");
    checkLease(open.lease);
    StationAddress nodeId;
    uint32_t left = 0;
    MessageCode code = MessageCode::none;
    outcome = takeLeaseAddress(open, ignore42Or57, offline, nodeId, left, code);
    closeLeaseFile(open);
    require(outcome.status == 0, "a take that failed to write");
    if (code != MessageCode::none) return;
    require(compareAddresses(nodeId, first) >= 0 && compareAddresses(nodeId, last) <= 0,
            "an address outside the lease");
    require(!givenBefore || compareAddresses(nodeId, previous) > 0, "an address given twice");
    previous = nodeId;
    givenBefore = true;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/prog9346-fuzz-lease-XXXXXX";
  if (mkdtemp(pattern) == nullptr) std::abort();
  folder = pattern;
  leasePath = folder + "/lease";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzInput input{data, size};
  if ((input.byte() & 1) == 0) {
    std::string bytes = input.rest();
    LeaseFile lease;
    std::string reason;
    if (parseLeaseFile(bytes.data(), bytes.size(), lease, reason)) {
      checkLease(lease);
    } else {
      checkRefusal(reason);
    }
    return 0;
  }
  fuzzFile(input);
  return 0;
}
