// SPDX-License-Identifier: GPL-2.0-or-later
#include "ledger/ledger_leases.h"

#include <string>

#include "base/exit_status.h"
#include "ledger/ledger_blocks.h"

namespace {

constexpr const char* lockNotAvailable = "55P03";  // lock_timeout or NOWAIT
constexpr const char* noBlock = "P0002";           // the take's own: no such block

LedgerOutcome refused(const std::string& reason) { return LedgerOutcome{exitDataError, reason}; }

std::string number(uint64_t value) { return std::to_string(value); }

}  // namespace

const char* const leaseSchemaStep =
    "CREATE TABLE prog9346.leases ("
    "  lease_id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
    "  block text NOT NULL REFERENCES prog9346.blocks (name),"
    "  station text NOT NULL,"
    "  host text NOT NULL,"
    "  path text NOT NULL,"
    "  first_address bigint NOT NULL,"
    "  last_address bigint NOT NULL,"
    "  size integer NOT NULL CHECK (size > 0),"
    "  taken_at timestamptz NOT NULL DEFAULT now(),"
    "  heard_at timestamptz NOT NULL DEFAULT now(),"
    "  released_at timestamptz,"
    "  CHECK (first_address <= last_address),"
    "  CHECK (first_address >> 24 = last_address >> 24),"
    "  EXCLUDE USING gist (int8range(first_address, last_address, '[]') WITH &&));"
    "ALTER TABLE prog9346.runs ADD COLUMN lease_id bigint REFERENCES prog9346.leases;"
    "ALTER TABLE prog9346.addresses ADD COLUMN lease_id bigint REFERENCES prog9346.leases;"
    "CREATE INDEX ON prog9346.addresses (lease_id);"
    // The advance without /I as the programs make it (base/station_address): one more
    // in the counter of bytes 3-5, then a 42h or 57h in any of them stepped over. NULL
    // where the counter would wrap.
    "CREATE FUNCTION prog9346.advance_address(a bigint) RETURNS bigint"
    " LANGUAGE plpgsql IMMUTABLE AS $$"
    " DECLARE c bigint := (a & 16777215) + 1; b bigint;"
    " BEGIN"
    "   IF c > 16777215 THEN RETURN NULL; END IF;"
    "   FOR i IN 0..2 LOOP"
    "     b := (c >> (8 * i)) & 255;"
    "     IF b = 66 OR b = 87 THEN c := c + (1::bigint << (8 * i)); END IF;"
    "   END LOOP;"
    "   RETURN (a & ~16777215::bigint) | c;"
    " END $$;"
    // A lease lies within its block, at or below its block's next address (taken from it).
    // The rules' triggers read the tables as their owner, whatever the role whose
    // statement fired them may read.
    "CREATE FUNCTION prog9346.check_lease() RETURNS trigger LANGUAGE plpgsql"
    " SECURITY DEFINER SET search_path = pg_catalog AS $$"
    " BEGIN"
    "   IF NOT EXISTS (SELECT FROM prog9346.blocks b WHERE b.name = NEW.block"
    "       AND b.first_address <= NEW.first_address AND NEW.last_address <= b.last_address"
    "       AND NEW.last_address < b.next_address) THEN"
    "     RAISE EXCEPTION 'the lease % to % lies outside what its block % gave',"
    "       NEW.first_address, NEW.last_address, NEW.block USING ERRCODE = 'check_violation';"
    "   END IF;"
    "   IF TG_OP = 'UPDATE' AND (NEW.first_address <> OLD.first_address"
    "       OR NEW.last_address <> OLD.last_address OR NEW.block <> OLD.block"
    "       OR (OLD.released_at IS NOT NULL AND NEW.released_at IS NULL)) THEN"
    "     RAISE EXCEPTION 'a lease keeps its range, and a released lease stays released'"
    "       USING ERRCODE = 'check_violation';"
    "   END IF;"
    "   RETURN NEW;"
    " END $$;"
    "CREATE TRIGGER lease_within_block BEFORE INSERT OR UPDATE ON prog9346.leases"
    " FOR EACH ROW EXECUTE FUNCTION prog9346.check_lease();"
    // An address of a leased run lies within its lease; any other lies in no lease.
    "CREATE FUNCTION prog9346.check_leased_address() RETURNS trigger LANGUAGE plpgsql"
    " SECURITY DEFINER SET search_path = pg_catalog AS $$"
    " BEGIN"
    "   IF NEW.lease_id IS NOT NULL THEN"
    "     IF NOT EXISTS (SELECT FROM prog9346.leases l WHERE l.lease_id = NEW.lease_id"
    "         AND l.block = NEW.block"
    "         AND NEW.address BETWEEN l.first_address AND l.last_address) THEN"
    "       RAISE EXCEPTION 'the address % lies outside its lease %', NEW.address, NEW.lease_id"
    "         USING ERRCODE = 'check_violation';"
    "     END IF;"
    "   ELSIF EXISTS (SELECT FROM prog9346.leases l"
    "       WHERE NEW.address BETWEEN l.first_address AND l.last_address) THEN"
    "     RAISE EXCEPTION 'the address % lies in a lease, and its run took no lease', NEW.address"
    "       USING ERRCODE = 'check_violation';"
    "   END IF;"
    "   RETURN NEW;"
    " END $$;"
    "CREATE TRIGGER address_within_lease BEFORE INSERT OR UPDATE OF address, lease_id, block"
    " ON prog9346.addresses FOR EACH ROW EXECUTE FUNCTION prog9346.check_leased_address();"
    // Taking a lease: the block's row locked, up to `size` addresses counted from its next
    // one as the advance gives them, the lease inserted, the block's next moved past it,
    // and the lease it replaces released. No row when the block has nothing left.
    "CREATE FUNCTION prog9346.take_lease(p_block text, p_station text, p_host text,"
    "    p_path text, p_size integer, p_replacing bigint,"
    "    OUT taken_id bigint, OUT taken_first bigint, OUT taken_last bigint)"
    " RETURNS SETOF record LANGUAGE plpgsql AS $$"
    " DECLARE b prog9346.blocks%ROWTYPE; here bigint; given integer := 0; following bigint;"
    " BEGIN"
    "   SELECT * INTO b FROM prog9346.blocks WHERE name = p_block FOR UPDATE;"
    "   IF NOT FOUND THEN"
    "     RAISE EXCEPTION 'the ledger has no block named %', p_block USING ERRCODE = 'P0002';"
    "   END IF;"
    "   here := b.next_address;"
    "   WHILE given < p_size AND here IS NOT NULL AND here <= b.last_address"
    "       AND (here & 16777215) <> 16777215 LOOP"
    "     taken_last := here;"
    "     given := given + 1;"
    "     here := prog9346.advance_address(here);"
    "   END LOOP;"
    "   IF given = 0 THEN RETURN; END IF;"
    "   taken_first := b.next_address;"
    "   UPDATE prog9346.blocks SET next_address = coalesce(here, taken_last + 1)"
    "     WHERE name = p_block;"
    "   INSERT INTO prog9346.leases (block, station, host, path, first_address, last_address,"
    "       size) VALUES (p_block, p_station, p_host, p_path, taken_first, taken_last, given)"
    "     RETURNING leases.lease_id INTO taken_id;"
    "   UPDATE prog9346.leases l SET released_at = now()"
    "     WHERE l.lease_id = p_replacing AND l.host = p_host AND l.released_at IS NULL;"
    "   RETURN NEXT;"
    " END $$;";

LedgerLease takeLedgerLease(LedgerConnection& ledger, const std::string& block,
                            const LeaseHolder& holder, unsigned size, unsigned lockWaitSeconds,
                            uint64_t replacing) {
  LedgerLease lease;
  std::string begin = "BEGIN; SET LOCAL statement_timeout = '" +
                      std::to_string(lockWaitSeconds + ledgerStatementSeconds) + "s'";
  // A lock_timeout of 0 would wait for ever: no wait is 1 ms.
  begin += "; SET LOCAL lock_timeout = '" +
           (lockWaitSeconds > 0 ? std::to_string(lockWaitSeconds) + "s'" : std::string("1ms'"));
  if (!ledgerExecute(ledger, begin.c_str())) {
    lease.outcome = ledgerFailure(ledger, "the ledger cannot be reached");
    ledgerExecute(ledger, "ROLLBACK");
    return lease;
  }
  LedgerRows rows = ledgerQuery(
      ledger, "SELECT * FROM prog9346.take_lease($1, $2, $3, $4, $5, nullif($6::bigint, 0))",
      {block, holder.station, holder.host, holder.path, std::to_string(size),
       number(replacing)});
  if (!rows.ok) {
    if (ledger.sqlState == lockNotAvailable) {
      lease.outcome = LedgerOutcome{exitUnavailable, "the block " + block +
                                                         " was held by another station for the "
                                                         "whole wait (" +
                                                         std::to_string(lockWaitSeconds) + " s)"};
    } else if (ledger.sqlState == noBlock) {
      lease.outcome = refused("the ledger has no block named " + block +
                              " (prog9346-ledger status lists them)");
    } else {
      lease.outcome = ledgerFailure(ledger, "a lease cannot be taken from the block " + block);
    }
    ledgerExecute(ledger, "ROLLBACK");
    return lease;
  }
  if (rows.rows.empty()) {
    ledgerExecute(ledger, "ROLLBACK");
    lease.code = MessageCode::nodeIdPastBlock;
    return lease;
  }
  if (!ledgerExecute(ledger, "COMMIT")) {
    // Committed or not, no file holds it: the next contact releases it if it was.
    lease.outcome = ledgerFailure(ledger, "the lease cannot be committed");
    return lease;
  }
  lease.leaseId = std::stoull(rows.rows[0][0]);
  lease.first = addressOfNumber(std::stoull(rows.rows[0][1]));
  lease.last = addressOfNumber(std::stoull(rows.rows[0][2]));
  return lease;
}

LedgerOutcome settleLeasesOfFile(LedgerConnection& ledger, const LeaseHolder& holder,
                                 uint64_t kept, unsigned& released) {
  released = 0;
  LedgerRows rows = ledgerQuery(
      ledger,
      "WITH heard AS (UPDATE prog9346.leases SET heard_at = now()"
      "               WHERE lease_id = $3::bigint AND host = $1 RETURNING lease_id),"
      "     ended AS (UPDATE prog9346.leases SET released_at = now()"
      "               WHERE host = $1 AND path = $2 AND released_at IS NULL"
      "                 AND lease_id IS DISTINCT FROM $3::bigint RETURNING lease_id) "
      "SELECT count(*) FROM ended",
      {holder.host, holder.path, number(kept)});
  if (!rows.ok) return ledgerFailure(ledger, "the station's leases cannot be settled");
  released = static_cast<unsigned>(std::stoul(rows.rows[0][0]));
  return LedgerOutcome{};
}

LedgerOutcome leaseInForce(LedgerConnection& ledger, uint64_t leaseId, const std::string& host,
                           bool& inForce) {
  LedgerRows rows = ledgerQuery(
      ledger,
      "SELECT count(*) FROM prog9346.leases WHERE lease_id = $1 AND host = $2"
      " AND released_at IS NULL",
      {number(leaseId), host});
  if (!rows.ok) return ledgerFailure(ledger, "the lease cannot be read");
  inForce = rows.rows[0][0] != "0";
  return LedgerOutcome{};
}

LedgerOutcome recordLeasedReservation(LedgerConnection& ledger, const std::string& block,
                                      const LeasedRun& run) {
  LedgerRows inserted = ledgerQuery(
      ledger,
      "WITH run AS (INSERT INTO prog9346.runs (run_id, block, station, host, reserved_at,"
      "                                        reserved_record, lease_id)"
      "             VALUES ($1, $2, $3, $4, clock_timestamp(), $5::json, $6)"
      "             ON CONFLICT (run_id) DO NOTHING RETURNING run_id) "
      "INSERT INTO prog9346.addresses (address, block, state, run_id, station, lease_id)"
      " SELECT $7, $2, 'reserved', run_id, $3, $6 FROM run",
      {run.runId, block, run.station, run.host, run.record, number(run.leaseId),
       number(addressNumber(run.nodeId))});
  if (!inserted.ok) return ledgerFailure(ledger, "the leased reservation cannot be written");
  return LedgerOutcome{};
}

LedgerOutcome releaseLedgerLeases(LedgerConnection& ledger, const std::string& station,
                                  uint64_t leaseId, unsigned& released, uint64_t& retired) {
  released = 0;
  retired = 0;
  LedgerRows rows = ledgerQuery(
      ledger,
      "WITH ended AS (UPDATE prog9346.leases SET released_at = now()"
      "               WHERE released_at IS NULL AND (station = $1 OR lease_id = $2::bigint)"
      "               RETURNING lease_id, size) "
      "SELECT count(*), coalesce(sum(greatest(e.size - (SELECT count(*) FROM"
      "  prog9346.addresses a WHERE a.lease_id = e.lease_id), 0)), 0) FROM ended e",
      {station, number(leaseId)});
  if (!rows.ok) return ledgerFailure(ledger, "the lease cannot be released");
  released = static_cast<unsigned>(std::stoul(rows.rows[0][0]));
  retired = std::stoull(rows.rows[0][1]);
  if (released == 0) {
    return refused(leaseId != 0 ? "no lease " + number(leaseId) + " is in force"
                                : "the station " + station + " holds no lease");
  }
  return LedgerOutcome{};
}

LedgerOutcome listLedgerLeases(LedgerConnection& ledger, std::vector<LeaseStatus>& leases) {
  leases.clear();
  LedgerRows rows = ledgerQuery(
      ledger,
      "SELECT l.lease_id, l.block, l.station, l.host, l.first_address, l.last_address,"
      "  l.size, (SELECT count(*) FROM prog9346.addresses a WHERE a.lease_id = l.lease_id),"
      "  to_char(l.heard_at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"') "
      "FROM prog9346.leases l WHERE l.released_at IS NULL ORDER BY l.first_address");
  if (!rows.ok) return ledgerFailure(ledger, "the leases cannot be read");
  for (const std::vector<std::string>& row : rows.rows) {
    LeaseStatus lease;
    lease.leaseId = std::stoull(row[0]);
    lease.block = row[1];
    lease.station = row[2];
    lease.host = row[3];
    lease.first = addressOfNumber(std::stoull(row[4]));
    lease.last = addressOfNumber(std::stoull(row[5]));
    uint64_t size = std::stoull(row[6]);
    lease.used = std::stoull(row[7]);
    lease.left = size > lease.used ? size - lease.used : 0;
    lease.heardAt = row[8];
    leases.push_back(lease);
  }
  return LedgerOutcome{};
}

LedgerOutcome listBlockLeaseFigures(LedgerConnection& ledger,
                                    std::vector<BlockLeaseFigures>& figures) {
  figures.clear();
  LedgerRows rows = ledgerQuery(
      ledger,
      "SELECT l.block,"
      "  sum(unused) FILTER (WHERE l.released_at IS NULL),"
      "  sum(unused) FILTER (WHERE l.released_at IS NOT NULL) "
      "FROM prog9346.leases l, LATERAL (SELECT greatest(l.size - count(*), 0) AS unused"
      "  FROM prog9346.addresses a WHERE a.lease_id = l.lease_id) u "
      "GROUP BY l.block ORDER BY l.block");
  if (!rows.ok) return ledgerFailure(ledger, "the leases cannot be read");
  for (const std::vector<std::string>& row : rows.rows) {
    BlockLeaseFigures block;
    block.block = row[0];
    block.leasedUnused = row[1].empty() ? 0 : std::stoull(row[1]);
    block.releasedUnused = row[2].empty() ? 0 : std::stoull(row[2]);
    figures.push_back(block);
  }
  return LedgerOutcome{};
}
