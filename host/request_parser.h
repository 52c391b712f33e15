// SPDX-License-Identifier: GPL-2.0-or-later
// The long options of the Linux and simulator builds: `--name`, `--name=value`,
// `--name value`, unambiguous abbreviations, `--` to end them. As in GNU programs they
// count wherever they stand, before or after the utility's own argument (/A, /I, /U or
// anything else), which keeps its rule: only the first argument that is no long option
// counts, by its first two characters; the others are ignored. The DOS build has no
// long options; its main makes its request with utilityRequest. The options are the rows
// of host/utility_options.
#pragma once

#include <cstddef>

#include "app/request.h"

constexpr std::size_t requestErrorSize = 256;

// Parses the arguments after the program's name into `request`, whose program is the
// last part of `program`'s path. False on a bad option, with the one line that says so
// (without its line end) in `error`.
bool parseRequest(const char* program, int count, const char* const* arguments,
                  Request& request, char* error, std::size_t errorSize);

// Whether the arguments give --json (or an abbreviation that names it alone) before any
// "--": a command line refused for another reason still answers with its JSON object.
bool asksForJson(int count, const char* const* arguments);
