// prog9346 on Linux: the utility on this PC's PCI bus and I/O ports.
#include "app/run.h"
#include "linux/linux_platform.h"

int main(int argc, char** argv) {
  LinuxPlatform platform(defaultLinuxPlatformSettings());
  return runUtility(argc, argv, platform);
}
