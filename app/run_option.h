// SPDX-License-Identifier: GPL-2.0-or-later
// The utility's own option of a run: /A, /I, /U, or an argument that is none of them.
#pragma once

enum class RunOption { none, autoLoad, ignore42Or57, updateIds, unknown };

// The option named by the first argument (null: none). An argument matches an option
// when its first two characters equal the option's, ASCII letters compared without
// regard to case; characters after the second are not looked at.
RunOption matchOption(const char* firstArgument);
