// SPDX-License-Identifier: GPL-2.0-or-later
#include "fuzz/config_stream.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Created on the first call and kept open, so the bytes outlast each duplicate handle that is
// closed.
int memoryFile() {
  static int fd = -1;
  if (fd < 0) {
    fd = memfd_create("config", 0);
    if (fd < 0) std::abort();
  }
  return fd;
}

}  // namespace

void loadConfigStream(ConfigFile& file, const uint8_t* data, std::size_t size) {
  int fd = memoryFile();
  // Emptied first, or a shorter input would keep the tail of a longer one.
  if (ftruncate(fd, 0) != 0) std::abort();
  if (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  // Duplicates share one file offset, which earlier reads may have moved and pwrite leaves alone.
  if (lseek(fd, 0, SEEK_SET) != 0) std::abort();
  int handle = dup(fd);
  if (handle < 0) std::abort();
  attachConfigFile(file, SystemFile{handle});
}

std::vector<uint8_t> unloadConfigStream(ConfigFile& file) {
  // Closed before the bytes are read back, so that pending overwrites are among them.
  if (!closeConfigFile(file)) std::abort();
  int fd = memoryFile();
  struct stat status {};
  if (fstat(fd, &status) != 0) std::abort();
  std::vector<uint8_t> bytes(static_cast<std::size_t>(status.st_size));
  if (!bytes.empty() &&
      pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    std::abort();
  }
  return bytes;
}
