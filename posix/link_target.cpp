// SPDX-License-Identifier: GPL-2.0-or-later
#include "posix/link_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace {

constexpr int maxLinks = 40;  // as many as Linux follows in one path

std::string folderOf(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return path.substr(0, slash + 1);
}

}  // namespace

bool followLinks(const std::string& path, std::string& target, std::vector<std::string>* links) {
  target = path;
  for (int n = 0; n <= maxLinks; ++n) {
    struct stat status {};
    if (lstat(target.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return true;
    if (n == maxLinks) break;
    if (links != nullptr) links->push_back(target);
    std::string contents(PATH_MAX, '\0');
    ssize_t length = readlink(target.c_str(), contents.data(), contents.size());
    if (length < 0) return false;
    if (static_cast<std::string::size_type>(length) >= contents.size()) {
      errno = ENAMETOOLONG;
      return false;
    }
    contents.resize(static_cast<std::string::size_type>(length));
    target = !contents.empty() && contents[0] == '/' ? contents : folderOf(target) + contents;
  }
  errno = ELOOP;
  return false;
}
