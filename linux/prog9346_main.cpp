// SPDX-License-Identifier: GPL-2.0-or-later
// prog9346 on Linux: the utility on this PC's PCI bus and I/O ports. The long options are
// parsed before the platform is built: --help, --version, --check, a bad option and a
// service file that would destroy another file end without touching the bus, and a
// --slot goes to the platform, which finds the card by its slot in any PCI domain.
#include <string>

#include "app/command_line.h"
#include "base/console.h"
#include "base/messages.h"
#include "linux/linux_platform.h"
#include "posix/output_paths.h"
#include "posix/standard_streams.h"

int main(int argc, char** argv) {
  // A closed standard descriptor would hand the console to the next file opened.
  openMissingStandardStreams();
  const char* program = argc > 0 ? argv[0] : "prog9346";
  int count = argc > 0 ? argc - 1 : 0;
  const char* const* arguments = argc > 0 ? argv + 1 : argv;
  int early = runCommandLineWithoutCard(program, count, arguments);
  if (early >= 0) return early;

  CommandLine line;
  char error[commandLineErrorSize];
  parseCommandLine(program, count, arguments, line, error, sizeof error);
  std::string refusal;
  if (!checkOutputPaths(serviceOutputPaths(line), configFileName, refusal)) {
    diagnosticPrintf("%s: refused: %s\n", line.program, refusal.c_str());
    return exitUsage;
  }
  LinuxPlatformSettings settings = defaultLinuxPlatformSettings();
  settings.slot = line.slot;
  line.slot.given = false;  // the platform chooses by the slot itself
  LinuxPlatform platform(settings);
  return runCommandLine(line, platform);
}
