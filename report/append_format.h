// SPDX-License-Identifier: GPL-2.0-or-later
// printf onto the end of a string, for the report's text and page.
#pragma once

#include <cstdio>
#include <string>

// printf into `out`, as long as the text is.
template <typename... Values>
void appendFormat(std::string& out, const char* format, Values... values) {
  int length = std::snprintf(nullptr, 0, format, values...);
  if (length <= 0) return;
  std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(length) + 1);
  std::snprintf(out.data() + at, static_cast<std::size_t>(length) + 1, format, values...);
  out.resize(at + static_cast<std::size_t>(length));
}
