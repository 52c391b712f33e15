// SPDX-License-Identifier: GPL-2.0-or-later
// What every test of the project may need: a scratch folder of its own, whole files
// read and written, and the console captured into a string.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "host/console_stream.h"

namespace fs = std::filesystem;

// A scratch folder made with mkdtemp, removed with everything in it at the end.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "prog9346-test-XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    // Without a folder of its own a test has nowhere to work; it must never fall back to
    // the shared temporary folder, which the destructor would empty.
    if (made == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    path_ = fs::path(made);
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const fs::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

// The current folder is `folder` while it lives, and the one before after it.
class CurrentFolder {
 public:
  explicit CurrentFolder(const fs::path& folder) : previous_(fs::current_path()) {
    fs::current_path(folder);
  }
  ~CurrentFolder() {
    std::error_code ignored;
    fs::current_path(previous_, ignored);
  }
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;

 private:
  fs::path previous_;
};

// An exclusive lock on the whole of `file`, as another run holds it; the handle to
// close to let it go, or -1 when it cannot be taken. Close-on-exec: the runs started
// meanwhile must not keep the lock alive.
inline int holdLock(const fs::path& file) {
  int handle = open(file.c_str(), O_RDWR | O_CLOEXEC);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (handle >= 0 && fcntl(handle, F_OFD_SETLK, &lock) != 0) {
    close(handle);
    return -1;
  }
  return handle;
}

inline std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Everything printed on the console while it lives.
class ConsoleCapture {
 public:
  ConsoleCapture() {
    stream_ = open_memstream(&data_, &size_);
    setConsoleOutput(stream_);
  }
  ~ConsoleCapture() {
    setConsoleOutput(nullptr);
    std::fclose(stream_);
    std::free(data_);
  }
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  std::string text() {
    std::fflush(stream_);
    return std::string(data_, size_);
  }

 private:
  std::FILE* stream_ = nullptr;
  char* data_ = nullptr;
  std::size_t size_ = 0;
};
