// SPDX-License-Identifier: GPL-2.0-or-later
#include "ledger/ledger_blocks.h"

#include <string>

#include "base/exit_status.h"
#include "config/address_block.h"
#include "host/record_text.h"

namespace {

// The SQLSTATEs the block's constraints raise.
constexpr const char* uniqueViolation = "23505";
constexpr const char* exclusionViolation = "23P01";

LedgerOutcome refused(const std::string& reason) { return LedgerOutcome{exitDataError, reason}; }

// The blocks that `first`..`last` overlaps, as "NAME (FIRST-LAST)".
std::string overlappedBlocks(LedgerConnection& ledger, const StationAddress& first,
                             const StationAddress& last) {
  LedgerRows rows = ledgerQuery(
      ledger,
      "SELECT name, first_address, last_address FROM prog9346.blocks "
      "WHERE int8range(first_address, last_address, '[]') && int8range($1, $2, '[]') "
      "ORDER BY first_address",
      {std::to_string(stationAddressValue(first)), std::to_string(stationAddressValue(last))});
  std::string names;
  for (const std::vector<std::string>& row : rows.rows) {
    if (!names.empty()) names += ", ";
    names += row[0] + " (" + addressText(stationAddressOfValue(std::stoull(row[1]))) + " to " +
             addressText(stationAddressOfValue(std::stoull(row[2]))) + ")";
  }
  return names.empty() ? std::string("another block") : names;
}

}  // namespace

// The count from addressesLeftAfter starts behind `next`, so `next` is added separately, unless it
// holds 42h or 57h and will be stepped over. The block test comes first because a full block has
// `next` past `last`, where that 1 would be wrong.
uint32_t blockAddressesLeft(const StationAddress& next, const StationAddress& last) {
  if (!nodeIdInBlock(next, last)) return 0;
  return addressesLeftAfter(next, last, false) + (holds42Or57(next) ? 0 : 1);
}

LedgerOutcome addLedgerBlock(LedgerConnection& ledger, const std::string& name,
                             const StationAddress& first, const StationAddress& last) {
  if (name.empty()) return refused("a block needs a name");
  if (stationAddressValue(first) > stationAddressValue(last)) {
    return refused("the block's first address " + addressText(first) + " is above its last " +
                   addressText(last));
  }
  if (compareAddressPrefix(first, last) != 0) {
    return refused("the block's first and last address differ in their first three bytes: "
                   "the advance never carries into them");
  }
  if (!isCardAddress(first)) {
    return refused("the block's first address " + addressText(first) +
                   " is a group or zero address, not a card's address");
  }
  // A counter holding 42h or 57h: a run without /I would end with message 13 on it, for
  // ever, since the block's next address only moves by a reservation.
  StationAddress clean = first;
  for (int i = stationAddressCounterFirstByte; i < stationAddressByteCount; ++i) {
    if (isNdisConflictByte(clean.bytes[i])) ++clean.bytes[i];
  }
  if (compareAddresses(clean, first) != 0) {
    return refused("the block's first address " + addressText(first) +
                   " holds 42 or 57 (hex), which runs without /I never program: start the "
                   "block at " + addressText(clean));
  }
  LedgerRows added = ledgerQuery(
      ledger,
      "INSERT INTO prog9346.blocks (name, first_address, last_address, next_address) "
      "VALUES ($1, $2, $3, $2)",
      {name, std::to_string(stationAddressValue(first)), std::to_string(stationAddressValue(last))});
  if (added.ok) return LedgerOutcome{};
  if (ledger.sqlState == exclusionViolation) {
    return refused("the block " + name + " (" + addressText(first) + " to " + addressText(last) +
                   ") overlaps " + overlappedBlocks(ledger, first, last));
  }
  if (ledger.sqlState == uniqueViolation) return refused("a block named " + name + " exists");
  return ledgerFailure(ledger, "the block cannot be added");
}

LedgerOutcome listLedgerBlocks(LedgerConnection& ledger, std::vector<LedgerBlock>& blocks) {
  blocks.clear();
  LedgerRows rows = ledgerQuery(
      ledger,
      "SELECT b.name, b.first_address, b.last_address, b.next_address,"
      "  count(*) FILTER (WHERE a.state = 'programmed'),"
      "  count(*) FILTER (WHERE a.state = 'retired'),"
      "  count(*) FILTER (WHERE a.state = 'reserved') "
      "FROM prog9346.blocks b LEFT JOIN prog9346.addresses a ON a.block = b.name "
      "GROUP BY b.name ORDER BY b.first_address");
  if (!rows.ok) return ledgerFailure(ledger, "the blocks cannot be read");
  for (const std::vector<std::string>& row : rows.rows) {
    LedgerBlock block;
    block.name = row[0];
    block.first = stationAddressOfValue(std::stoull(row[1]));
    block.last = stationAddressOfValue(std::stoull(row[2]));
    block.next = stationAddressOfValue(std::stoull(row[3]));
    block.left = blockAddressesLeft(block.next, block.last);
    block.programmed = std::stoull(row[4]);
    block.retired = std::stoull(row[5]);
    block.reserved = std::stoull(row[6]);
    blocks.push_back(block);
  }
  return LedgerOutcome{};
}
