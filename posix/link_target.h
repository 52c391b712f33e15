// SPDX-License-Identifier: GPL-2.0-or-later
// Where a file named by a path really is when the path's last component is a symbolic
// link: a file saved through the link is written there, so that the link stays. And
// every link a path leads through, for the check of the links a run may follow.
#pragma once

#include <string>
#include <vector>

// Follows the links of `path`'s last component, each relative link from the folder it
// stands in, into `target` (`path` itself when it is no link, or does not exist). False
// with errno set when a link cannot be read or there are more than the system follows
// (ELOOP).
bool followLinks(const std::string& path, std::string& target);

// Every symbolic link the system passes on its way to the file `path` names: in the
// folders on the way as well as the last component, and in the links' own targets. Each
// is named as the path it stands at, with the links before it replaced by their targets
// (so that the folder of that path holds the link). Where the path cannot be walked on
// (a part that does not exist, a link that cannot be read, a loop), the links passed up
// to there.
std::vector<std::string> linksOnPath(const std::string& path);
