// SPDX-License-Identifier: GPL-2.0-or-later
// Who holds a lock on a local file, as the kernel shows it: a process-associated lock
// names its process in /proc/locks; an open file description lock shows there without
// one (-1), and is found instead among the "lock:" lines of the open descriptors in
// /proc/PID/fdinfo.
#pragma once

#include <sys/types.h>

#include <string>

// The key /proc/locks gives a file by: "MAJOR:MINOR:INODE", the device's numbers in
// hexadecimal, two digits at least, the inode in decimal.
std::string lockKeyOf(dev_t device, ino_t inode);

// The process a lock line ("1: OFDLCK ADVISORY  WRITE -1 fe:00:1234 0 EOF", with or
// without fdinfo's "lock:\t" before it) names for the file `key`: its process id, -1
// when the line is the file's but names no process, 0 when it is another file's.
long lockLineHolder(const std::string& line, const std::string& key);

// The process other than `self` that holds a lock on the file `key`, as "process PID
// (NAME)"; false when the system does not tell.
bool findLockHolder(const std::string& key, pid_t self, std::string& holder);
