// SPDX-License-Identifier: GPL-2.0-or-later
// The two error paths of the standard containers that sim/pci_bios_model reaches (a
// vector asked to grow past its limit). The containers are header code; these functions
// alone live in the C++ library, which the DOS build does not link. Neither can happen
// with the one card the DOS simulator sets up; should one, the program ends.
#include "base/system_io.h"
#include "dos/dos_exit.h"

namespace {
constexpr int statusLimit = 255;
const char limitText[] = "P9346SIM: container limit\n";

[[noreturn]] void containerLimit() {
  systemWriteDiagnostic(limitText, sizeof limitText - 1);
  dosExit(statusLimit);
}
}  // namespace

namespace std {
[[noreturn]] void __throw_length_error(const char*) { containerLimit(); }
[[noreturn]] void __throw_bad_array_new_length() { containerLimit(); }
[[noreturn]] void __throw_bad_alloc() { containerLimit(); }
}  // namespace std
