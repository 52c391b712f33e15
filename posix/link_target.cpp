// SPDX-License-Identifier: GPL-2.0-or-later
#include "posix/link_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>

namespace {

constexpr int maxLinks = 40;  // as many as Linux follows in one path

std::string folderOf(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return path.substr(0, slash + 1);
}

// What the link at `path` holds. False with errno set when it cannot be read.
bool readLink(const std::string& path, std::string& contents) {
  contents.assign(PATH_MAX, '\0');
  ssize_t length = readlink(path.c_str(), contents.data(), contents.size());
  if (length < 0) return false;
  if (static_cast<std::string::size_type>(length) >= contents.size()) {
    errno = ENAMETOOLONG;
    return false;
  }
  contents.resize(static_cast<std::string::size_type>(length));
  return true;
}

// The components of `path` between its slashes, empty ones left out.
std::deque<std::string> componentsOf(const std::string& path) {
  std::deque<std::string> parts;
  std::string::size_type start = 0;
  while (start <= path.size()) {
    std::string::size_type slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

}  // namespace

bool followLinks(const std::string& path, std::string& target) {
  target = path;
  for (int n = 0; n <= maxLinks; ++n) {
    struct stat status {};
    if (lstat(target.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return true;
    if (n == maxLinks) break;
    std::string contents;
    if (!readLink(target, contents)) return false;
    target = !contents.empty() && contents[0] == '/' ? contents : folderOf(target) + contents;
  }
  errno = ELOOP;
  return false;
}

std::vector<std::string> linksOnPath(const std::string& path) {
  std::vector<std::string> links;
  std::deque<std::string> rest = componentsOf(path);
  // The part walked so far, free of links: each link met is replaced by its target.
  std::string walked = !path.empty() && path[0] == '/' ? "/" : "";
  while (!rest.empty() && links.size() <= static_cast<std::size_t>(maxLinks)) {
    std::string part = rest.front();
    rest.pop_front();
    if (part == ".") continue;
    std::string next = walked;
    if (!next.empty() && next.back() != '/') next += '/';
    next += part;
    struct stat status {};
    if (lstat(next.c_str(), &status) != 0) break;  // not there (yet): nothing to follow
    if (!S_ISLNK(status.st_mode)) {
      walked = next;
      continue;
    }
    links.push_back(next);
    std::string contents;
    if (!readLink(next, contents)) break;
    std::deque<std::string> target = componentsOf(contents);
    rest.insert(rest.begin(), target.begin(), target.end());
    if (!contents.empty() && contents[0] == '/') walked.assign(1, '/');
  }
  return links;
}
