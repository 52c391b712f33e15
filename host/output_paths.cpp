// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/output_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "host/utility_options.h"
#include "base/system_io.h"
#include "posix/link_target.h"

namespace {

// The absolute path a file that does not exist yet would get: its links followed, its
// folder resolved, its name as given. Empty when the folder cannot be resolved either.
std::string resolvedPath(const std::string& path) {
  std::string target;
  if (!followLinks(path, target)) return "";
  std::filesystem::path given(target);
  std::filesystem::path folder = given.parent_path();
  if (folder.empty()) folder = ".";
  char* resolved = realpath(folder.c_str(), nullptr);
  if (resolved == nullptr) return "";
  std::string whole = std::string(resolved) + "/" + given.filename().string();
  std::free(resolved);
  return whole;
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat statusA, statusB;
  bool existsA = stat(a.c_str(), &statusA) == 0;
  bool existsB = stat(b.c_str(), &statusB) == 0;
  if (existsA && existsB) {
    return S_ISREG(statusA.st_mode) && statusA.st_dev == statusB.st_dev &&
           statusA.st_ino == statusB.st_ino;
  }
  if (existsA || existsB) return false;
  std::string resolvedA = resolvedPath(a);
  return !resolvedA.empty() && resolvedA == resolvedPath(b);
}

std::string folderOf(const std::string& path) {
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  return folder.empty() ? "." : folder.string();
}

// A link the kernel's protected_symlinks would not follow: in a sticky, world-writable
// folder, owned by neither this user nor the folder's owner. Into `link` when found.
bool followsForeignLink(const std::string& path, std::string& link) {
  for (const std::string& passed : linksOnPath(path)) {
    struct stat linkStatus {}, folderStatus {};
    if (lstat(passed.c_str(), &linkStatus) != 0) continue;
    if (stat(folderOf(passed).c_str(), &folderStatus) != 0) continue;
    bool shared = (folderStatus.st_mode & S_ISVTX) != 0 && (folderStatus.st_mode & S_IWOTH) != 0;
    if (shared && linkStatus.st_uid != geteuid() && linkStatus.st_uid != folderStatus.st_uid) {
      link = passed;
      return true;
    }
  }
  return false;
}

// What an existing file that is no regular file is, for the reason.
const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "of another kind";
}

}  // namespace

bool checkOutputPaths(const std::vector<OutputPath>& outputs, const std::string& configPath,
                      std::string& error) {
  for (size_t n = 0; n < outputs.size(); ++n) {
    const OutputPath& output = outputs[n];
    if (output.path.empty()) continue;
    std::string named = std::string(output.what) + " " + output.path;
    std::string link;
    if (followsForeignLink(output.path, link)) {
      error = named + " follows the link " + link +
              " of another user in a shared sticky folder";
      return false;
    }
    struct stat status {};
    if (output.regularFileOnly && stat(output.path.c_str(), &status) == 0 &&
        !S_ISREG(status.st_mode)) {
      error = named + " is " + kindOf(status.st_mode) + ", not a regular file";
      return false;
    }
    if (sameFile(output.path, configPath)) {
      error = named + " is the configuration file " + configPath;
      return false;
    }
    for (size_t m = 0; m < n; ++m) {
      if (!outputs[m].path.empty() && sameFile(output.path, outputs[m].path)) {
        error = named + " is the same file as " + outputs[m].what + " " + outputs[m].path;
        return false;
      }
    }
  }
  // Each output as it is now: what the run writes later goes there, and only while its
  // name is unchanged. An output that cannot be held fails when it is written, as it
  // would have.
  for (const OutputPath& output : outputs) {
    if (!output.path.empty()) systemHoldOutput(output.path.c_str());
  }
  return true;
}

std::vector<OutputPath> serviceOutputPaths(const Request& request) {
  // Each is saved by a rename over it, or (the run log) appended to: only a regular file
  // keeps them.
  std::vector<OutputPath> outputs;
  for (std::size_t n = 0; n < utilityOptionCount; ++n) {
    const UtilityOption& row = utilityOptions[n];
    const char* file = writtenFile(row, request);
    if (file != nullptr) outputs.push_back({row.option, file, true});
  }
  return outputs;
}
