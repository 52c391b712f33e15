// SPDX-License-Identifier: GPL-2.0-or-later
// A command line made from the fuzzer's bytes, for the targets of both programs' command
// lines: the arguments are split at zero bytes. An argument that begins with the byte
// FFh stands for a long option of the program's table, so that names and their
// abbreviations come up often whatever the table holds: the next byte picks the row,
// the one after it how many characters of its name are given (at least one), and the
// rest of the argument follows the name as it stands (say "=value").
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

constexpr std::size_t maxFuzzArguments = 16;
constexpr unsigned char optionByte = 0xFF;

struct FuzzCommandLine {
  std::vector<std::string> texts;
  std::vector<const char*> argv;  // argv[0] is the program's name
};

// `name(row)` is the row's name without "--", null past the last row.
inline FuzzCommandLine commandLineFrom(const uint8_t* data, std::size_t size, const char* program,
                                       const char* (*name)(std::size_t row)) {
  std::size_t rows = 0;
  while (name(rows) != nullptr) ++rows;
  FuzzCommandLine line;
  line.texts.push_back(program);
  std::size_t at = 0;
  while (at < size && line.texts.size() <= maxFuzzArguments) {
    const uint8_t* end = static_cast<const uint8_t*>(std::memchr(data + at, 0, size - at));
    std::size_t length = end != nullptr ? static_cast<std::size_t>(end - (data + at)) : size - at;
    std::string argument(reinterpret_cast<const char*>(data + at), length);
    at += length + 1;
    if (argument.size() >= 3 && static_cast<unsigned char>(argument[0]) == optionByte && rows > 0) {
      std::string optionName = name(static_cast<unsigned char>(argument[1]) % rows);
      std::size_t given = 1 + static_cast<unsigned char>(argument[2]) % optionName.size();
      argument = "--" + optionName.substr(0, given) + argument.substr(3);
    }
    line.texts.push_back(argument);
  }
  for (const std::string& text : line.texts) line.argv.push_back(text.c_str());
  return line;
}

// The quote between `start`, at the beginning of `refusal`, and the last `end` in it
// gives `argument` whole, or its first 90 characters or more and "...".
inline bool quotesArgument(const std::string& refusal, const char* start, const char* end,
                           const char* argument) {
  constexpr std::size_t shortestCut = 90;
  std::size_t length = std::strlen(start);
  std::size_t stop = refusal.rfind(end);
  if (refusal.compare(0, length, start) != 0 || stop == std::string::npos || stop < length) {
    return false;
  }
  std::string quote = refusal.substr(length, stop - length);
  if (quote == argument) return true;
  std::size_t kept = quote.size() - 3;
  return quote.size() >= shortestCut + 3 && quote.compare(kept, 3, "...") == 0 &&
         std::strncmp(quote.c_str(), argument, kept) == 0;
}

// The refusal of an unknown or an ambiguous long option, quoting `argument`.
inline bool refusesAsUnknownOrAmbiguous(const std::string& refusal, const char* argument) {
  return quotesArgument(refusal, "unrecognized option '", "'", argument) ||
         quotesArgument(refusal, "option '", "' is ambiguous; possibilities: '--", argument);
}
