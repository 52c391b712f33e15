// SPDX-License-Identifier: GPL-2.0-or-later
#include "posix/mount_info.h"

#include <sstream>
#include <vector>

namespace {

// The fields of one mountinfo line: ID, parent ID, major:minor, root, mount point,
// mount options, optional fields, "-", file system type, source, super options.
constexpr std::size_t mountPointField = 4;
constexpr std::size_t mountOptionsField = 5;
constexpr std::size_t firstOptionalField = 6;
constexpr std::size_t octalEscapeDigits = 3;

struct LockOption {
  const char* fileSystem;
  const char* option;
};

// The options that keep a share's locks on this machine, by file system type.
constexpr LockOption localOnlyOptions[] = {
    {"nfs", "nolock"},  {"nfs", "local_lock=all"},  {"nfs", "local_lock=posix"},
    {"nfs4", "nolock"}, {"nfs4", "local_lock=all"}, {"nfs4", "local_lock=posix"},
    {"cifs", "nobrl"},  {"smb3", "nobrl"},
};

// mountinfo writes a space, a tab, a line feed and a backslash in a path as a backslash
// and three octal digits (\040 for a space).
std::string decodeEscapes(const std::string& field) {
  std::string decoded;
  for (std::size_t i = 0; i < field.size(); ++i) {
    bool octal = field[i] == '\\' && i + octalEscapeDigits < field.size();
    int value = 0;
    for (std::size_t k = 1; octal && k <= octalEscapeDigits; ++k) {
      char digit = field[i + k];
      octal = digit >= '0' && digit <= '7';
      value = value * 8 + (digit - '0');
    }
    if (octal) {
      decoded += static_cast<char>(value);
      i += octalEscapeDigits;
    } else {
      decoded += field[i];
    }
  }
  return decoded;
}

// True when `mountPoint` is the path itself or a folder on the way to it.
bool holds(const std::string& mountPoint, const std::string& path) {
  if (mountPoint == "/") return !path.empty() && path[0] == '/';
  if (path.compare(0, mountPoint.size(), mountPoint) != 0) return false;
  return path.size() == mountPoint.size() || path[mountPoint.size()] == '/';
}

bool hasOption(const std::string& options, const std::string& wanted) {
  std::stringstream list(options);
  std::string option;
  while (std::getline(list, option, ',')) {
    if (option == wanted) return true;
  }
  return false;
}

struct Mount {
  std::string mountPoint;
  std::string fileSystem;
  std::string options;  // the mount's own and the super block's, comma-separated
};

// The fields are split at spaces only: the system writes a space, tab, line feed and
// backslash of a path as escapes, but a carriage return, vertical tab or form feed in
// a mount point as it stands.
bool parseLine(const std::string& line, Mount& mount) {
  std::stringstream words(line);
  std::vector<std::string> fields;
  for (std::string word; std::getline(words, word, ' ');) {
    if (!word.empty()) fields.push_back(word);
  }
  std::size_t separator = firstOptionalField;
  while (separator < fields.size() && fields[separator] != "-") ++separator;
  // After "-": the type, the source and the super options.
  if (separator + 3 >= fields.size()) return false;
  mount.mountPoint = decodeEscapes(fields[mountPointField]);
  mount.fileSystem = fields[separator + 1];
  mount.options = fields[mountOptionsField] + "," + fields[separator + 3];
  return true;
}

}  // namespace

bool findLocalOnlyLocks(const std::string& mountInfo, const std::string& resolvedPath,
                        MountLockLimit& limit) {
  std::stringstream lines(mountInfo);
  Mount holder;
  bool found = false;
  for (std::string line; std::getline(lines, line);) {
    Mount mount;
    if (!parseLine(line, mount) || !holds(mount.mountPoint, resolvedPath)) continue;
    if (found && mount.mountPoint.size() < holder.mountPoint.size()) continue;
    holder = mount;
    found = true;
  }
  if (!found) return false;
  for (const LockOption& candidate : localOnlyOptions) {
    if (holder.fileSystem == candidate.fileSystem && hasOption(holder.options, candidate.option)) {
      limit.mountPoint = holder.mountPoint;
      limit.option = candidate.option;
      return true;
    }
  }
  return false;
}
