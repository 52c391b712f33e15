// Helpers of the configuration tests: files in a temporary directory of their own,
// an open configuration file with its reader, and the console captured into a string.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "base/console.h"
#include "posix/console_stream.h"
#include "config/config_file.h"
#include "base/messages.h"
#include "config/reader.h"

// A directory made with mkdtemp, removed with everything in it at the end.
class TempDirectory {
 public:
  TempDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "prog9346-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDirectory() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void writeWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every LF of `text` as CR LF.
inline std::string withCrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The configuration file "6B51.cfg" with the given contents, open, with a reader on it.
// The ConfigFile carries its 64 KB window, so it lives on the heap.
struct OpenConfig {
  TempDirectory directory;
  std::string path = directory.file("6B51.cfg");
  std::unique_ptr<ConfigFile> file = std::make_unique<ConfigFile>();
  ConfigReader reader;

  explicit OpenConfig(const std::string& contents) {
    writeWholeFile(path, contents);
    openConfigFile(*file, path.c_str());
    reader.file = file.get();
    reader.lineRejected = printRejectedLine;
  }
  ~OpenConfig() { closeConfigFile(*file); }

  // The file's bytes as they are on disk now (closing first makes them final).
  std::string closeAndRead() {
    closeConfigFile(*file);
    return readWholeFile(path);
  }
};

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

// The notice of rejectLine for `line`.
inline std::string rejected(int line) {
  return "\a\nUnrecognized command format at line " + std::to_string(line) +
         " !!!\n  The line has been ignored!";
}
