// SPDX-License-Identifier: GPL-2.0-or-later
// prog9346 on Linux: the utility on this PC's PCI bus and I/O ports, through the host
// driver. The platform is built only once the command line has passed its checks:
// --help, --version, --check, a bad option and a service file that would destroy
// another file end without touching the bus; a --slot names the card in any PCI domain.
#include <memory>

#include "base/console.h"
#include "linux/linux_platform.h"
#include "host/host_driver.h"
#include "posix/standard_streams.h"

namespace {

// A refusal of the platform's that ends the process from inside a port access (a port
// outside the card's): the run's record and JSON output are written before it ends.
[[noreturn]] void refuseRecorded(int status, const char* message, void* context) {
  diagnosticPrintf("%s", message);
  endHostRunNow(*static_cast<HostRun*>(context), status);
}

class LinuxProgram final : public HostProgram {
 public:
  const char* logName() const override { return "prog9346"; }

  Platform* openPlatform(HostRun& run, int&) override {
    LinuxPlatformSettings settings = defaultLinuxPlatformSettings();
    settings.refuse = refuseRecorded;
    settings.refuseContext = &run;
    platform_ = std::make_unique<LinuxPlatform>(settings);
    return platform_.get();
  }

 private:
  std::unique_ptr<LinuxPlatform> platform_;
};

}  // namespace

int main(int argc, char** argv) {
  // A closed standard descriptor would hand the console to the next file opened.
  openMissingStandardStreams();
  LinuxProgram program;
  const char* name = argc > 0 ? argv[0] : "prog9346";
  int count = argc > 0 ? argc - 1 : 0;
  return runHostProgram(program, name, count, argc > 0 ? argv + 1 : argv);
}
