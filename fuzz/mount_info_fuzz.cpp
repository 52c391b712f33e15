// SPDX-License-Identifier: GPL-2.0-or-later
// The mount table reader (posix/mount_info) over two kinds of input, chosen by bit 0 of
// the first byte:
// - a table built from the bytes: mounts whose mount points, roots and sources are
//   arbitrary bytes, written as Linux writes them (fields split by one space; a space,
//   tab, line feed and backslash as \ooo), with optional fields, the file system types
//   that matter and a mix of options. The answer must be the one the mounts themselves
//   give: the mount whose point is the longest leading part of the path, the later of
//   two on the same point, and its first option that keeps the locks local, with the
//   mount point decoded to its bytes;
// - any bytes as the table, and the path before the first zero byte: the answer, when
//   there is one, names a mount point that holds the path and an option of the list.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "posix/mount_info.h"

namespace {

struct FileSystemLocks {
  const char* type;
  std::vector<const char*> localOnly;  // in the order the reader looks for them
};

const FileSystemLocks fileSystems[] = {
    {"nfs", {"nolock", "local_lock=all", "local_lock=posix"}},
    {"nfs4", {"nolock", "local_lock=all", "local_lock=posix"}},
    {"cifs", {"nobrl"}},
    {"smb3", {"nobrl"}},
    {"ext4", {}},
    {"tmpfs", {}},
    {"nfsd", {}},
};
constexpr unsigned fileSystemCount = sizeof fileSystems / sizeof fileSystems[0];

const char* const optionWords[] = {
    "rw", "ro", "relatime", "nolock", "local_lock=all", "local_lock=posix", "local_lock=none",
    "nobrl", "vers=4.2", "lock", "nolockx", "brl", "hard", "addr=10.0.0.1"};
constexpr unsigned optionWordCount = sizeof optionWords / sizeof optionWords[0];

const char* const optionalFields[] = {"shared:12", "master:3", "propagate_from:7",
                                      "unbindable"};

constexpr unsigned maxMounts = 8;
constexpr unsigned maxComponents = 4;
constexpr unsigned maxComponentLength = 6;
constexpr unsigned maxOptions = 6;

struct Mount {
  std::string point;  // its bytes, as the path names them
  std::string root;
  std::string source;
  unsigned fileSystem;
  std::vector<unsigned> ownOptions;    // indices into optionWords
  std::vector<unsigned> superOptions;
  unsigned optionalCount;
};

// The escapes Linux writes in the path fields of mountinfo.
std::string escaped(const std::string& bytes) {
  static const char octal[] = "01234567";
  std::string text;
  for (char c : bytes) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
      unsigned value = static_cast<unsigned char>(c);
      text += '\\';
      text += octal[value >> 6 & 7];
      text += octal[value >> 3 & 7];
      text += octal[value & 7];
    } else {
      text += c;
    }
  }
  return text;
}

// Up to maxComponents components of bytes other than "/" and zero, each after a "/".
std::string componentsFrom(FuzzInput& in) {
  std::string path;
  for (unsigned n = in.below(maxComponents + 1); n > 0; --n) {
    path += '/';
    unsigned length = 1 + in.below(maxComponentLength);
    for (unsigned k = 0; k < length; ++k) {
      char c = static_cast<char>(in.byte());
      path += (c == '/' || c == '\0') ? 'a' : c;
    }
  }
  return path;
}

// An absolute path as the system names it: "/" or components, no "/" at its end.
std::string pathFrom(FuzzInput& in) {
  std::string path = componentsFrom(in);
  return path.empty() ? "/" : path;
}

// `path` with more components, still without a "/" at its end.
std::string pathBelow(const std::string& path, FuzzInput& in) {
  std::string more = componentsFrom(in);
  if (more.empty()) return path;
  return path == "/" ? more : path + more;
}

std::vector<unsigned> optionsFrom(FuzzInput& in) {
  std::vector<unsigned> options;
  for (unsigned n = in.below(maxOptions + 1); n > 0; --n) options.push_back(in.below(optionWordCount));
  return options;
}

std::string optionList(const std::vector<unsigned>& options) {
  std::string list;
  for (unsigned option : options) list += (list.empty() ? "" : ",") + std::string(optionWords[option]);
  return list.empty() ? "rw" : list;
}

std::string mountInfoLine(const Mount& mount, unsigned id) {
  std::string line = std::to_string(id) + " 1 0:" + std::to_string(id) + " " +
                     escaped(mount.root) + " " + escaped(mount.point) + " " +
                     optionList(mount.ownOptions);
  for (unsigned k = 0; k < mount.optionalCount; ++k) line += std::string(" ") + optionalFields[k];
  line += std::string(" - ") + fileSystems[mount.fileSystem].type + " " +
          (mount.source.empty() ? "none" : escaped(mount.source)) + " " +
          optionList(mount.superOptions);
  return line + "\n";
}

bool pointHolds(const std::string& point, const std::string& path) {
  if (point == "/") return true;
  return path == point || path.rfind(point + "/", 0) == 0;
}

bool carries(const Mount& mount, const char* option) {
  for (const std::vector<unsigned>* list : {&mount.ownOptions, &mount.superOptions}) {
    for (unsigned index : *list) {
      if (std::string(optionWords[index]) == option) return true;
    }
  }
  return false;
}

void checkBuiltTable(FuzzInput& in) {
  std::vector<Mount> mounts;
  unsigned count = 1 + in.below(maxMounts);
  for (unsigned n = 0; n < count; ++n) {
    Mount mount;
    // Now and then the point of an earlier mount or one below it, so that mounts stack
    // and nest.
    unsigned earlier = in.below(4);
    if (earlier < 2 && !mounts.empty()) {
      mount.point = mounts[in.below(static_cast<unsigned>(mounts.size()))].point;
      if (earlier == 1) mount.point = pathBelow(mount.point, in);
    } else {
      mount.point = pathFrom(in);
    }
    mount.root = pathFrom(in);
    mount.source = in.bytes(in.below(4));
    mount.fileSystem = in.below(fileSystemCount);
    mount.ownOptions = optionsFrom(in);
    mount.superOptions = optionsFrom(in);
    mount.optionalCount = in.below(3);
    mounts.push_back(mount);
  }
  std::string path = pathBelow(mounts[in.below(count)].point, in);

  std::string table;
  for (unsigned n = 0; n < count; ++n) table += mountInfoLine(mounts[n], 20 + n);

  // The answer the mounts give.
  const Mount* holder = nullptr;
  for (const Mount& mount : mounts) {
    if (pointHolds(mount.point, path) &&
        (holder == nullptr || mount.point.size() >= holder->point.size())) {
      holder = &mount;
    }
  }
  const char* expectedOption = nullptr;
  if (holder != nullptr) {
    for (const char* option : fileSystems[holder->fileSystem].localOnly) {
      if (carries(*holder, option)) {
        expectedOption = option;
        break;
      }
    }
  }

  MountLockLimit limit;
  bool found = findLocalOnlyLocks(table, path, limit);
  if (found != (expectedOption != nullptr)) fuzzFailure("the mount's locks judged wrongly");
  if (!found) return;
  if (limit.mountPoint != holder->point) fuzzFailure("another mount point than the path's");
  if (limit.option != expectedOption) fuzzFailure("another option than the mount's first");
}

void checkAnyTable(FuzzInput& in) {
  std::string bytes = in.rest();
  std::size_t zero = bytes.find('\0');
  std::string path = zero == std::string::npos ? "/" : bytes.substr(0, zero);
  std::string table = zero == std::string::npos ? bytes : bytes.substr(zero + 1);
  MountLockLimit limit;
  if (!findLocalOnlyLocks(table, path, limit)) return;
  if (path.empty() || path[0] != '/' || !pointHolds(limit.mountPoint, path)) {
    fuzzFailure("a mount point that does not hold the path");
  }
  bool listed = false;
  for (const FileSystemLocks& fileSystem : fileSystems) {
    for (const char* option : fileSystem.localOnly) listed = listed || limit.option == option;
  }
  if (!listed) fuzzFailure("an option that is not one that keeps locks local");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzInput in{data, size};
  if (in.byte() & 1) {
    checkAnyTable(in);
  } else {
    checkBuiltTable(in);
  }
  return 0;
}
