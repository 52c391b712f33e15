// SPDX-License-Identifier: GPL-2.0-or-later
// The mount table of Linux (/proc/self/mountinfo), read for one question: does the
// mount that holds a file keep its locks on this machine only? An NFS share mounted
// with nolock, local_lock=all or local_lock=posix, and a CIFS/SMB share mounted with
// nobrl, lock between the processes of one machine, never against another machine's.
#pragma once

#include <string>

struct MountLockLimit {
  std::string mountPoint;  // as the system names it, escapes decoded
  std::string option;      // the mount option that keeps the locks local
};

// Finds the mount of `resolvedPath` (an absolute path without symbolic links) in the
// text of a mountinfo file: the mount whose mount point is the longest leading part of
// the path, the later of two on the same point (the one mounted over the other). True,
// with `limit` filled in, when that mount keeps its locks on this machine only.
bool findLocalOnlyLocks(const std::string& mountInfo, const std::string& resolvedPath,
                        MountLockLimit& limit);
