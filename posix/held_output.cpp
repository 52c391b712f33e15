// SPDX-License-Identifier: GPL-2.0-or-later
#include "posix/held_output.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <deque>

#include "posix/link_target.h"

namespace {

// Every output held in this process; a deque keeps each hold where it is as others join.
std::deque<HeldOutput> holds;

// Fills everything but the path and the start folder. A failure is left in `held.error` and the
// hold is still kept, so a caller has to look there before it writes.
void hold(HeldOutput& held) {
  // A device or FIFO (/dev/null, /dev/stderr) is opened by its path as it is; only the
  // same one is written to.
  struct stat status {};
  // stat follows links, so a link to /dev/null counts as the device itself. Such a hold returns
  // early with no folder handle and no name.
  if (stat(held.path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) &&
      !S_ISDIR(status.st_mode)) {
    held.kind = HeldKind::otherFile;
    held.device = status.st_dev;
    held.inode = status.st_ino;
    held.target = held.path;
    return;
  }
  if (!followLinks(held.path, held.target)) {
    held.error = errno;
    return;
  }
  std::string::size_type slash = held.target.rfind('/');
  // "out/run.log" gives the folder "out/" and the name "run.log"; a bare "run.log" gives ".";
  // "/run.log" keeps its slash, so that the folder is "/" and not empty.
  std::string folder = slash == std::string::npos ? "." : held.target.substr(0, slash + 1);
  held.name = slash == std::string::npos ? held.target : held.target.substr(slash + 1);
  if (held.name.empty() || held.name == "." || held.name == "..") {
    held.error = EISDIR;
    return;
  }
  // An O_PATH handle needs no read permission on the folder and stays with that folder even if its
  // path is later renamed or replaced.
  held.folder = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (held.folder < 0) {
    held.error = errno;
    return;
  }
  if (fstatat(held.folder, held.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    // ENOENT is no error: the kind stays `missing`, and the file may be created later.
    if (errno != ENOENT) held.error = errno;
    return;
  }
  held.kind = S_ISREG(status.st_mode) ? HeldKind::regularFile : HeldKind::otherFile;
  held.device = status.st_dev;
  held.inode = status.st_ino;
}

const char* kindOf(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISREG(mode)) return "a file";
  return "a device or FIFO";
}

// The working folder a relative path starts from: a path names the same output only
// from the same folder.
bool sameStart(const HeldOutput& held) {
  if (!held.path.empty() && held.path[0] == '/') return true;
  struct stat here {};
  return stat(".", &here) == 0 && here.st_dev == held.startDevice &&
         here.st_ino == held.startInode;
}

HeldOutput& newHold(const char* path) {
  // Growing a deque at its end leaves references to its elements valid, so holds handed out
  // earlier can still be used.
  holds.push_back(HeldOutput{});
  HeldOutput& held = holds.back();
  held.path = path;
  struct stat here {};
  if (stat(".", &here) == 0) {
    held.startDevice = here.st_dev;
    held.startInode = here.st_ino;
  }
  hold(held);
  return held;
}

}  // namespace

HeldOutput& heldOutputOf(const char* path) {
  for (HeldOutput& held : holds) {
    if (held.path == path && sameStart(held)) return held;
  }
  return newHold(path);
}

HeldOutput& holdOutputAgain(const char* path) {
  for (HeldOutput& held : holds) {
    if (held.path == path && held.folder >= 0) {
      close(held.folder);
      held.folder = -1;
    }
    // The entry stays in the deque with an empty path, as others may still refer to it; erasing it
    // could invalidate their references.
    if (held.path == path) held.path.clear();  // no longer found by its path
  }
  return newHold(path);
}

// Only the kind and identity change; folder, name and target stay, so changeOfHeld then measures
// against the new file.
void rememberFile(HeldOutput& held, dev_t device, ino_t inode) {
  held.kind = HeldKind::regularFile;
  held.device = device;
  held.inode = inode;
}

std::string changeOfHeld(const HeldOutput& held, bool appeared) {
  // Where links were followed, they are followed again, and any other target is a change. A path
  // that was no link needs no such step: a link put there since is caught by the S_ISLNK test
  // below.
  if (held.target != held.path) {
    std::string now;
    if (!followLinks(held.path, now) || now != held.target) return "a link that leads elsewhere";
  }
  struct stat status {};
  if (fstatat(held.folder, held.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return "beyond reach";
    return held.kind == HeldKind::missing ? "" : "gone";
  }
  if (held.kind == HeldKind::missing) {
    if (appeared && S_ISREG(status.st_mode)) return "";
    return std::string(kindOf(status.st_mode)) + " that appeared meanwhile";
  }
  if (S_ISLNK(status.st_mode)) return "a symbolic link";
  // Device and inode together identify a file: one rewritten in place passes, while a new one
  // renamed over the name does not.
  if (status.st_dev != held.device || status.st_ino != held.inode) {
    return std::string("another ") + (S_ISREG(status.st_mode) ? "file" : kindOf(status.st_mode));
  }
  return "";
}

std::string refusalOfHeld(const HeldOutput& held, const std::string& change) {
  return held.path + " changed while the run went on (it is now " + change +
         ") and is left as it is";
}

std::string temporaryNameOf(const HeldOutput& held, unsigned attempt) {
  unsigned value = 0;
  // With GRND_NONBLOCK the call fails instead of waiting when the random pool is not ready. The
  // fallback mixes in the process id, and adding `attempt` gives successive tries different names.
  if (getrandom(&value, sizeof value, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof value)) {
    value = static_cast<unsigned>(getpid()) * 2654435761u + attempt;
  }
  char suffix[16];
  // Only the low 24 bits are kept: 0x12ABCDEF gives ".abcdef". Whether that name is free is not
  // looked up here.
  std::snprintf(suffix, sizeof suffix, ".%06x", value & 0xFFFFFF);
  return held.name + suffix;
}
