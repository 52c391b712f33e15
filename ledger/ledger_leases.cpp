// SPDX-License-Identifier: GPL-2.0-or-later
#include "ledger/ledger_leases.h"

#include <string>

#include "base/exit_status.h"
#include "ledger/ledger_blocks.h"
#include "ledger/ledger_reservation.h"
#include "ledger/ledger_rules.h"

namespace {

// Lends ranges of a block's addresses to stations as leases and accounts for them in PostgreSQL.
// The schema text holds the table, its triggers and the server functions; the C++ functions below
// each send a statement over the caller's connection and turn its text rows into typed results. A
// station takes a lease, settles it at each later contact and records each leased run inside it,
// all through server functions that check who took the lease, while releasing and listing work on
// the tables directly. The range and history rules are kept by the triggers, so they bind the
// direct statements too.
constexpr const char* lockNotAvailable = "55P03";  // lock_timeout or NOWAIT
// Must stay the same code that take_lease raises for an unknown block, as the client tells that
// case apart by the SQLSTATE and not by the message.
constexpr const char* noBlock = "P0002";           // the take's own: no such block
// PostgreSQL also reports this when a function of that name exists with other argument types, so a
// changed signature leads to the same schema check as a missing function.
constexpr const char* undefinedFunction = "42883"; // a schema older than the leases

// For requests the ledger answered but cannot grant, such as an unknown block or no lease to
// release; a ledger that failed or stayed locked gets another status.
LedgerOutcome refused(const std::string& reason) { return LedgerOutcome{exitDataError, reason}; }

// Query parameters travel as texts, and the statements cast these to bigint, which is signed: a
// value above 9223372036854775807 makes the server refuse the statement.
std::string number(uint64_t value) { return std::to_string(value); }

}  // namespace

// One string of statements whose order matters: leases comes first because the lease_id columns
// refer to it, and each trigger follows its function. It builds on the tables blocks, runs and
// addresses and the function refuse, which must exist before it runs. The exclusion constraint
// covers released leases too, so no two leases ever overlap. In take_lease the block's next
// address moves before the lease is inserted or grown, because check_lease refuses a lease that
// does not end below it. For example, with a next address ending in 10 (hex), size 4 and nothing
// skipped, the lease is 10 to 13 and the next address 14.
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
    "  taken_by text NOT NULL DEFAULT session_user,"
    "  taken_at timestamptz NOT NULL DEFAULT now(),"
    "  heard_at timestamptz NOT NULL DEFAULT now(),"
    "  released_at timestamptz,"
    "  CHECK (first_address <= last_address),"
    "  CHECK (first_address >> 24 = last_address >> 24),"
    "  EXCLUDE USING gist (int8range(first_address, last_address, '[]') WITH &&));"
    "ALTER TABLE prog9346.runs ADD COLUMN lease_id bigint REFERENCES prog9346.leases;"
    "ALTER TABLE prog9346.addresses ADD COLUMN lease_id bigint REFERENCES prog9346.leases;"
    "CREATE INDEX ON prog9346.addresses (lease_id);"
    "CREATE INDEX ON prog9346.leases (host, path) WHERE released_at IS NULL;"
    // A lease lies within its block, below its block's next address (it was taken from
    // it); its block and taker never change, its range only grows at its end while it is
    // in force (a renewal that the block's next address continues), and a released lease
    // stays released.
    // The rules' triggers read the tables as their owner, whatever the role whose
    // statement fired them may read.
    "CREATE FUNCTION prog9346.check_lease() RETURNS trigger LANGUAGE plpgsql"
    " SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$"
    " BEGIN"
    "   IF TG_OP = 'UPDATE' AND (new.lease_id <> old.lease_id OR new.block <> old.block"
    "       OR new.first_address <> old.first_address OR new.last_address < old.last_address"
    "       OR new.size < old.size OR ((new.last_address <> old.last_address"
    "         OR new.size <> old.size) AND (old.released_at IS NOT NULL"
    "         OR new.released_at IS NOT NULL OR new.last_address = old.last_address"
    "         OR new.size = old.size))"
    "       OR new.taken_by <> old.taken_by OR new.host <> old.host"
    "       OR new.path <> old.path OR new.station <> old.station"
    "       OR (old.released_at IS NOT NULL AND new.released_at IS DISTINCT FROM old.released_at)) THEN"
    "     RAISE EXCEPTION 'the lease % keeps its block, first address and holder, grows only at"
    " its end while in force, and a released lease stays released', old.lease_id"
    "       USING ERRCODE = 'check_violation';"
    "   END IF;"
    "   IF NOT EXISTS (SELECT FROM prog9346.blocks b WHERE b.name = new.block"
    "       AND b.first_address <= new.first_address AND new.last_address <= b.last_address"
    "       AND new.last_address < b.next_address) THEN"
    "     RAISE EXCEPTION 'the lease % to % lies outside what its block % gave',"
    "       new.first_address, new.last_address, new.block USING ERRCODE = 'check_violation';"
    "   END IF;"
    "   RETURN new;"
    " END $$;"
    "CREATE TRIGGER rules BEFORE INSERT OR UPDATE ON prog9346.leases"
    " FOR EACH ROW EXECUTE FUNCTION prog9346.check_lease();"
    "CREATE TRIGGER kept BEFORE DELETE ON prog9346.leases"
    " FOR EACH ROW EXECUTE FUNCTION prog9346.refuse('leases are never removed');"
    "CREATE TRIGGER never_emptied BEFORE TRUNCATE ON prog9346.leases"
    " FOR EACH STATEMENT EXECUTE FUNCTION prog9346.refuse('they are never emptied');"
    // An address of a leased run lies within its lease; any other lies in no lease. A
    // run keeps its lease.
    "CREATE FUNCTION prog9346.check_leased_address() RETURNS trigger LANGUAGE plpgsql"
    " SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$"
    " BEGIN"
    "   IF TG_OP = 'UPDATE' AND new.lease_id IS DISTINCT FROM old.lease_id THEN"
    "     RAISE EXCEPTION 'the address % keeps its lease', old.address"
    "       USING ERRCODE = 'check_violation';"
    "   END IF;"
    "   IF new.lease_id IS NOT NULL THEN"
    "     IF NOT EXISTS (SELECT FROM prog9346.leases l WHERE l.lease_id = new.lease_id"
    "         AND l.block = new.block"
    "         AND new.address BETWEEN l.first_address AND l.last_address) THEN"
    "       RAISE EXCEPTION 'the address % lies outside its lease %', new.address, new.lease_id"
    "         USING ERRCODE = 'check_violation';"
    "     END IF;"
    // The range as the exclusion constraint's index holds it, so that the look-up is
    // one index probe however many leases there have been.
    "   ELSIF EXISTS (SELECT FROM prog9346.leases l"
    "       WHERE int8range(l.first_address, l.last_address, '[]') @> new.address) THEN"
    "     RAISE EXCEPTION 'the address % lies in a lease, and its run took no lease', new.address"
    "       USING ERRCODE = 'check_violation';"
    "   END IF;"
    "   RETURN new;"
    " END $$;"
    "CREATE TRIGGER within_lease BEFORE INSERT OR UPDATE ON prog9346.addresses"
    " FOR EACH ROW EXECUTE FUNCTION prog9346.check_leased_address();"
    "CREATE FUNCTION prog9346.check_run_lease() RETURNS trigger LANGUAGE plpgsql"
    " SET search_path = pg_catalog, pg_temp AS $$"
    " BEGIN"
    "   IF new.lease_id IS DISTINCT FROM old.lease_id THEN"
    "     RAISE EXCEPTION 'the run % keeps its lease', old.run_id USING ERRCODE = 'check_violation';"
    "   END IF;"
    "   RETURN new;"
    " END $$;"
    "CREATE TRIGGER keeps_lease BEFORE UPDATE ON prog9346.runs"
    " FOR EACH ROW EXECUTE FUNCTION prog9346.check_run_lease();"
    // Taking a lease, in one call and one transaction of its own: the block's row locked
    // for at most `lock_wait_ms` (0: not at all), up to `lease_size` addresses counted
    // from its next one as the advance without /I gives them, the lease inserted, the
    // block's next address moved past it, and the lease it replaces (one this role took
    // for the same host) released; or, where the block's next address is still the one
    // after the replaced lease, that lease grown by the new addresses instead, so that a
    // renewal costs no address. No row when the block has nothing left; SQLSTATE P0002
    // when there is no such block.
    "CREATE FUNCTION prog9346.take_lease(block_name text, station_name text, host_name text,"
    "    lease_path text, lease_size integer, replacing bigint, lock_wait_ms integer,"
    "    station_schema integer,"
    "    OUT taken_id bigint, OUT taken_first bigint, OUT taken_last bigint)"
    " RETURNS SETOF record"
    " LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$"
    " DECLARE v record; b record; r record; here bigint; given integer := 0;"
    " BEGIN"
    "   SELECT version, compatible_from INTO v FROM prog9346.schema_version;"
    "   IF station_schema > v.version OR station_schema < v.compatible_from THEN"
    "     RAISE EXCEPTION 'the ledger''s schema is version %, compatible from %', v.version,"
    "       v.compatible_from USING ERRCODE = 'P9346';"
    "   END IF;"
    "   IF lock_wait_ms <= 0 THEN"
    "     SELECT * INTO b FROM prog9346.blocks WHERE name = block_name FOR NO KEY UPDATE NOWAIT;"
    "   ELSE"
    "     PERFORM set_config('lock_timeout', lock_wait_ms || 'ms', true);"
    "     SELECT * INTO b FROM prog9346.blocks WHERE name = block_name FOR NO KEY UPDATE;"
    "   END IF;"
    "   IF NOT FOUND THEN"
    "     RAISE EXCEPTION 'the ledger has no block named %', block_name USING ERRCODE = 'P0002';"
    "   END IF;"
    "   here := b.next_address;"
    "   WHILE given < lease_size AND here <= b.last_address AND (here & 16777215) <> 16777215"
    "       AND here >= b.next_address LOOP"
    "     taken_last := here;"
    "     given := given + 1;"
    "     here := prog9346.advanced(here, false);"
    "   END LOOP;"
    "   IF given = 0 THEN RETURN; END IF;"
    "   taken_first := b.next_address;"
    "   UPDATE prog9346.blocks SET next_address = least(here, prog9346.block_end(b.last_address))"
    "     WHERE name = block_name;"
    "   SELECT * INTO r FROM prog9346.leases l WHERE l.lease_id = replacing"
    "     AND l.host = host_name AND l.taken_by = session_user AND l.block = block_name"
    "     AND l.released_at IS NULL FOR UPDATE;"
    "   IF FOUND AND prog9346.advanced(r.last_address, false) = b.next_address THEN"
    "     UPDATE prog9346.leases SET last_address = taken_last, size = r.size + given"
    "       WHERE lease_id = replacing;"
    "     taken_id := replacing;"
    "     taken_first := r.first_address;"
    "     RETURN NEXT;"
    "     RETURN;"
    "   END IF;"
    "   INSERT INTO prog9346.leases (block, station, host, path, first_address, last_address, size)"
    "     VALUES (block_name, station_name, host_name, lease_path, taken_first, taken_last, given)"
    "     RETURNING lease_id INTO taken_id;"
    "   UPDATE prog9346.leases SET released_at = now()"
    "     WHERE lease_id = replacing AND host = host_name AND taken_by = session_user"
    "       AND released_at IS NULL;"
    "   RETURN NEXT;"
    " END $$;"
    // At each contact of a station: its lease `kept` heard of now, and every other lease
    // this role took for the same host and lease file released (no file holds it); and
    // whether `kept` is in force for this host.
    "CREATE FUNCTION prog9346.settle_leases(host_name text, lease_path text, kept bigint,"
    "    OUT released integer, OUT kept_in_force boolean)"
    " LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$"
    " BEGIN"
    "   UPDATE prog9346.leases SET heard_at = now()"
    "     WHERE lease_id = kept AND host = host_name AND released_at IS NULL;"
    "   kept_in_force := FOUND;"
    "   UPDATE prog9346.leases SET released_at = now()"
    "     WHERE host = host_name AND path = lease_path AND taken_by = session_user"
    "       AND released_at IS NULL AND lease_id <> kept;"
    "   GET DIAGNOSTICS released = ROW_COUNT;"
    " END $$;"
    // A leased run's reservation, inserted once by its run id: the run and its address
    // within a lease this role took for the same host, released or not (a run sent up
    // late from a station's log). The same reservation again changes nothing (false);
    // another with the same run id is refused.
    "CREATE FUNCTION prog9346.record_leased(run text, block_name text, station_name text,"
    "    host_name text, run_record text, lease bigint, address bigint)"
    " RETURNS boolean"
    " LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$"
    " DECLARE r record;"
    " BEGIN"
    "   IF NOT EXISTS (SELECT FROM prog9346.leases l WHERE l.lease_id = lease"
    "       AND l.block = block_name AND l.host = host_name AND l.taken_by = session_user) THEN"
    "     RAISE EXCEPTION 'the lease % is not this station''s', lease"
    "       USING ERRCODE = 'insufficient_privilege';"
    "   END IF;"
    "   SELECT * INTO r FROM prog9346.runs WHERE run_id = run;"
    "   IF FOUND THEN"
    "     IF r.lease_id IS DISTINCT FROM lease OR NOT EXISTS (SELECT FROM prog9346.addresses a"
    "         WHERE a.run_id = run AND a.address = record_leased.address) THEN"
    "       RAISE EXCEPTION 'the run % is in the ledger with another reservation', run"
    "         USING ERRCODE = 'unique_violation';"
    "     END IF;"
    "     RETURN false;"
    "   END IF;"
    "   INSERT INTO prog9346.runs (run_id, block, station, host, reserved_at, reserved_record,"
    "       lease_id)"
    "     VALUES (run, block_name, station_name, host_name, clock_timestamp(), run_record::json,"
    "       lease);"
    "   INSERT INTO prog9346.addresses (address, block, state, run_id, station, lease_id)"
    "     VALUES (address, block_name, 'reserved', run, station_name, lease);"
    "   UPDATE prog9346.leases SET heard_at = now() WHERE lease_id = lease AND released_at IS NULL;"
    "   RETURN true;"
    " END $$;"
    "REVOKE ALL ON FUNCTION prog9346.take_lease(text, text, text, text, integer, bigint, integer,"
    "  integer) FROM PUBLIC;"
    "REVOKE ALL ON FUNCTION prog9346.settle_leases(text, text, bigint) FROM PUBLIC;"
    "REVOKE ALL ON FUNCTION prog9346.record_leased(text, text, text, text, text, bigint, bigint)"
    "  FROM PUBLIC;";

// The signatures in the comma-separated form that GRANT and REVOKE take after ON FUNCTION.
// PostgreSQL identifies a function by its input types, so the OUT parameters are left out. The
// list must change together with the CREATE FUNCTION and REVOKE statements above, which take these
// functions away from PUBLIC: a role needs its own grant to call them.
const char* const leaseStationFunctions =
    "prog9346.take_lease(text, text, text, text, integer, bigint, integer, integer), "
    "prog9346.settle_leases(text, text, bigint), "
    "prog9346.record_leased(text, text, text, text, text, bigint, bigint)";

// Ends in one of three ways, which the caller must test in this order: a nonzero outcome status
// when the call failed, a `code` when the block has nothing left, or else the lease's id and
// range. A `replacing` of 0 replaces nothing, since the identity column numbers leases from 1. A
// lease given up for a new one is released in the same transaction that inserts the new one, so a
// failure leaves the old one in force.
LedgerLease takeLedgerLease(LedgerConnection& ledger, const std::string& block,
                            const LeaseHolder& holder, unsigned size, unsigned lockWaitSeconds,
                            uint64_t replacing) {
  LedgerLease lease;
  // The server may rightly spend the whole lock wait before it answers. A client bound no longer
  // than that would cancel the statement first, and the failure would arrive without the SQLSTATE
  // that says the block was held.
  ledger.boundSeconds = lockWaitSeconds + ledgerCallSeconds;
  LedgerRows rows;
  // A serialization failure or deadlock has rolled the whole call back, so no lease was taken and
  // sending it again cannot take two. With ledgerRetries at 5 the statement goes out at most six
  // times: once, then five retries. A lost connection is not retried here, because its call may
  // have been committed.
  for (int retries = 0;; ++retries) {
    // The lock wait is passed in milliseconds: 5 seconds becomes "5000", and 0 makes take_lease
    // use NOWAIT. The server reads it as a 32-bit integer, so the wait may be at most 2147483
    // seconds. The schema version goes along so that the server can refuse a client it does not
    // match before it touches the block.
    rows = ledgerQuery(
        ledger,
        "SELECT * FROM prog9346.take_lease($1, $2, $3, $4, $5::integer, $6::bigint, $7::integer,"
        " $8::integer)",
        {block, holder.station, holder.host, holder.path, std::to_string(size), number(replacing),
         std::to_string(lockWaitSeconds * 1000), std::to_string(ledgerSchemaVersion)});
    if (rows.ok || !ledgerFailureRetryable(ledger) || retries >= ledgerRetries) break;
  }
  // Set back before the result is examined, so that both the failure and the success path leave
  // the connection with the ordinary bound; checkLedgerSchema below already runs under it.
  ledger.boundSeconds = ledgerStatementSeconds;
  if (!rows.ok) {
    // The block exists but its row stayed locked, so the status is the one for an unavailable
    // ledger and not for a wrong request: the same call can succeed later.
    if (ledger.sqlState == lockNotAvailable) {
      lease.outcome = LedgerOutcome{exitUnavailable, "the block " + block +
                                                         " was held by another station for the "
                                                         "whole wait (" +
                                                         std::to_string(lockWaitSeconds) + " s)"};
    } else if (ledger.sqlState == noBlock) {
      lease.outcome = refused("the ledger has no block named " + block +
                              " (prog9346-ledger status lists them)");
    } else if (ledger.sqlState == ledgerIncompatibleState || ledger.sqlState == undefinedFunction) {
      // Either the server refused the client's schema version or it has no such function. The
      // schema check is asked first because it can name the cause better than the bare SQLSTATE.
      lease.outcome = checkLedgerSchema(ledger);
      // The schema check may find nothing wrong, yet the lease was still not taken. Returning its
      // status 0 would look like success, so the general failure takes its place.
      if (lease.outcome.status == 0) {
        lease.outcome = ledgerFailure(ledger, "a lease cannot be taken from the block " + block);
      }
    } else {
      // Taken or not when the answer was lost, no file holds it: the next contact
      // releases it if it was.
      lease.outcome = ledgerFailure(ledger, "a lease cannot be taken from the block " + block);
    }
    return lease;
  }
  // take_lease returns a set, and for a used-up block it returns no row instead of raising an
  // error. The statement therefore succeeded, the outcome keeps its status 0 and `code` alone
  // tells the caller.
  if (rows.rows.empty()) {
    lease.code = MessageCode::nodeIdPastBlock;
    return lease;
  }
  // The columns come in the order of the function's OUT parameters: id, first, last. For a lease
  // that was grown, the id is the replaced one's and the range is the whole of it. If lease 7 held
  // addresses ending in 10 to 1F (hex) and 16 more follow with none skipped, the row is 7, 10, 2F,
  // so the range includes addresses already used.
  lease.leaseId = std::stoull(rows.rows[0][0]);
  lease.first = stationAddressOfValue(std::stoull(rows.rows[0][1]));
  lease.last = stationAddressOfValue(std::stoull(rows.rows[0][2]));
  return lease;
}

// Brings the ledger in line with the lease file: the lease the file holds is marked as heard of,
// and the others of that host and path are released. With `kept` 0 no lease matches as kept, so
// every lease this role has in force for the file is released. Released leases never come back
// into force, so `kept` must be read from the file before the call.
LedgerOutcome settleLeasesOfFile(LedgerConnection& ledger, const LeaseHolder& holder,
                                 uint64_t kept, unsigned& released, bool* keptInForce) {
  // Zeroed first so that a failed call reports no releases. `keptInForce` is left as it was on
  // failure, so its value counts only after status 0.
  released = 0;
  LedgerRows rows = ledgerQuery(
      ledger, "SELECT released, kept_in_force FROM prog9346.settle_leases($1, $2, $3::bigint)",
      {holder.host, holder.path, number(kept)});
  if (!rows.ok) return ledgerFailure(ledger, "the station's leases cannot be settled");
  released = static_cast<unsigned>(std::stoul(rows.rows[0][0]));
  // PostgreSQL writes a boolean as the text "t" or "f". False means that the lease was already
  // released, belongs to another host or does not exist.
  if (keptInForce != nullptr) *keptInForce = rows.rows[0][1] == "t";
  return LedgerOutcome{};
}

// May be repeated with the same run after a lost answer: the server finds the run id with the same
// lease and address, changes nothing and answers false, which still counts as success here. The
// same run id with another lease or address fails, as does a lease that another host or role took.
LedgerOutcome recordLeasedReservation(LedgerConnection& ledger, const std::string& block,
                                      const LeasedRun& run, bool* newRow) {
  for (int retries = 0;; ++retries) {
    // The address goes as its number, the form in which the lease's ends are stored, because the
    // trigger on addresses compares it with them. An address outside the lease makes the whole
    // call fail, so its run row is not kept either.
    LedgerRows inserted = ledgerQuery(
        ledger, "SELECT prog9346.record_leased($1, $2, $3, $4, $5, $6::bigint, $7::bigint)",
        {run.runId, block, run.station, run.host, run.record, number(run.leaseId),
         number(stationAddressValue(run.nodeId))});
    if (inserted.ok) {
      // Tells a first recording from a repeated one, and is written on success alone.
      if (newRow != nullptr) *newRow = inserted.rows[0][0] == "t";
      return LedgerOutcome{};
    }
    // The server's refusals are not retryable and end the loop at once. Every pass either returns
    // or sends the same reservation again, so the loop needs no exit below it.
    if (!ledgerFailureRetryable(ledger) || retries >= ledgerRetries) {
      return ledgerFailure(ledger, "the leased reservation cannot be written");
    }
  }
}

// Ends leases by station or by id; the two conditions are joined by OR, so a call that matches
// both ways releases both sets. Unlike the station's own functions it does not ask who took the
// lease, and it updates the table directly, so the connected role itself needs the right to do so.
LedgerOutcome releaseLedgerLeases(LedgerConnection& ledger, const std::string& station,
                                  uint64_t leaseId, unsigned& released, uint64_t& retired) {
  released = 0;
  retired = 0;
  // Releasing and counting are one statement, so the figures describe exactly the leases it ended.
  // Leases of 16 addresses with 5 recorded and of 8 with 8 recorded give released 2 and retired
  // 11. A run recorded late in a released lease still uses one of its addresses, so `retired` is
  // the figure at this moment. The coalesce matters when nothing matched: the sum would be NULL,
  // arrive as an empty text and make std::stoull throw.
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
  // An update that matches no row is no error to the server, so a wrong station name or an already
  // released lease has to be recognized by the count. The message names the lease when an id was
  // given, and the station otherwise.
  if (released == 0) {
    return refused(leaseId != 0 ? "no lease " + number(leaseId) + " is in force"
                                : "the station " + station + " holds no lease");
  }
  return LedgerOutcome{};
}

// Shows the leases in force, in address order. The list is emptied first, so after a failure it
// holds nothing from an earlier call.
LedgerOutcome listLedgerLeases(LedgerConnection& ledger, std::vector<LeaseStatus>& leases) {
  leases.clear();
  // The loop below reads the columns by position, so their order and the indexes must change
  // together. The time is converted to UTC before it is formatted, because the Z in the pattern is
  // a fixed letter and would otherwise mislabel the session's local time.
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
    lease.first = stationAddressOfValue(std::stoull(row[4]));
    lease.last = stationAddressOfValue(std::stoull(row[5]));
    uint64_t size = std::stoull(row[6]);
    lease.used = std::stoull(row[7]);
    // Both numbers are unsigned, so a plain subtraction with more used than given, say 3 - 4,
    // would wrap to a huge count. The address trigger checks the range and not the size, and a
    // range spans more than `size` wherever the advance skipped addresses. Normally, 32 given and
    // 5 used leave 27.
    lease.left = size > lease.used ? size - lease.used : 0;
    lease.heardAt = row[8];
    leases.push_back(lease);
  }
  return LedgerOutcome{};
}

// Sums per block what its leases hold but no run has recorded, split into leases in force and
// released ones. A block that never had a lease has no entry, so callers must take a missing block
// as zero for both.
LedgerOutcome listBlockLeaseFigures(LedgerConnection& ledger,
                                    std::vector<BlockLeaseFigures>& figures) {
  figures.clear();
  // The inner count has no GROUP BY, so it yields one row even for a lease without addresses,
  // which then counts with its full size. A lease in force with 5 of 16 used and a released one
  // with 6 of 8 used give their block 11 and 2.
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
    // When a block has no lease of one kind, the filtered sum is NULL and arrives as an empty
    // text. That means zero here, and std::stoull would throw on it.
    block.leasedUnused = row[1].empty() ? 0 : std::stoull(row[1]);
    block.releasedUnused = row[2].empty() ? 0 : std::stoull(row[2]);
    figures.push_back(block);
  }
  return LedgerOutcome{};
}
