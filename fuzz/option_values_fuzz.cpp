// SPDX-License-Identifier: GPL-2.0-or-later
// The values of --nodeid, --id and --slot, given to the command line's parser
// (host/request_parser) as arbitrary text, against readers written here from the rules
// alone:
// - --nodeid: twelve hexadecimal digits, or six pairs with one separator (":", "-" or
//   " "), the same five times;
// - --id: VID:DID, each one to four hexadecimal digits;
// - --slot: [[domain:]bus:]device.function, each field one or more hexadecimal digits
//   within its range (domain 7FFFFFFFh, bus FFh, device 1Fh, function 7).
// A value the rule takes must give the request exactly its numbers; any other is
// refused with the option's own line.
//
// The first byte picks the option (bits 0-1) and whether the value follows an "=" (bit
// 2); the value is the rest, up to a zero byte.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/request_parser.h"
#include "fuzz/fuzz_input.h"

namespace {

int hexValue(char c) {
  const char* digits = "0123456789abcdef0123456789ABCDEF";
  const char* found = c == '\0' ? nullptr : std::strchr(digits, c);
  return found == nullptr ? -1 : static_cast<int>(found - digits) % 16;
}

// One or more hexadecimal digits, their value no greater than `max`.
bool readField(const std::string& text, uint64_t max, uint64_t& value) {
  if (text.empty()) return false;
  value = 0;
  for (char c : text) {
    if (hexValue(c) < 0) return false;
    value = value * 16 + static_cast<uint64_t>(hexValue(c));
    if (value > max) return false;
  }
  return true;
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == separator) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

bool referenceNodeId(const std::string& text, uint8_t* bytes) {
  std::string digits;
  if (text.size() == 12) {
    digits = text;
  } else if (text.size() == 17) {
    char separator = text[2];
    if (separator != ':' && separator != '-' && separator != ' ') return false;
    std::vector<std::string> pairs = split(text, separator);
    if (pairs.size() != 6) return false;
    for (const std::string& pair : pairs) {
      if (pair.size() != 2) return false;
      digits += pair;
    }
  } else {
    return false;
  }
  for (int i = 0; i < 6; ++i) {
    uint64_t value = 0;
    if (!readField(digits.substr(static_cast<std::size_t>(2 * i), 2), 0xFF, value)) return false;
    bytes[i] = static_cast<uint8_t>(value);
  }
  return true;
}

bool referenceIds(const std::string& text, uint16_t& vendorId, uint16_t& deviceId) {
  std::vector<std::string> parts = split(text, ':');
  uint64_t vendor = 0;
  uint64_t device = 0;
  if (parts.size() != 2 || parts[0].size() > 4 || parts[1].size() > 4) return false;
  if (!readField(parts[0], 0xFFFF, vendor) || !readField(parts[1], 0xFFFF, device)) return false;
  vendorId = static_cast<uint16_t>(vendor);
  deviceId = static_cast<uint16_t>(device);
  return true;
}

bool referenceSlot(const std::string& text, uint64_t* fields) {
  std::vector<std::string> parts = split(text, ':');
  if (parts.size() > 3) return false;
  std::vector<std::string> last = split(parts.back(), '.');
  if (last.size() != 2) return false;
  fields[0] = 0;  // domain, bus, device, function
  fields[1] = 0;
  if (parts.size() == 3 && !readField(parts[0], 0x7FFFFFFF, fields[0])) return false;
  if (parts.size() >= 2 && !readField(parts[parts.size() - 2], 0xFF, fields[1])) return false;
  return readField(last[0], 0x1F, fields[2]) && readField(last[1], 0x7, fields[3]);
}

enum Option { nodeIdOption, idOption, slotOption };
const char* const optionNames[] = {"nodeid", "id", "slot"};
const char* const refusalStarts[] = {"invalid address '", "invalid IDs '", "invalid slot '"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzInput in{data, size};
  uint8_t choice = in.byte();
  Option option = static_cast<Option>(choice % 3);
  bool afterEquals = (choice & 4) != 0;
  std::string value = in.rest();
  value = value.substr(0, value.find('\0'));

  std::string name = std::string("--") + optionNames[option];
  std::string joined = name + "=" + value;
  std::vector<const char*> arguments;
  if (afterEquals) {
    arguments = {joined.c_str()};
  } else {
    arguments = {name.c_str(), value.c_str()};
  }
  Request request;
  char error[requestErrorSize];
  bool accepted = parseRequest("prog9346", static_cast<int>(arguments.size()), arguments.data(),
                               request, error, sizeof error);

  bool expected = false;
  switch (option) {
    case nodeIdOption: {
      uint8_t bytes[6];
      expected = referenceNodeId(value, bytes);
      if (expected && accepted) {
        if (std::memcmp(bytes, request.nodeId.bytes, sizeof bytes) != 0) fuzzFailure("--nodeid's bytes");
        if (request.nodeIdSource != NodeIdSource::given) fuzzFailure("--nodeid not taken");
      }
      break;
    }
    case idOption: {
      uint16_t vendorId = 0;
      uint16_t deviceId = 0;
      expected = referenceIds(value, vendorId, deviceId);
      if (expected && accepted && (request.vendorId != vendorId || request.deviceId != deviceId)) {
        fuzzFailure("--id's numbers");
      }
      break;
    }
    case slotOption: {
      uint64_t fields[4];
      expected = referenceSlot(value, fields);
      const PciSlot& slot = request.slot;
      if (expected && accepted &&
          (!slot.given || static_cast<uint64_t>(slot.domain) != fields[0] ||
           static_cast<uint64_t>(slot.bus) != fields[1] ||
           static_cast<uint64_t>(slot.device) != fields[2] ||
           static_cast<uint64_t>(slot.function) != fields[3])) {
        fuzzFailure("--slot's fields");
      }
      break;
    }
  }
  if (accepted != expected) fuzzFailure(expected ? "a value of the rule refused" : "a value outside the rule taken");
  if (!accepted && std::strncmp(error, refusalStarts[option], std::strlen(refusalStarts[option])) != 0) {
    fuzzFailure("refused with another line than the option's");
  }
  return 0;
}
