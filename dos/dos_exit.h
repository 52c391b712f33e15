// SPDX-License-Identifier: GPL-2.0-or-later
// The end of the program: int 21h AH=4Ch with the exit status as the errorlevel.
#pragma once

#include <cstdint>

[[noreturn]] void dosExit(int status);
