// SPDX-License-Identifier: GPL-2.0-or-later
// The advance of the station address and its write-back into the configuration file,
// so that the next card gets the next address.
//
// The write-back is planned first (the file read again from its start, nothing
// written), then applied; the run applies it before the card is programmed, so that an
// address once programmed is never offered again, and undoes it when programming fails.
#pragma once

#include <cstdint>

#include "config/eeprom_image.h"
#include "config/reader.h"

// The image's station address advanced (advanceStationAddress). Returns true when the
// counter wrapped from FF FF FF to 00 00 00.
bool advanceNodeId(EepromImage& image, bool ignore42Or57);

constexpr int nodeIdValueLength = 2;   // every value is rewritten as two characters
constexpr int maxNodeIdRewrites = 16;  // NodeID lines one file may hold

// One NodeID line's six values: where each stands, and its two characters before and
// after the rewrite.
struct NodeIdRewrite {
  int64_t valueOffset[nodeIdByteCount];
  char before[nodeIdByteCount][nodeIdValueLength];
  char after[nodeIdByteCount][nodeIdValueLength];
};

struct NodeIdWriteBack {
  int count = 0;                  // lines to rewrite, in file order
  NodeIdRewrite lines[maxNodeIdRewrites];
  bool addressBlockUsedUp = false;  // an advance wrapped the counter to 00 00 00
};

enum class WriteBackPlan {
  planned,
  cannotRead,  // the file could not be rewound or read
  tooManyLines // more well-formed NodeID lines than maxNodeIdRewrites
};

// Reads the file again from its start, as it is on disk, and plans the rewrite of
// every well-formed NodeID line with the address of `image` advanced once more for
// each line whose keyword begins with NodeID. Only a line whose "=" is followed, on its
// own line, by six values of exactly two hexadecimal digits (after spaces or tabs, each
// followed by a character that is no letter or digit, or by the end of the file) is
// rewritten, and then only in those twelve digits; any other such line stays byte for
// byte as it was. `image` is left advanced. Writes nothing.
WriteBackPlan planNodeIdWriteBack(ConfigReader& reader, EepromImage& image, bool ignore42Or57,
                                  NodeIdWriteBack& plan);

// The plan's rewrite of the line whose first value stands at `valueOffset`; null when
// the plan leaves that line as it is.
const NodeIdRewrite* findRewrite(const NodeIdWriteBack& plan, int64_t valueOffset);

// Whether the plan rewrites the line whose first value stands at `valueOffset`.
bool writeBackRewrites(const NodeIdWriteBack& plan, int64_t valueOffset);

// Whether the plan's line whose first value stands at `valueOffset` holds what the plan
// wrote there, as the file reads now (rewindConfigFile first, to read it as it is on
// disk). False too when the plan has no such line.
bool writeBackHolds(ConfigFile& file, const NodeIdWriteBack& plan, int64_t valueOffset);

// Writes the planned values into the file (through its window; flushConfigFile puts
// them on disk). False when a value could not be written.
bool applyNodeIdWriteBack(ConfigFile& file, const NodeIdWriteBack& plan);

// Gives back the original characters of every planned line that still holds exactly
// what the plan wrote (a line edited meanwhile is left as it is now). False when the
// file could not be read or a value could not be written.
bool undoNodeIdWriteBack(ConfigFile& file, const NodeIdWriteBack& plan);

