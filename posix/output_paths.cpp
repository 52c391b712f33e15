// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/output_paths.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

namespace {

struct NamedFile {
  const char* what;  // as the reason names it
  std::string path;
};

// The absolute path a file that does not exist yet would get: its folder resolved, its
// name as given. Empty when the folder cannot be resolved either.
std::string resolvedPath(const std::string& path) {
  std::filesystem::path given(path);
  std::filesystem::path folder = given.parent_path();
  if (folder.empty()) folder = ".";
  char* resolved = realpath(folder.c_str(), nullptr);
  if (resolved == nullptr) return "";
  std::string whole = std::string(resolved) + "/" + given.filename().string();
  std::free(resolved);
  return whole;
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat statusA, statusB;
  bool existsA = stat(a.c_str(), &statusA) == 0;
  bool existsB = stat(b.c_str(), &statusB) == 0;
  if (existsA && existsB) {
    return S_ISREG(statusA.st_mode) && statusA.st_dev == statusB.st_dev &&
           statusA.st_ino == statusB.st_ino;
  }
  if (existsA || existsB) return false;
  std::string resolvedA = resolvedPath(a);
  return !resolvedA.empty() && resolvedA == resolvedPath(b);
}

}  // namespace

bool checkOutputPaths(const SimConfig& config, const std::string& configPath, std::string& error) {
  const NamedFile outputs[] = {
      {"--eeprom", config.eepromPath},
      {"--trace", config.tracePath},
      {"--vcd", config.vcdPath},
  };
  constexpr size_t outputCount = sizeof outputs / sizeof outputs[0];
  for (size_t n = 0; n < outputCount; ++n) {
    const NamedFile& output = outputs[n];
    if (output.path.empty()) continue;
    if (sameFile(output.path, configPath)) {
      error = std::string(output.what) + " " + output.path + " is the configuration file " +
              configPath;
      return false;
    }
    for (size_t m = 0; m < n; ++m) {
      if (!outputs[m].path.empty() && sameFile(output.path, outputs[m].path)) {
        error = std::string(output.what) + " " + output.path + " is the same file as " +
                outputs[m].what + " " + outputs[m].path;
        return false;
      }
    }
  }
  return true;
}
