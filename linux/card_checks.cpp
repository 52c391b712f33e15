// SPDX-License-Identifier: GPL-2.0-or-later
#include "linux/card_checks.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Decides whether a PCI card's ports may be used, and makes them usable where it can.
// prepareCardAccess runs three steps in order and stops at the first that refuses: the driver link
// in sysfs, the ioperm grants, then the I/O enable bit, which is set through sysfs when it is off.
// Each step returns 0 or an exit status with its text in the caller's buffer, which is left
// untouched on success. Paths are built in buffers of pathSize bytes.
constexpr uint16_t ioSpaceEnableBit = 0x0001;   // PCI command register bit 0
constexpr std::size_t pathSize = 512;

// `path` must hold pathSize bytes, as the size is not passed; a longer path is cut. "/sys",
// "0000:03:00.0" and "enable" give "/sys/bus/pci/devices/0000:03:00.0/enable".
void devicePath(char* path, const char* sysfsRoot, const char* deviceName,
                const char* entry) {
  std::snprintf(path, pathSize, "%s/bus/pci/devices/%s/%s", sysfsRoot, deviceName, entry);
}

// "../../../bus/pci/drivers/abc" gives "abc"; a text without a slash is returned whole. The result
// points into `path` and lives as long as it does.
const char* lastPathPart(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

// Writes "1" to the card's `enable` file; the kernel then enables the device, which
// turns on the decoding of its I/O base address register. Returns 0 or an errno value.
int writeEnable(const char* path) {
  std::FILE* file = std::fopen(path, "w");
  if (file == nullptr) return errno;
  int error = 0;
  if (std::fputs("1", file) == EOF) error = errno;
  // fputs may only fill the stream's buffer, the write itself being made by fclose, so the
  // kernel's refusal can first appear here. An earlier error is kept over this one.
  if (std::fclose(file) != 0 && error == 0) error = errno;
  return error;
}

}  // namespace

bool boundDriver(const char* sysfsRoot, const char* deviceName, char* driver, std::size_t size) {
  char link[pathSize];
  devicePath(link, sysfsRoot, deviceName, "driver");
  char target[pathSize];
  // readlink adds no terminator; one byte is held back for the one set below.
  ssize_t length = readlink(link, target, sizeof target - 1);
  if (length < 0) return false;  // no driver link: no driver bound
  target[length] = '\0';
  std::snprintf(driver, size, "%s", lastPathPart(target));
  return true;
}

int checkNoDriverBound(const char* sysfsRoot, const char* deviceName, char* message,
                       std::size_t size) {
  char driver[pathSize];
  if (!boundDriver(sysfsRoot, deviceName, driver, sizeof driver)) return 0;
  std::snprintf(message, size,
                "prog9346: the kernel driver %s is bound to the card %s.\n"
                "prog9346: unbind it first (as root):\n"
                "  echo %s > %s/bus/pci/drivers/%s/unbind\n",
                driver, deviceName, deviceName, sysfsRoot, driver);
  return exitDriverBound;
}

int requestPortAccess(IopermFunction ioperm, uint16_t ioBase, uint16_t portCount,
                      char* message, std::size_t size) {
  // The pause port lies apart from the card's range and needs its own grant. If the first call
  // fails the second is not made, so errno belongs to the call that failed.
  if (ioperm(ioBase, portCount, 1) == 0 && ioperm(delayPort, 1, 1) == 0) return 0;
  // Saved at once, since the calls that build the message may change errno.
  int error = errno;
  const char* advice = error == EPERM
                           ? "run prog9346 as root or with the CAP_SYS_RAWIO capability"
                           : "the ports cannot be opened on this system";
  // The last port is base + count - 1: D000h with 32 ports is shown as D000h-D01Fh.
  std::snprintf(message, size,
                "prog9346: port access is not permitted (ioperm of ports %04Xh-%04Xh and "
                "%02Xh: %s);\nprog9346: %s.\n",
                static_cast<unsigned>(ioBase),
                static_cast<unsigned>(ioBase + portCount - 1),
                static_cast<unsigned>(delayPort), std::strerror(error), advice);
  return exitPortAccessNotPermitted;
}

int ensureIoDecoding(const CardAccessRequest& request, char* message, std::size_t size) {
  if ((request.readCommandRegister(request.context) & ioSpaceEnableBit) != 0) return 0;
  char path[pathSize];
  devicePath(path, request.sysfsRoot, request.deviceName, "enable");
  int error = writeEnable(path);
  if (error != 0) {
    std::snprintf(message, size,
                  "prog9346: the card's I/O decoding is off and writing 1 to %s failed: "
                  "%s.\n",
                  path, std::strerror(error));
    return exitIoDecodingOff;
  }
  // An accepted write does not prove that the card decodes, so the register is read again and its
  // bit decides.
  if ((request.readCommandRegister(request.context) & ioSpaceEnableBit) == 0) {
    std::snprintf(message, size,
                  "prog9346: the card's I/O decoding is still off after writing 1 to "
                  "%s.\n",
                  path);
    return exitIoDecodingOff;
  }
  // The fixed words take 64 characters and the path at most 511, which with the terminator fills
  // the buffer exactly. Longer words need a larger margin.
  char text[pathSize + 64];
  std::snprintf(text, sizeof text,
                "prog9346: the card's I/O decoding was off; turned it on through %s", path);
  request.notice(text);
  return 0;
}

int prepareCardAccess(const CardAccessRequest& request, char* message, std::size_t size) {
  // The driver is looked at first: it needs no privilege, and nothing is opened for a
  // card that is refused.
  int status = checkNoDriverBound(request.sysfsRoot, request.deviceName, message, size);
  if (status == 0) {
    status = requestPortAccess(request.ioperm, request.ioBase, request.portCount, message, size);
  }
  if (status == 0) status = ensureIoDecoding(request, message, size);
  return status;
}

// A size of 16 gives 16 ports; 256 gives 32, and so does 0. What passes the test is below 32, so
// the cast loses nothing.
uint16_t cardPortsFor(uint64_t bar0Size) {
  if (bar0Size == 0 || bar0Size >= cardPortCount) return cardPortCount;
  return static_cast<uint16_t>(bar0Size);
}
