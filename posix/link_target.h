// SPDX-License-Identifier: GPL-2.0-or-later
// Where a file named by a path really is when the path's last component is a symbolic
// link: a file saved through the link is written there, so that the link stays.
#pragma once

#include <string>
#include <vector>

// Follows the links of `path`'s last component, each relative link from the folder it
// stands in, into `target` (`path` itself when it is no link, or does not exist). The
// links passed on the way go into `links`, when given. False with errno set when a link
// cannot be read or there are more than the system follows (ELOOP).
bool followLinks(const std::string& path, std::string& target,
                 std::vector<std::string>* links = nullptr);
