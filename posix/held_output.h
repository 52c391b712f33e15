// SPDX-License-Identifier: GPL-2.0-or-later
// An output file as it was found before the run began: its links followed once, its
// folder held open, and what its name in that folder was. A write later goes into that
// folder and only while the name is unchanged, whatever was planted on the path
// meanwhile.
#pragma once

#include <sys/types.h>

#include <string>

enum class HeldKind {
  missing,      // no file by that name yet
  regularFile,  // replaced by a rename, or written in place
  otherFile,    // a device or a FIFO (the trace's /dev/null): opened by its path, and
                // written only when it is still the same one
};

struct HeldOutput {
  std::string path;    // as given
  std::string target;  // with the links of its last component followed
  int folder = -1;     // the target's folder, O_PATH (none for an otherFile)
  std::string name;    // the target's name in that folder
  HeldKind kind = HeldKind::missing;
  dev_t device = 0;  // the file's, for a regularFile or an otherFile
  ino_t inode = 0;
  int error = 0;  // not 0: the output could not be held, for this reason
  dev_t startDevice = 0;  // the working folder a relative path was held from
  ino_t startInode = 0;
};

// The hold of `path`: the one made before (from the same working folder), or one made
// now.
HeldOutput& heldOutputOf(const char* path);

// A new hold of `path` as it is now, in place of any made before.
HeldOutput& holdOutputAgain(const char* path);

// Holds `path` again, as it is now (after a save renamed a new file into place).
void rememberFile(HeldOutput& held, dev_t device, ino_t inode);

// What the held name has become when it is no longer what it was held as ("a symbolic
// link", "another file"); empty while it is unchanged. `appeared` accepts a regular
// file in place of a missing one (a log that another station created).
std::string changeOfHeld(const HeldOutput& held, bool appeared);

// The one-line reason of a write refused because the name changed.
std::string refusalOfHeld(const HeldOutput& held, const std::string& change);

// A file name of the held folder no other file has, for a temporary beside the name.
std::string temporaryNameOf(const HeldOutput& held, unsigned attempt);
