// SPDX-License-Identifier: GPL-2.0-or-later
// 6B51.cfg opened and locked for one run: the wait for another run that holds it, with
// its progress on standard error, the file opened again when it was replaced while
// this run waited, and every refusal's reason on standard error.
#pragma once

#include "base/messages.h"
#include "config/config_file.h"

constexpr unsigned defaultLockWaitSeconds = 60;
constexpr unsigned maxLockWaitSeconds = 86400;  // a day: longer than any server's lease

// Opens `configFileName` and takes its lock, waiting up to `lockWaitSeconds` in all for
// another run to let go (0: no waiting). Once the lock is held, the open file must still
// be the one the name gives (an editor saves by renaming a new file over the old one);
// otherwise it is closed, opened and locked again within the same wait. Warns once when
// the file lies on a share whose locks hold on this machine only. MessageCode::none
// with the file open and locked (or on a system without locks), cannotOpenFile with the
// reason on standard error. With `mayReadOnly` (a run that writes nothing to the file), a
// file that cannot be opened for writing but can be read is opened to read, under a
// shared lock, and standard error says that a programming run would need write access.
// With `readOnly` (a run whose address comes from elsewhere) the file is opened to read
// only, under a shared lock.
MessageCode openLockedConfigFile(ConfigFile& file, int windowSize, unsigned lockWaitSeconds,
                                 bool mayReadOnly = false, bool readOnly = false);

// What the run says while it waits, `waitedSeconds` into a wait of `timeoutSeconds`:
// the first time one line that it waits; then, where standard error is a terminal,
// the time waited and left rewritten in place every second, and otherwise as a plain
// line every ten seconds; nothing once the whole wait has passed (the run gives up).
struct LockWaitProgress {
  bool inPlace = false;   // standard error is a terminal
  bool lineOpen = false;  // a line written in place has not been ended yet
};
void tellLockWait(LockWaitProgress& progress, unsigned waitedSeconds, unsigned timeoutSeconds);
// Ends the line written in place, if there is one, so that what follows starts afresh.
void endLockWait(LockWaitProgress& progress);
