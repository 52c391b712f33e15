// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/run_option.h"

namespace {

char foldAsciiLetter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The first two characters of `argument` equal `option`'s; a string that ends first
// does not match.
bool matchesTwoCharacters(const char* argument, const char* option) {
  for (int i = 0; i < 2; ++i) {
    if (argument[i] == '\0' || foldAsciiLetter(argument[i]) != option[i]) return false;
  }
  return true;
}

}  // namespace

RunOption matchOption(const char* firstArgument) {
  if (firstArgument == nullptr) return RunOption::none;
  if (matchesTwoCharacters(firstArgument, "/A")) return RunOption::autoLoad;
  if (matchesTwoCharacters(firstArgument, "/I")) return RunOption::ignore42Or57;
  if (matchesTwoCharacters(firstArgument, "/U")) return RunOption::updateIds;
  return RunOption::unknown;
}
