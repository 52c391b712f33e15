// SPDX-License-Identifier: GPL-2.0-or-later
// The configuration file's data calls, each as the kernel's call of the same name:
// the system layer reads, writes, syncs and closes the file through these. The programs
// link posix/file_calls.cpp, which calls the kernel; the tests link their own, which
// fail on demand.
#pragma once

#include <sys/types.h>

#include <cstddef>

ssize_t filePread(int handle, void* bytes, std::size_t count, off_t offset);
ssize_t filePwrite(int handle, const void* bytes, std::size_t count, off_t offset);
int fileFsync(int handle);
int fileClose(int handle);
