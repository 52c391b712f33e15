// The utility's console texts and its final messages.
//
// Every text the utility prints stands here once, byte for byte; the code that prints
// a text names it from this table. The final messages end a run: reportAndExit prints
// one and gives the exit status the run ends with.
#pragma once

#include <cstdint>

struct ConfigFile;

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
};

// Informative texts, printed where they arise.
extern const char* const textMechanismOne;        // checkPciBios, mechanism #1
extern const char* const textMechanismTwo;        // checkPciBios, mechanism #2
extern const char* const textIoBase;              // findCard, takes the I/O base
extern const char* const textIrq;                 // findCard, takes the interrupt line
extern const char* const textUnrecognizedLine;    // rejectLine, takes the line number
extern const char* const textLineIgnored;         // rejectLine, second piece
extern const char* const textPromptVendorId;      // /U prompt
extern const char* const textPromptDeviceId;      // /U prompt
extern const char* const textProgrammingSuccessful;
extern const char* const textNodeIdLabel;
extern const char* const textNodeIdByte;          // one station-address byte
extern const char* const textLineEnd;

// The configuration file's name in the current directory.
extern const char* const configFileName;

// Prints the final message of `code` on the console and gives the exit status the run
// ends with. When the code's row says so, `openFile` (the configuration file, or null
// when none is open) is closed before anything is printed. The pieces that carry a line
// number take `lineNumber`.
//
// Exit status: 0 for autoLoadComplete, the code's number for every other message, so
// that a line script sees every failure.
int reportAndExit(MessageCode code, ConfigFile* openFile, int16_t lineNumber);

// Whether the message of `code` closes the configuration file before it prints.
bool messageClosesConfigFile(MessageCode code);
