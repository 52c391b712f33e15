// SPDX-License-Identifier: GPL-2.0-or-later
// The files a run writes besides 6B51.cfg (the simulator's chip file, trace and
// waveform, the service files of --read and --backup) must not be the configuration or
// one another, nor a file an attacker's link points at: opened for writing, one would
// destroy the other. Checked before anything runs; each output is then held
// (systemHoldOutput), so that it is written only while its name stays as checked.
#pragma once

#include <string>
#include <vector>

#include "app/request.h"

struct OutputPath {
  const char* what;  // as the reason names it: "--trace"
  std::string path;  // empty: not given
  // Saved by renaming a new file over it: where it exists, it must be a regular file
  // (a device, a FIFO, a socket or a folder would be replaced, or the save would fail
  // after the card was read).
  bool regularFileOnly = false;
};

// False with a one-line reason in `error` when one of `outputs`:
// - leads through a symbolic link (its last component, a folder on the way, or a link
//   within a link's target) standing in a world-writable folder with the sticky bit,
//   whose owner is neither this user nor the folder's owner: the rule of the kernel's
//   protected_symlinks, kept whatever the kernel is set to;
// - is regularFileOnly and exists as something other than a regular file;
// - is the same file as `configPath` or as an output before it: the same device and
//   inode where it exists (a regular file; a device such as /dev/null can take
//   several), the same resolved path where it does not exist yet.
bool checkOutputPaths(const std::vector<OutputPath>& outputs, const std::string& configPath,
                      std::string& error);

// The files the request writes: the values of the options whose row in the option
// table (host/utility_options) says so, --read's, --backup's and the run log's.
std::vector<OutputPath> serviceOutputPaths(const Request& request);
