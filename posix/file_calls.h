// SPDX-License-Identifier: GPL-2.0-or-later
// The data calls of every file the programs write or read in place (6B51.cfg, the run
// log, the outputs, the chip file, the trace and the waveform), each as the kernel's
// call of the same name: the system layer reads, writes, syncs, cuts, renames and closes
// files through these. The programs link posix/file_calls.cpp, which calls the kernel;
// the tests link their own, which fail on demand.
#pragma once

#include <sys/types.h>

#include <cstddef>

ssize_t filePread(int handle, void* bytes, std::size_t count, off_t offset);
ssize_t filePwrite(int handle, const void* bytes, std::size_t count, off_t offset);
ssize_t fileWrite(int handle, const void* bytes, std::size_t count);
int fileFsync(int handle);
int fileFtruncate(int handle, off_t length);
// renameat2 with its flags (RENAME_NOREPLACE); renameat where the flags are 0.
int fileRenameat(int fromFolder, const char* from, int toFolder, const char* to,
                 unsigned flags);
int fileClose(int handle);
