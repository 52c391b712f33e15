// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/messages.h"

#include <cstddef>

#include "base/console.h"
#include "base/format.h"
#include "base/version.h"

// Holds the console texts and turns a message code into printed output, a text in a buffer, or an
// exit status. A final message is a table row of up to four pieces, found by its code. Printing
// and formatting both walk the pieces up to the first null and pass them through formatPiece when
// a line number has to replace a %d. Printing writes to the console piece by piece, whereas
// formatting joins the pieces in the caller's buffer. The tables are constant, so calls share no
// changing state here.
const char* const textMechanismOne = " \n\nThis is Mechanism One PCI system. \n\n";
const char* const textMechanismTwo = " \n\nThis is Mechanism Two PCI system. \n\n";
// A text with a conversion is a format: changing the conversion means changing the argument where
// the text is printed.
const char* const textIoBase = "\a\a\a IOBASE = %02X,   ";
const char* const textIrq = "\a\a\a IRQ = %02d  \n ";
// This %d is replaced by printWithLineNumber, which takes a 64-bit number; it is not meant for
// consolePrintf, where %d reads an int.
const char* const textUnrecognizedLine = "\a\nUnrecognized command format at line %d !!!";
const char* const textLineIgnored = "\n  The line has been ignored!";
const char* const textPromptVendorId = "VID=";
const char* const textPromptDeviceId = "DID=";
const char* const textProgrammingSuccessful = "\n\nProgramming 9346 is successful!!!\n";
const char* const textNodeIdLabel = "NodeID = ";
const char* const textNodeIdByte = " %02X";
const char* const textLineEnd = "\n";

const char* const textViewHeader = "EEPROM (word addresses in hexadecimal)\n";
const char* const textViewRowAddress = "  %02X:";
const char* const textViewWord = " %04X";
const char* const textViewByte = " %02X";
const char* const textViewIndent = "  ";
const char* const textViewOptionWord = "option";
const char* const textFieldUnused = "unused";

// The adjacent literals form one string with a single %s for the program's name. As it is a
// format, a percent sign added to the text would have to be written as %%.
const char* const textUsage =
    "Usage: %s [OPTION]... [/A | /I | /U]\n"
    "Programs the 93C46 EEPROM of the card from 6B51.cfg in the current directory.\n"
    "\n"
    "  /A                  make the card reload its settings from the EEPROM (AutoLoad)\n"
    "  /I                  accept 42h and 57h in NodeID and ProductID\n"
    "  /U                  Update the Vendor ID and Device ID: the IDs the card is searched\n"
    "                      under, asked for at the console\n"
    "\n";
// The 128 bytes and 64 words are written out here and in the texts below, not derived from
// base/card_image.h, so a change of eepromAddressBits has to be repeated in them by hand.
const char* const textUsageServiceHeading =
    "Service functions (FILE: 128 bytes, the 64 EEPROM words, each low byte first):\n";
const char* const textUsageLineHeading = "The line:\n";
const char* const textUsageCardHeading = "Choosing the card:\n";
const char* const textUsageOtherHeading = "Other:\n";
const char* const programVersion = PROG9346_VERSION;
const char* const textVersion = "%s %s\n";
const char* const textSavedTo = "The 64 words are saved in %s.\n";
const char* const textWordDiffers = "  word %02X: card %04X, file %04X (%s)\n";
const char* const textEqualTo = "The EEPROM holds the 64 words of %s.\n";
const char* const textRestoredFrom = "The EEPROM holds the 64 words of %s again.\n";
const char* const textCheckImage = "6B51.cfg programs:\n";
const char* const textCheckThisCard = "NodeID for the next card:";
const char* const textCheckFileAfter = "NodeID in 6B51.cfg after it:";
// Takes an unsigned long; a value of another width needs a cast.
const char* const textCheckAddressesLeft = "Addresses left in the block after it: %lu\n";

const char* const configFileName = "6B51.cfg";

namespace {

// Places a row leaves out are null and mark its end. A row of four, such as availableParameters,
// has no null, so loops over the pieces must also stop at the end of the array.
constexpr int maxPieces = 4;
constexpr std::size_t numberedPieceSize = 256;  // longer than any piece with its number

struct FinalMessage {
  MessageCode code;
  const char* pieces[maxPieces];  // printed in order; a piece with %d takes the line number
};

const char* const conflict42Or57 = " It will conflict with MS-NDIS driver.\n";
const char* const change42Or57 = " Please change it to other value. Or use /I option.\n\n";

// Rows are found by their code, so their order is free; of two rows with the same code only the
// first would be used.
const FinalMessage finalMessages[] = {
    {MessageCode::autoLoadComplete, {"\a AutoLoad complete !"}},
    {MessageCode::noCardFound, {"\a\a\a No card found !"}},
    {MessageCode::cannotOpenFile, {"\a\a\a Can not open file '6B51.cfg' !"}},
    {MessageCode::duplicatedCommand, {"\a\a\a Duplicated Command at line %d !"}},
    {MessageCode::nodeIdMissing,
     {"\a\a\a'NodeID' command must be specified in '6B51.cfg' !"}},
    {MessageCode::eepromError, {"\a\a\a EEPROM Error !"}},
    {MessageCode::fileOperationError, {"\a\a\a File operation error !"}},
    {MessageCode::defaultConfiguration,
     {"\a\a\a No setting is specified by user!\n", " A default configuration has been set!"}},
    {MessageCode::availableParameters,
     {"\a\a\a\n Available Parameter: \n", "  /A : Perform AutoLoad operation.\n",
      "  /I : Ignore 42 or 57 (hex) in NodeID and ProductID.\n",
      "  /U : Update the Vendor ID and Device ID.\n\n"}},
    {MessageCode::nodeId42Or57,
     {"\a\a\a The NodeID at line %d should not contain 42 or 57 (hex).\n", conflict42Or57,
      change42Or57}},
    {MessageCode::productId42Or57,
     {"\a\a\a The ProductID at line %d should not contain 42 or 57 (hex).\n", conflict42Or57,
      change42Or57}},
    {MessageCode::pciSystemNotFound, {" PCI system is not found !!! \n"}},
    {MessageCode::nodeIdNotCardAddress,
     {"\a\a\a The NodeID at line %d is a group or zero address, not a card's address !"}},
    {MessageCode::nodeIdNotAdvanced,
     {"\a\a\a The NodeID at line %d can not be advanced in '6B51.cfg' !"}},
    {MessageCode::nodeIdPastBlock,
     {"\a\a\a The NodeID at line %d is past the end of the address block (LastNodeID) !"}},
    {MessageCode::nodeIdInRunLog,
     {"\a\a\a The NodeID at line %d is already in the run log: it was given to another card !"}},
};

// Null for `none` and for any other code without a row, so callers test the result before they
// read its pieces.
const FinalMessage* findMessage(MessageCode code) {
  for (const FinalMessage& message : finalMessages) {
    if (message.code == code) return &message;
  }
  return nullptr;
}

// The %d of a piece that carries the line number; null in a piece without one.
const char* lineNumberMark(const char* piece) {
  for (const char* c = piece; *c != '\0'; ++c) {
    // Only a bare %d counts: a form with a width, such as %02d, would not be found and would be
    // printed as it stands. At the last character, c[1] is the terminating zero.
    if (c[0] == '%' && c[1] == 'd') return c;
  }
  return nullptr;
}

// A piece with its %d standing for the line number, which may need all 64 bits, into
// `out`; returns its length (at most size - 1).
std::size_t formatPiece(const char* piece, int64_t lineNumber, char* out, std::size_t size) {
  const char* mark = lineNumberMark(piece);
  std::size_t used = 0;
  // Copies the text before the mark, or the whole piece if there is no mark. `size` must be at
  // least 1, because the zero after the loop is written in either case.
  for (const char* c = piece; *c != '\0' && c != mark && used + 1 < size; ++c) out[used++] = *c;
  out[used] = '\0';
  if (mark == nullptr) return used;
  int rest = formatText(out + used, size - used, "%lld%s", static_cast<long long>(lineNumber),
                        mark + 2);
  std::size_t length = used + static_cast<std::size_t>(rest);
  // formatText reports the uncut length, so it is limited to what was stored: with size 10, 4
  // characters before the mark and 8 from it on give 12, and 9 is returned. Callers use the result
  // as an offset or a byte count and would otherwise go past the buffer.
  return length < size ? length : size - 1;
}

// A piece with its line number put together and printed in one write (a file of many
// rejected lines prints many).
void printWithLineNumber(const char* piece, int64_t lineNumber) {
  // A piece without a number does not pass through the buffer, so numberedPieceSize limits only
  // the pieces that carry one.
  if (lineNumberMark(piece) == nullptr) {
    consolePuts(piece);
    return;
  }
  char text[numberedPieceSize];
  consoleWrite(text, formatPiece(piece, lineNumber, text, sizeof text));
}

}  // namespace

void printRejectedLine(int64_t lineNumber, void*) {
  printWithLineNumber(textUnrecognizedLine, lineNumber);
  consolePuts(textLineIgnored);
}

std::size_t formatFinalMessage(MessageCode code, int64_t lineNumber, char* out,
                               std::size_t size) {
  // Written before the code is looked up, so that an unknown code leaves an empty text; `size`
  // must therefore be at least 1.
  out[0] = '\0';
  const FinalMessage* message = findMessage(code);
  if (message == nullptr) return 0;
  std::size_t used = 0;
  for (const char* piece : message->pieces) {
    // Stops at the row's end or when only the place for the zero is left. formatPiece returns at
    // most the room it was given less one, so `size - used` stays at least 1.
    if (piece == nullptr || used + 1 >= size) break;
    used += formatPiece(piece, lineNumber, out + used, size - used);
  }
  return used;
}

int printFinalMessage(MessageCode code, int64_t lineNumber) {
  const FinalMessage* message = findMessage(code);
  if (message == nullptr) return 255;  // not a final message: never raised by the run

  for (const char* piece : message->pieces) {
    if (piece == nullptr) break;
    printWithLineNumber(piece, lineNumber);
  }
  // The enum's numbers are the exit statuses, duplicatedCommand ending the run with 3 for example.
  // Renumbering a code changes what scripts see and has to be matched in statusMeanings in
  // base/exit_status.h.
  return code == MessageCode::autoLoadComplete ? 0 : static_cast<int>(code);
}
