// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/config_lock.h"

#include "base/console.h"
#include "base/format.h"
#include "base/system_io.h"

namespace {

constexpr unsigned plainProgressSeconds = 10;  // between two plain progress lines
constexpr int maxReopens = 100;  // a file replaced this often while waiting is given up on
constexpr int pathTextSize = 256;
constexpr int lockHolderTextSize = 128;  // "process 1234 (prog9346-sim)"

void tellWaiting(unsigned waitedSeconds, unsigned timeoutSeconds, void* context) {
  // Turns the untyped callback of the lock wait into a call of tellLockWait; `context` must be the
  // LockWaitProgress that openLockedConfigFile put into `wait`.
  tellLockWait(*static_cast<LockWaitProgress*>(context), waitedSeconds, timeoutSeconds);
}

MessageCode refuseUnopened() {
  const char* reason = systemErrorText();
  char otherCase[pathTextSize];
  if (systemFindOtherCase(configFileName, otherCase, sizeof otherCase)) {
    programDiagnostic("%s cannot be opened: %s; this folder holds %s, whose name "
                     "differs in letter case\n", configFileName, reason, otherCase);
  } else {
    programDiagnostic("%s cannot be opened: %s\n", configFileName, reason);
  }
  return MessageCode::cannotOpenFile;
}

// The share's locks hold between the processes of this machine only: the run goes on
// (one station alone is safe), but the operator learns why two stations are not.
void warnAboutLocalOnlyLocks() {
  char mountPoint[pathTextSize];
  char option[pathTextSize];
  if (!systemFindLocalOnlyLocks(configFileName, mountPoint, sizeof mountPoint, option,
                                sizeof option)) {
    return;
  }
  programDiagnostic("warning: %s is on %s, mounted with %s: its lock holds on this "
                   "machine only, and two stations on this share can give one address to two "
                   "cards\n", configFileName, mountPoint, option);
}

// The holder of the lock a wait gave up on, where the system tells it.
void sayLockHolder(ConfigFile& file) {
  char holder[lockHolderTextSize];
  if (systemFindLockHolder(file.system, holder, sizeof holder)) {
    programDiagnostic("%s is held by %s\n", configFileName, holder);
  }
}

}  // namespace

void tellLockWait(LockWaitProgress& progress, unsigned waitedSeconds, unsigned timeoutSeconds) {
  unsigned left = waitedSeconds < timeoutSeconds ? timeoutSeconds - waitedSeconds : 0;
  if (waitedSeconds == 0) {
    programDiagnostic("%s is in use by another run; waiting for it\n", configFileName);
  } else if (left == 0) {
    // The wait is over: the line that gives up follows at once.
  } else if (progress.inPlace) {
    progressPrintf("\r%s: waited %u s for %s, giving up in %u s ", programName(), waitedSeconds,
                   configFileName, left);
    progress.lineOpen = true;
  } else if (waitedSeconds % plainProgressSeconds == 0) {
    progressPrintf("%s: waited %u s for %s, giving up in %u s\n", programName(), waitedSeconds,
                   configFileName, left);
  }
}

void endLockWait(LockWaitProgress& progress) {
  // Does nothing when no line is open, so it can be called on every path, whether or not the run
  // had to wait.
  if (progress.lineOpen) progressPrintf("\n");
  progress.lineOpen = false;
}

MessageCode openLockedConfigFile(ConfigFile& file, int windowSize, unsigned lockWaitSeconds,
                                 bool mayReadOnly, bool readOnly) {
  LockWaitProgress progress;
  progress.inPlace = systemDiagnosticIsTerminal();
  LockWait wait;
  wait.timeoutSeconds = lockWaitSeconds;
  wait.waiting = tellWaiting;
  wait.context = &progress;
  wait.shared = readOnly;
  for (int reopens = 0;; ++reopens) {
    FileOpenResult opened = openConfigFile(file, configFileName, windowSize, wait.shared);
    if (opened == FileOpenResult::cannotOpen && mayReadOnly && !wait.shared) {
      char reason[pathTextSize];
      formatText(reason, sizeof reason, "%s", systemErrorText());
      if (openConfigFile(file, configFileName, windowSize, true) == FileOpenResult::opened) {
        programDiagnostic("%s cannot be opened for writing (%s): it is read under a "
                         "shared lock; a programming run needs write access to it\n",
                         configFileName, reason);
        wait.shared = true;
        opened = FileOpenResult::opened;
      }
    }
    if (opened == FileOpenResult::cannotOpen) {
      endLockWait(progress);
      return refuseUnopened();
    }
    if (opened == FileOpenResult::notRegularFile) {
      endLockWait(progress);
      programDiagnostic("%s is not a regular file\n", configFileName);
      return MessageCode::cannotOpenFile;
    }
    FileLockResult locked = systemLockFile(file.system, wait);
    endLockWait(progress);
    switch (locked) {
      case FileLockResult::locked:
        // The lock of a file that has been replaced guards nothing: the next run
        // would read the new file, with the address this one is about to take.
        if (!systemFileIsNamed(file.system, configFileName)) {
          closeConfigFile(file);
          if (reopens == maxReopens) {
            programDiagnostic("%s was replaced %d times before this run could lock it\n",
                             configFileName, maxReopens);
            return MessageCode::cannotOpenFile;
          }
          programDiagnostic("%s was replaced before this run could lock it; opening "
                           "it again\n", configFileName);
          continue;
        }
        [[fallthrough]];
      case FileLockResult::unsupported:
        warnAboutLocalOnlyLocks();
        return MessageCode::none;
      case FileLockResult::timedOut:
        if (lockWaitSeconds == 0) {
          programDiagnostic("%s is locked by another run\n", configFileName);
        } else {
          programDiagnostic("%s is still locked by another run after %u s\n",
                           configFileName, lockWaitSeconds);
        }
        sayLockHolder(file);
        return MessageCode::cannotOpenFile;
      case FileLockResult::failed:
        break;
    }
    programDiagnostic("%s cannot be locked: %s\n", configFileName, systemErrorText());
    return MessageCode::cannotOpenFile;
  }
}
