// SPDX-License-Identifier: GPL-2.0-or-later
// PROG9346.EXE: the utility on this PC's PCI BIOS and I/O ports.
#include "app/run.h"
#include "dos/dos_platform.h"
#include "dos/dos_settings.h"

int main(int argc, char** argv) {
  DosPlatform platform;
  return runUtility(utilityRequest(argc > 1 ? argv[1] : nullptr), platform, dosRunSettings());
}
