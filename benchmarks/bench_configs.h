// SPDX-License-Identifier: GPL-2.0-or-later
// The configuration files the benchmarks work on: two kinds of content in three sizes,
// generated into one folder when the benchmark program starts.
#pragma once

#include <cstdint>
#include <string>

// comments: NodeID and Medium at the top, then comment lines. commands: one of each of
// the sixteen commands at the top, then lines that the reader rejects one by one. Both
// hold spareLineCount NodeID_Spare lines (rejected by the reader, rewritten by the
// write-back) spread evenly through the file, fewer than the NodeID lines a file may
// hold, and both lead a whole run to programming a card.
enum class ConfigKind { comments, commands };

constexpr int configKindCount = 2;
constexpr int configSizeCount = 3;
constexpr int64_t configSizes[configSizeCount] = {int64_t{1} << 10, int64_t{1} << 20,
                                                  int64_t{16} << 20};
constexpr int spareLineCount = 8;

// The station address at the top of every generated file.
constexpr uint8_t generatedNodeId[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};

const char* configKindName(ConfigKind kind);          // "comments" or "commands"
std::string configSizeName(int64_t size);             // "1KB", "1MB", "16MB"
std::string configFileNameFor(ConfigKind kind, int64_t size);  // e.g. "commands-16MB.cfg"

// The file's contents: CR LF line ends, exactly `size` bytes.
std::string generateConfig(ConfigKind kind, int64_t size);

// Writes all six files into `folder`. False when one could not be written.
bool writeAllConfigs(const std::string& folder);
