// SPDX-License-Identifier: GPL-2.0-or-later
#include "posix/lock_holder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

// Turns a file's lock into text naming the process behind it, in two passes over /proc.
// findLockHolder first matches each line of the lock table against the caller's key, which must
// have the form lockKeyOf builds. Only when a matching line gave no other process's id does it
// search the descriptors of the running processes, a much longer walk. Both passes read lines
// through lockLineHolder.
constexpr const char* locksPath = "/proc/locks";
constexpr const char* fdinfoMark = "lock:";

// A small /proc file read whole; empty when it cannot be read.
std::string readProcFile(const std::string& path) {
  std::string text;
  int handle = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle < 0) return text;
  char chunk[4096];
  // Read until nothing more comes, since a /proc file reports no size to read by.
  for (ssize_t got; (got = read(handle, chunk, sizeof chunk)) > 0;) {
    text.append(chunk, static_cast<std::size_t>(got));
  }
  close(handle);
  return text;
}

bool isNumber(const char* name) {
  if (*name == '\0') return false;
  for (; *name != '\0'; ++name) {
    if (*name < '0' || *name > '9') return false;
  }
  return true;
}

std::string describe(long pid) {
  std::string name = readProcFile("/proc/" + std::to_string(pid) + "/comm");
  while (!name.empty() && name.back() == '\n') name.pop_back();
  std::string text = "process " + std::to_string(pid);
  return name.empty() ? text : text + " (" + name + ")";
}

// The process among /proc/PID/fdinfo whose open descriptor holds a lock on `key`.
long searchDescriptors(const std::string& key, pid_t self) {
  DIR* processes = opendir("/proc");
  if (processes == nullptr) return 0;
  long found = 0;
  while (found == 0) {
    dirent* process = readdir(processes);
    if (process == nullptr) break;
    if (!isNumber(process->d_name)) continue;
    long pid = std::strtol(process->d_name, nullptr, 10);
    if (pid == self) continue;
    std::string folder = std::string("/proc/") + process->d_name + "/fdinfo";
    DIR* descriptors = opendir(folder.c_str());
    // A process that has ended since, or whose descriptors this user may not list, is passed over.
    if (descriptors == nullptr) continue;
    while (dirent* descriptor = readdir(descriptors)) {
      if (!isNumber(descriptor->d_name)) continue;
      std::istringstream lines(readProcFile(folder + "/" + descriptor->d_name));
      for (std::string line; std::getline(lines, line);) {
        // Any non-zero answer counts, -1 included: the holder is the process whose folder this is,
        // not the id in the line.
        if (line.rfind(fdinfoMark, 0) == 0 && lockLineHolder(line, key) != 0) found = pid;
      }
      if (found != 0) break;
    }
    closedir(descriptors);
  }
  closedir(processes);
  return found;
}

}  // namespace

std::string lockKeyOf(dev_t device, ino_t inode) {
  char key[64];
  // Device 254:0 with inode 1234 gives "fe:00:1234"; the text must match the kernel's exactly, as
  // keys are compared as strings.
  std::snprintf(key, sizeof key, "%02x:%02x:%llu", major(device), minor(device),
                static_cast<unsigned long long>(inode));
  return key;
}

long lockLineHolder(const std::string& line, const std::string& key) {
  // 5 is the length of fdinfoMark; the tab left after it is skipped as white space.
  std::istringstream words(line.rfind(fdinfoMark, 0) == 0 ? line.substr(5) : line);
  // "1:" "OFDLCK" "ADVISORY" "WRITE" PID KEY START END; a blocked waiter's line carries
  // "->" after its number and is not a holder.
  std::string number, kind, mode, access, pid, file;
  if (!(words >> number >> kind)) return 0;
  if (kind == "->") return 0;
  if (!(words >> mode >> access >> pid >> file) || file != key) return 0;
  long holder = std::strtol(pid.c_str(), nullptr, 10);
  // A PID field of -1 or 0 becomes -1, so that 0 keeps meaning "not this file's lock".
  return holder > 0 ? holder : -1;
}

bool findLockHolder(const std::string& key, pid_t self, std::string& holder) {
  std::istringstream lines(readProcFile(locksPath));
  bool shown = false;
  for (std::string line; std::getline(lines, line);) {
    long pid = lockLineHolder(line, key);
    if (pid > 0 && pid != self) {
      holder = describe(pid);
      return true;
    }
    // Reached with -1 or with this process's own id: the file is locked, but by whom else is still
    // open.
    if (pid != 0) shown = true;
  }
  if (!shown) return false;  // no lock on the file is known here (a network share's server)
  long pid = searchDescriptors(key, self);
  if (pid <= 0) return false;
  holder = describe(pid);
  return true;
}
