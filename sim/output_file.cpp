#include "sim/output_file.h"

#include <cerrno>
#include <cstring>

namespace {
void describe(const std::string& path, int code, std::string& error) {
  error = path + ": " + (code != 0 ? std::strerror(code) : "write failed");
}
}  // namespace

bool flushOutputFile(FILE* file, const std::string& path, std::string& error) {
  errno = 0;
  if (std::fflush(file) == 0 && std::ferror(file) == 0) return true;
  describe(path, errno, error);
  return false;
}

bool closeOutputFile(FILE* file, const std::string& path, std::string& error) {
  bool written = flushOutputFile(file, path, error);
  errno = 0;
  if (std::fclose(file) != 0 && written) {
    describe(path, errno, error);
    written = false;
  }
  return written;
}
