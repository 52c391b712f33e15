// SPDX-License-Identifier: GPL-2.0-or-later
// The utility's console texts and its final messages.
//
// Every text the utility prints stands here once, byte for byte; the code that prints
// a text names it from this table. The final messages end a run: printFinalMessage
// prints one and gives the exit status the run ends with.
#pragma once

#include <cstddef>
#include <cstdint>

// The numbered final messages. `none` is not a message: an operation that returns it
// lets the run go on.
enum class MessageCode : int {
  none = -1,
  autoLoadComplete = 0,
  noCardFound = 1,
  cannotOpenFile = 2,
  duplicatedCommand = 3,
  nodeIdMissing = 6,
  eepromError = 8,
  fileOperationError = 9,
  defaultConfiguration = 10,
  availableParameters = 11,
  nodeId42Or57 = 13,
  productId42Or57 = 14,
  pciSystemNotFound = 15,
  nodeIdNotCardAddress = 16,
  nodeIdNotAdvanced = 17,
  nodeIdPastBlock = 18,
  nodeIdInRunLog = 19,
};

// Informative texts, printed where they arise.
extern const char* const textMechanismOne;        // the PCI BIOS reports mechanism #1
extern const char* const textMechanismTwo;        // the PCI BIOS reports mechanism #2
extern const char* const textIoBase;              // the card found: its I/O base
extern const char* const textIrq;                 // the card found: its interrupt line
extern const char* const textUnrecognizedLine;    // a rejected line, takes its number
extern const char* const textLineIgnored;         // a rejected line, second piece
extern const char* const textPromptVendorId;      // /U prompt
extern const char* const textPromptDeviceId;      // /U prompt
extern const char* const textProgrammingSuccessful;
extern const char* const textNodeIdLabel;
extern const char* const textNodeIdByte;          // one station-address byte
extern const char* const textLineEnd;

// The decoded view of a card's EEPROM words (--read, --show, --check).
extern const char* const textViewHeader;          // the first line
extern const char* const textViewRowAddress;      // a row of eight words: its first address
extern const char* const textViewWord;            // one 16-bit word
extern const char* const textViewByte;            // one byte of a byte field
extern const char* const textViewIndent;          // before a field's name
extern const char* const textViewOptionWord;      // the option word's name
extern const char* const textFieldUnused;         // an address that belongs to no field

// The long options and the service functions.
extern const char* const textUsage;               // --help's start, takes the program's name
// --help's headings; the long options under them come from their table (host/utility_options).
extern const char* const textUsageServiceHeading;
extern const char* const textUsageLineHeading;
extern const char* const textUsageCardHeading;
extern const char* const textUsageOtherHeading;
extern const char* const textVersion;             // --version, takes the name and version
extern const char* const programVersion;          // the version alone, for records
extern const char* const textSavedTo;             // --read: the file written
extern const char* const textWordDiffers;         // --verify: address, card, file, fields
extern const char* const textEqualTo;             // --verify: no word differs
extern const char* const textRestoredFrom;        // --restore: verified
extern const char* const textCheckImage;          // --check: before the decoded image
extern const char* const textCheckThisCard;       // --check: the next card's NodeID
extern const char* const textCheckFileAfter;      // --check: the file's NodeID after it
extern const char* const textCheckAddressesLeft;  // --check: the block's addresses after it

// The configuration file's name in the current directory.
extern const char* const configFileName;

// Prints the final message of `code` on the console; the pieces that carry a line
// number take `lineNumber`. Returns the exit status the run ends with: 0 for
// autoLoadComplete, the code's number for every other message, so that a line script
// sees every failure; 255 for a code that is no final message.
int printFinalMessage(MessageCode code, int64_t lineNumber);

// The text of that final message into `out` (at most size - 1 characters and a zero);
// returns its length. Empty for a code that is no final message.
std::size_t formatFinalMessage(MessageCode code, int64_t lineNumber, char* out, std::size_t size);

// The notice of a configuration line that was not recognized and has been skipped. Its
// signature is that of the reader's LineRejectedHook; `context` is not used.
void printRejectedLine(int64_t lineNumber, void* context);
