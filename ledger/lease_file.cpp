// SPDX-License-Identifier: GPL-2.0-or-later
#include "ledger/lease_file.h"

#include <limits.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/exit_status.h"
#include "config/address_block.h"
#include "host/sha256.h"

namespace {

// Keeps a lease of station addresses in a text file: a header that binds the lease to one host,
// path and inode, then two slot lines that hold the next address to hand out. openLeaseFile comes
// first; it locks the file, reads it and fills the OpenLease the other operations work on, and an
// empty file needs writeNewLease before an address can be taken. Each address taken goes to disk
// in the slot not in force before success is reported, so an interrupted write leaves the older
// slot to read. closeLeaseFile ends the sequence.
constexpr const char* formatLine = "prog9346 lease file 1";
constexpr std::size_t checkDigits = 16;
constexpr std::size_t slotCount = 2;
// Twenty digits hold the largest 64-bit number and ten the largest 32-bit one, so a padded field
// never outgrows its width.
constexpr int sequenceDigits = 20;
constexpr int offlineDigits = 10;
// With a 17-character address the sum is 5 + 20 + 1 + 17 + 1 + 10 + 1 + 16 + 1 = 72 bytes, the
// newline included. The length must stay fixed because writeSlot overwrites one slot in place and
// finds it by multiplying.
static_assert(5 + sequenceDigits + 1 + stationAddressTextSize - 2 + 1 + offlineDigits + 1 + checkDigits + 1 ==
                  leaseSlotBytes,
              "a slot line's fields");
constexpr int maxReopens = 100;  // a file replaced this often while waiting is given up on

// The header's lines after the format line, in their order.
enum HeaderLine : std::size_t { leaseLine = 1, blockLine, hostLine, pathLine, fileLine, firstLine, lastLine,
                  checkLine, headerLineCount };
// Indexed by HeaderLine; entry 0 is empty because the format line has no key. The order must match
// the enum and headerText, or parseLeaseFile refuses what formatLeaseFile writes.
constexpr const char* headerKeys[headerLineCount] = {
    "", "lease", "block", "host", "path", "file", "first", "last", "check"};

std::string addressField(const StationAddress& address) {
  char text[stationAddressTextSize];
  formatRecordAddress(address, text, sizeof text);
  return text;
}

// The first 16 hexadecimal digits of the SHA-256, which is 64 bits of it.
std::string checkOf(const std::string& text) { return sha256Hex(text.data(), text.size()).substr(0, checkDigits); }

// The header's check goes into each slot's check, so a slot line is valid only under the header it
// was written for. A change to the header therefore means writing both slots again.
std::string slotCheck(const std::string& headerCheck, const std::string& fields) {
  return checkOf(headerCheck + " " + fields);
}

// The fields of a slot line between "slot " and its check.
std::string slotFields(uint64_t sequence, const StationAddress& next, uint32_t offline) {
  char fields[sequenceDigits + stationAddressTextSize + offlineDigits + 4];
  std::snprintf(fields, sizeof fields, "%020" PRIu64 " %s %010" PRIu32, sequence,
                addressField(next).c_str(), offline);
  return fields;
}

// The header's check must be final before this is called, as it is part of the slot's own check.
std::string slotLine(const std::string& headerCheck, uint64_t sequence,
                     const StationAddress& next, uint32_t offline) {
  std::string fields = slotFields(sequence, next, offline);
  return "slot " + fields + " " + slotCheck(headerCheck, fields) + "\n";
}

// The header's lines, the check line excluded, as formatLeaseFile writes them.
std::string headerText(const LeaseFile& lease) {
  return std::string(formatLine) + "\nlease " + std::to_string(lease.leaseId) + "\nblock " +
         lease.block + "\nhost " + lease.host + "\npath " + lease.path + "\nfile " +
         std::to_string(lease.device) + " " + std::to_string(lease.inode) + "\nfirst " +
         addressField(lease.first) + "\nlast " + addressField(lease.last) + "\n";
}

// Returns false in every case, so that a parser can give the reason and leave in one statement.
bool fail(std::string& reason, const std::string& why) {
  reason = why;
  return false;
}

// A number of decimal digits only, at most 20 and within 64 bits.
bool readNumber(const std::string& text, uint64_t& value) {
  // Leading zeros are accepted, which the padded fields of a slot line need. On failure `value`
  // may hold a partial number.
  if (text.empty() || text.size() > static_cast<std::size_t>(sequenceDigits)) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, so the sum cannot wrap. With 1844674407370955161 read so far, a
    // last digit 5 gives exactly the 64-bit maximum and passes, while a 6 lowers the bound to
    // 1844674407370955160 and is refused.
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

// A canonical "00:11:22:33:44:55", as formatLeaseFile writes it.
bool readAddress(const std::string& text, StationAddress& address) {
  // Formatting the parsed address again must give the same text, so one address has one spelling
  // and the rebuilt header hashes to the same check.
  return text.size() == stationAddressTextSize - 2 && parseStationAddress(text.c_str(), address) &&
         addressField(address) == text;
}

// A name of 1 to `limit` bytes without control characters.
bool readName(const std::string& text, std::size_t limit) {
  if (text.empty() || text.size() > limit) return false;
  for (char c : text) {
    // Through unsigned char, bytes from 0x80 up, as in UTF-8 names, count as large values and
    // pass; a signed char would make them negative and refuse them.
    unsigned byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

// A slot line read: its sequence, next address and offline runs, or false when it fails
// its form or check.
bool readSlot(const std::string& line, const std::string& headerCheck, uint64_t& sequence,
              StationAddress& next, uint32_t& offline) {
  // The offsets come to 5, 26, 44 and 55; the 16 check digits end at 71, and the newline, already
  // stripped from `line`, makes 72.
  constexpr std::size_t fieldsAt = 5;
  constexpr std::size_t addressAt = fieldsAt + sequenceDigits + 1;
  constexpr std::size_t offlineAt = addressAt + stationAddressTextSize - 2 + 1;
  constexpr std::size_t checkAt = offlineAt + offlineDigits + 1;
  // The length is tested first, since the separators are then indexed without a further bounds
  // check.
  if (line.size() + 1 != leaseSlotBytes || line.compare(0, fieldsAt, "slot ") != 0 ||
      line[addressAt - 1] != ' ' || line[offlineAt - 1] != ' ' || line[checkAt - 1] != ' ') {
    return false;
  }
  uint64_t count = 0;
  // Ten digits can spell up to 9999999999, more than 32 bits hold, so the count is read as 64 bits
  // and then bounded. The outputs may be changed even when the result is false.
  if (!readNumber(line.substr(fieldsAt, sequenceDigits), sequence) ||
      !readAddress(line.substr(addressAt, stationAddressTextSize - 2), next) ||
      !readNumber(line.substr(offlineAt, offlineDigits), count) || count > UINT32_MAX) {
    return false;
  }
  offline = static_cast<uint32_t>(count);
  // The check covers the 49 characters from the sequence to the last offline digit, the same text
  // slotFields made.
  return line.substr(checkAt) == slotCheck(headerCheck, line.substr(fieldsAt, checkAt - 1 - fieldsAt));
}

// Writes the slot that is not in force with the next sequence, `next` and `offline`, and
// puts it on disk; then it is the one in force.
LeaseFileOutcome writeSlot(OpenLease& open, const StationAddress& next, uint32_t offline) {
  LeaseFile& lease = open.lease;
  // The slot in force is never overwritten: with sequence 7 in slot 0, sequence 8 goes to slot 1.
  // If the write is cut short, slot 1 fails its check and the next reader still finds 7.
  int slot = 1 - lease.slot;
  std::string line = slotLine(lease.check, lease.sequence + 1, next, offline);
  int64_t offset = static_cast<int64_t>(lease.headerBytes + static_cast<std::size_t>(slot) * line.size());
  // The sync must succeed before the lease in memory moves on; after a failure the memory still
  // names the old slot and sequence.
  if (!systemWriteFile(open.file, offset, line.data(), line.size()) ||
      !systemSyncFile(open.file)) {
    return LeaseFileOutcome{exitIoError, "the lease file " + open.binding.path +
                                             " cannot be written: " + systemErrorText()};
  }
  lease.next = next;
  lease.offlineRuns = offline;
  lease.sequence += 1;
  lease.slot = slot;
  return LeaseFileOutcome{};
}

LeaseFileOutcome outcomeOf(int status, const std::string& reason) {
  return LeaseFileOutcome{status, reason};
}

}  // namespace

// Fills the derived fields of `lease` (check, header length, next address, sequence, slot) as well
// as returning the text, so the caller's copy agrees with the file once it is written.
std::string formatLeaseFile(LeaseFile& lease) {
  std::string header = headerText(lease);
  lease.check = checkOf(header);
  header += "check " + lease.check + "\n";
  lease.headerBytes = header.size();
  lease.next = lease.first;
  lease.sequence = 1;
  lease.slot = 0;
  lease.offlineRuns = 0;
  // Both slots are valid from the start and give the first address; sequence 1 in slot 0 wins over
  // 0 in slot 1, so the first writeSlot goes to slot 1.
  return header + slotLine(lease.check, 1, lease.first, 0) + slotLine(lease.check, 0, lease.first, 0);
}

bool parseLeaseFile(const char* bytes, std::size_t count, LeaseFile& lease, std::string& reason) {
  // The lease is filled as the lines are read, so after a refusal it may be partly set and must
  // not be used.
  lease = LeaseFile{};
  if (count > leaseFileMaxBytes) return fail(reason, "it is longer than any lease file");
  std::string text(bytes, count);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // Every line, the last included, must end in a newline; a file cut in the middle of a line is
    // refused here.
    if (end == std::string::npos) return fail(reason, "its last line is cut short");
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // Tested before the number of lines, so that a file of another kind is told by its first line.
  if (lines.empty() || lines[0] != formatLine) {
    return fail(reason, "line 1 is not \"" + std::string(formatLine) + "\"");
  }
  // Nine header lines and two slots: exactly 11.
  if (lines.size() != headerLineCount + slotCount) {
    return fail(reason, "it has " + std::to_string(lines.size()) + " lines, not " +
                            std::to_string(headerLineCount + slotCount));
  }
  std::string values[headerLineCount];
  for (std::size_t index = leaseLine; index < headerLineCount; ++index) {
    std::string key = std::string(headerKeys[index]) + " ";
    // The key is compared with its blank, so a longer word that begins with the key does not
    // match.
    if (lines[index].compare(0, key.size(), key) != 0) {
      return fail(reason, "line " + std::to_string(index + 1) + " is not its \"" +
                              headerKeys[index] + "\" line");
    }
    values[index] = lines[index].substr(key.size());
  }
  auto badLine = [&](std::size_t index, const char* what) {
    return fail(reason, "line " + std::to_string(index + 1) + " (" + headerKeys[index] +
                            ") is not " + what);
  };
  if (!readNumber(values[leaseLine], lease.leaseId) || lease.leaseId == 0) {
    return badLine(leaseLine, "a lease's number");
  }
  if (!readName(values[blockLine], leaseNameMaxBytes)) return badLine(blockLine, "a block's name");
  lease.block = values[blockLine];
  if (!readName(values[hostLine], leaseNameMaxBytes)) return badLine(hostLine, "a host's name");
  lease.host = values[hostLine];
  // readName has refused an empty value before its first character is looked at.
  if (!readName(values[pathLine], leasePathMaxBytes) || values[pathLine][0] != '/') {
    return badLine(pathLine, "an absolute path");
  }
  lease.path = values[pathLine];
  // Split at the first blank; a second one would land in the inode's text, where readNumber
  // refuses it.
  std::size_t blank = values[fileLine].find(' ');
  if (blank == std::string::npos ||
      !readNumber(values[fileLine].substr(0, blank), lease.device) ||
      !readNumber(values[fileLine].substr(blank + 1), lease.inode)) {
    return badLine(fileLine, "a device and an inode number");
  }
  if (!readAddress(values[firstLine], lease.first)) return badLine(firstLine, "an address");
  if (!readAddress(values[lastLine], lease.last)) return badLine(lastLine, "an address");
  // Both ends must share the address prefix and be in order; a block of one address, first equal
  // to last, is allowed.
  if (compareAddressPrefix(lease.first, lease.last) != 0 ||
      compareAddresses(lease.first, lease.last) > 0) {
    return fail(reason, "its first and last address are not one block's");
  }
  // The check is computed over the header rebuilt from the parsed values, not over the bytes read.
  std::string header = headerText(lease);
  lease.check = checkOf(header);
  if (values[checkLine] != lease.check) {
    return fail(reason, "its check line does not match its lease: it was changed or damaged");
  }
  lease.headerBytes = header.size() + lines[checkLine].size() + 1;
  bool found = false;
  for (std::size_t slot = 0; slot < slotCount; ++slot) {
    uint64_t sequence = 0;
    StationAddress next;
    uint32_t offline = 0;
    // A slot that fails its form or check is passed over, as an interrupted write leaves one. A
    // slot that passes but contradicts the lease refuses the whole file below.
    if (!readSlot(lines[headerLineCount + slot], lease.check, sequence, next, offline)) continue;
    // Only the lower end is tested: a next address beyond the last one is the normal state of a
    // used-up lease.
    if (compareAddressPrefix(next, lease.first) != 0 || compareAddresses(next, lease.first) < 0) {
      return fail(reason, "line " + std::to_string(headerLineCount + slot + 1) +
                              " gives an address outside the lease");
    }
    // Equal sequences with equal addresses are accepted, and the first slot stays in force.
    if (found && sequence == lease.sequence && !(next == lease.next)) {
      return fail(reason, "its two slots give different addresses under one sequence number");
    }
    // The higher sequence wins. The next address may only stay or rise with the sequence, since a
    // step back would hand out an address twice; the else branch makes the same test when the
    // older slot is read second.
    if (!found || sequence > lease.sequence) {
      if (found && compareAddresses(next, lease.next) < 0) {
        return fail(reason, "its newer slot gives a lower address than its older one");
      }
      lease.sequence = sequence;
      lease.next = next;
      lease.offlineRuns = offline;
      lease.slot = static_cast<int>(slot);
    } else if (compareAddresses(next, lease.next) > 0) {
      return fail(reason, "its newer slot gives a lower address than its older one");
    }
    found = true;
  }
  if (!found) return fail(reason, "neither of its slot lines passes its check");
  return true;
}

// All three ties must hold, because two usable copies of one lease would hand out the same
// addresses. Replacing the file under its own name is also noticed when the replacement has
// another inode.
bool leaseIsBoundTo(const LeaseFile& lease, const LeaseBinding& binding, std::string& reason) {
  if (lease.host != binding.host) {
    return fail(reason, "it was written on the host " + lease.host + ", not on this one (" +
                            binding.host + "): it is a copy");
  }
  if (lease.path != binding.path) {
    return fail(reason, "it was written as " + lease.path + ": it is a copy");
  }
  if (lease.device != binding.device || lease.inode != binding.inode) {
    return fail(reason, "it is not the file its lease was written to: it is a copy");
  }
  return true;
}

uint32_t leaseAddressesLeft(const LeaseFile& lease, bool ignore42Or57) {
  // Once the next address has passed the last one nothing is left, and the count below would have
  // no starting point.
  if (!nodeIdInBlock(lease.next, lease.last)) return 0;
  uint32_t after = addressesLeftAfter(lease.next, lease.last, ignore42Or57);
  // The count after the next address leaves that address out, so 1 is added for it, unless it
  // holds 42 or 57 and such addresses are not to be ignored.
  return after + (!ignore42Or57 && holds42Or57(lease.next) ? 0 : 1);
}

std::string absoluteLeasePath(const char* given) {
  std::filesystem::path path(given);
  if (path.is_relative()) {
    char folder[PATH_MAX];
    if (getcwd(folder, sizeof folder) != nullptr) path = std::filesystem::path(folder) / path;
  }
  // Normalised as text only: "/srv/a/../lease" becomes "/srv/lease", and symbolic links are not
  // resolved.
  return path.lexically_normal().string();
}

std::string leaseHostName() {
  // The zeroed array is one byte longer than the size passed on, so the name is terminated even if
  // gethostname cuts it without a terminator. An empty result means failure.
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) != 0) return "";
  return host;
}

// On success the file stays open and locked, and holdsLease tells a lease from an empty file. On
// every failure it is left closed.
LeaseFileOutcome openLeaseFile(OpenLease& open, const char* path, unsigned lockWaitSeconds) {
  open = OpenLease{};
  open.binding.path = absoluteLeasePath(path);
  open.binding.host = leaseHostName();
  if (open.binding.host.empty()) {
    return outcomeOf(exitNoInput, "this host's name cannot be read, to which a lease is bound");
  }
  LockWait wait;
  wait.timeoutSeconds = lockWaitSeconds;
  for (int reopens = 0;; ++reopens) {
    FileOpenResult opened = systemOpenFile(open.file, path);
    if (opened == FileOpenResult::notRegularFile) {
      return outcomeOf(exitNoInput, std::string("the lease file ") + path + " is not a regular file");
    }
    if (opened == FileOpenResult::cannotOpen) {
      // Missing: created empty, or opened when another station of the folder just
      // created it.
      bool created = false;
      if (!systemHoldOutput(path) ||
          systemOpenOutput(open.file, path, OutputMode::append, created) != OutputResult::done) {
        return outcomeOf(exitNoInput, std::string("the lease file ") + path + " cannot be opened: " +
                                          systemErrorText());
      }
      // A new file's name is an entry of its folder, so the folder is synced too; otherwise a
      // crash could lose the file with the lease later written to it.
      if (created && !systemSyncOutputFolder(path)) {
        systemCloseFile(open.file);
        return outcomeOf(exitNoInput, std::string("the lease file ") + path +
                                          " cannot be put on disk: " + systemErrorText());
      }
      open.created = created;
    }
    FileLockResult locked = systemLockFile(open.file, wait);
    if (locked == FileLockResult::timedOut) {
      systemCloseFile(open.file);
      return outcomeOf(exitUnavailable, std::string("the lease file ") + path +
                                            " is still locked by another run after " +
                                            std::to_string(lockWaitSeconds) + " s");
    }
    if (locked == FileLockResult::failed) {
      systemCloseFile(open.file);
      return outcomeOf(exitNoInput, std::string("the lease file ") + path + " cannot be locked: " +
                                        systemErrorText());
    }
    // A lease file deleted or replaced while this run waited: the lock guards nothing.
    if (systemFileIsNamed(open.file, path)) break;
    // The next round opens whatever file now bears the name and locks that one.
    systemCloseFile(open.file);
    if (reopens == maxReopens) {
      return outcomeOf(exitNoInput, std::string("the lease file ") + path + " was replaced " +
                                        std::to_string(maxReopens) +
                                        " times before this run could lock it");
    }
  }
  // Read from the open file after the lock and the name test, so the binding describes the very
  // file that is locked.
  if (!systemFileIdentity(open.file, open.binding.device, open.binding.inode)) {
    systemCloseFile(open.file);
    return outcomeOf(exitNoInput, std::string("the lease file ") + path + " cannot be told apart: " +
                                      systemErrorText());
  }
  // One byte more than the longest lease file, so that parseLeaseFile sees a longer file as too
  // long and not as a cut one.
  std::string bytes(leaseFileMaxBytes + 1, '\0');
  std::size_t length = 0;
  // A read may return less than asked for, so reading goes on until the end of the file or a full
  // buffer.
  while (length < bytes.size()) {
    long got = systemReadFile(open.file, static_cast<int64_t>(length), bytes.data() + length,
                              bytes.size() - length);
    if (got < 0) {
      systemCloseFile(open.file);
      return outcomeOf(exitNoInput, std::string("the lease file ") + path + " cannot be read: " +
                                        systemErrorText());
    }
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  // An empty file is no error: it was just created, or an earlier run ended before writing its
  // lease. holdsLease stays false.
  if (length == 0) return LeaseFileOutcome{};
  std::string reason;
  if (!parseLeaseFile(bytes.data(), length, open.lease, reason) ||
      !leaseIsBoundTo(open.lease, open.binding, reason)) {
    systemCloseFile(open.file);
    return outcomeOf(exitDataError, std::string("the lease file ") + path + " is refused: " + reason);
  }
  open.holdsLease = true;
  return LeaseFileOutcome{};
}

// Needs the binding that openLeaseFile filled in; copying it into the header is what lets
// leaseIsBoundTo accept the file later.
LeaseFileOutcome writeNewLease(OpenLease& open, uint64_t leaseId, const std::string& block,
                               const StationAddress& first, const StationAddress& last) {
  LeaseFile lease;
  lease.leaseId = leaseId;
  lease.block = block;
  lease.host = open.binding.host;
  lease.path = open.binding.path;
  lease.device = open.binding.device;
  lease.inode = open.binding.inode;
  lease.first = first;
  lease.last = last;
  std::string bytes = formatLeaseFile(lease);
  // Written in place, since a replacement file would have another inode and not carry the lock.
  // The truncation removes the tail of longer earlier contents, whose extra lines the parser would
  // refuse.
  if (!systemWriteFile(open.file, 0, bytes.data(), bytes.size()) ||
      !systemTruncateFile(open.file, static_cast<int64_t>(bytes.size())) ||
      !systemSyncFile(open.file)) {
    open.holdsLease = false;
    return outcomeOf(exitIoError, "the lease file " + open.binding.path +
                                      " cannot be written: " + systemErrorText());
  }
  open.lease = lease;
  open.holdsLease = true;
  return LeaseFileOutcome{};
}

// The caller must give a last address with the first one's prefix and not below it, as nothing is
// tested here and parseLeaseFile would refuse the file.
LeaseFileOutcome extendLease(OpenLease& open, const StationAddress& last) {
  LeaseFile lease = open.lease;
  lease.last = last;
  std::string header = headerText(lease);
  // The new last address changes the header's check, which invalidates both old slot lines, so the
  // whole file is written anew.
  lease.check = checkOf(header);
  header += "check " + lease.check + "\n";
  lease.headerBytes = header.size();
  lease.sequence = open.lease.sequence + 1;
  lease.slot = 0;
  // From sequence 7, slot 0 gets 8 and slot 1 gets 7, both with the unchanged next address and
  // offline count; slot 0 is in force.
  std::string bytes = header + slotLine(lease.check, lease.sequence, lease.next, lease.offlineRuns) +
                      slotLine(lease.check, lease.sequence - 1, lease.next, lease.offlineRuns);
  if (!systemWriteFile(open.file, 0, bytes.data(), bytes.size()) ||
      !systemTruncateFile(open.file, static_cast<int64_t>(bytes.size())) ||
      !systemSyncFile(open.file)) {
    return outcomeOf(exitIoError, "the lease file " + open.binding.path + " cannot be written: " +
                                      systemErrorText());
  }
  // Reached only after the sync, so after a failure the lease in memory is still the one before
  // the extension.
  open.lease = lease;
  return LeaseFileOutcome{};
}

// Status 0 alone does not mean an address was taken: `code` must be none as well. With another
// code `nodeId` is the address refused, the count left is 0 and the file is unchanged.
LeaseFileOutcome takeLeaseAddress(OpenLease& open, bool ignore42Or57, bool offline,
                                  StationAddress& nodeId, uint32_t& addressesLeft,
                                  MessageCode& code) {
  LeaseFile& lease = open.lease;
  code = MessageCode::none;
  addressesLeft = 0;
  // A copy, because writeSlot moves lease.next on.
  nodeId = lease.next;
  if (!nodeIdInBlock(lease.next, lease.last)) {
    code = MessageCode::nodeIdPastBlock;
  } else if (!ignore42Or57 && holds42Or57(lease.next)) {
    code = MessageCode::nodeId42Or57;
  } else if (!isCardAddress(lease.next)) {
    code = MessageCode::nodeIdNotCardAddress;
  }
  if (code != MessageCode::none) return LeaseFileOutcome{};
  StationAddress next = lease.next;
  // After the last address of the block this may lie past the end, and the next call then answers
  // nodeIdPastBlock.
  advanceStationAddress(next, ignore42Or57);
  uint32_t offlineRuns = lease.offlineRuns;
  // The count stops at its maximum instead of wrapping to 0.
  if (offline && offlineRuns < UINT32_MAX) ++offlineRuns;
  // The advance is on disk before the caller may use the address. A run that fails afterwards
  // loses that address, but no later run gets it again.
  LeaseFileOutcome written = writeSlot(open, next, offlineRuns);
  if (written.status != 0) return written;
  addressesLeft = addressesLeftAfter(nodeId, lease.last, ignore42Or57);
  return LeaseFileOutcome{};
}

LeaseFileOutcome clearOfflineRuns(OpenLease& open) {
  // With nothing to clear, neither a write nor a sync is made and the sequence stays.
  if (open.lease.offlineRuns == 0) return LeaseFileOutcome{};
  return writeSlot(open, open.lease.next, 0);
}

// Counts an offline run that takes no address; takeLeaseAddress counts its own in the same slot
// write. At the maximum the slot is still written, with the count unchanged.
LeaseFileOutcome countOfflineRun(OpenLease& open) {
  uint32_t offline = open.lease.offlineRuns;
  return writeSlot(open, open.lease.next, offline < UINT32_MAX ? offline + 1 : offline);
}

// Due once after a successful openLeaseFile, also when a later write failed, since the write
// operations leave the file open.
void closeLeaseFile(OpenLease& open) { systemCloseFile(open.file); }
