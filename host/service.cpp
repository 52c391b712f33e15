// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/service.h"

#include <cstddef>

#include "host/card_file.h"
#include "app/card_search.h"
#include "app/file_notices.h"
#include "app/file_checks.h"
#include "app/run_prediction.h"
#include "app/run_option.h"
#include "base/console.h"
#include "base/exit_status.h"
#include "base/format.h"
#include "base/messages.h"
#include "base/system_io.h"
#include "config/commands.h"
#include "config/config_file.h"
#include "config/eeprom_fields.h"
#include "config/reader.h"
#include "hw/card_eeprom.h"

namespace {

constexpr uint16_t erasedWord = 0xFFFF;

void printView(const uint16_t* chipWords, int firstLine) {
  char line[viewLineSize];
  for (int n = firstLine; n < viewLineCount; ++n) {
    formatViewLine(chipWords, n, line, sizeof line);
    consolePuts(line);
  }
}

// All 64 words of the card; false when a READ failed.
bool readCard(Platform& platform, uint16_t ioBase, uint16_t* words, ServiceReport& report) {
  int wordsRead = 0;
  bool complete = readEepromWords(platform, ioBase, words, lastEepromAddress, wordsRead);
  report.cardRead = complete;
  if (complete) {
    for (int n = 0; n < eepromWordCount; ++n) report.cardWords[n] = words[n];
  }
  return complete;
}

// Lists every word in which the card differs from the file; true when none does.
bool listDifferences(const uint16_t* card, const uint16_t* file, ServiceReport& report) {
  bool equal = true;
  report.differenceCount = 0;
  for (int address = 0; address < eepromWordCount; ++address) {
    if (card[address] == file[address]) continue;
    equal = false;
    report.differences[report.differenceCount++] =
        WordDifference{address, card[address], file[address]};
    char fields[viewLineSize];
    describeFieldsAt(address, static_cast<uint16_t>(card[address] ^ file[address]), fields,
                     sizeof fields);
    consolePrintf(textWordDiffers, static_cast<unsigned>(address),
                  static_cast<unsigned>(card[address]), static_cast<unsigned>(file[address]),
                  fields);
  }
  return equal;
}

// A card that read back whole but differs from the file: the console's " EEPROM Error !"
// is also the text of a chip that failed, so standard error says which words differ and
// that the chip itself answered every read.
void tellVerifyDifferences(const Request& request, const ServiceReport& report) {
  constexpr std::size_t wordTextSize = sizeof "3Fh, ";
  char words[eepromWordCount * wordTextSize];
  std::size_t length = 0;
  for (int n = 0; n < report.differenceCount; ++n) {
    length += static_cast<std::size_t>(
        formatText(words + length, sizeof words - length, n == 0 ? "%02Xh" : ", %02Xh",
                   static_cast<unsigned>(report.differences[n].address)));
  }
  diagnosticPrintf("%s: the card differs from %s in %d of its %d words (%s); the chip itself "
                   "read back fine\n",
                   request.program, request.file, report.differenceCount, eepromWordCount, words);
}

int endWithMessage(ServiceReport& report, MessageCode code, int64_t lineNumber = 0) {
  report.code = code;
  report.lineNumber = lineNumber;
  return printFinalMessage(code, lineNumber);
}

// The IDs a card takes at its next power-on: 0000 is no vendor's or device's, and
// only a search under those IDs finds such a card again.
void warnAboutIds(const Request& request, const EepromImage& image) {
  uint16_t vendorId = image.words[eepromFields[fieldVID].firstByte / 2];
  uint16_t deviceId = image.words[eepromFields[fieldDID].firstByte / 2];
  if (vendorId == 0 || deviceId == 0) {
    diagnosticPrintf("%s: warning: the card would get VID %04X and DID %04X: it takes these IDs "
                     "at its next power-on, and then only --id %04X:%04X finds it\n",
                     request.program, static_cast<unsigned>(vendorId),
                     static_cast<unsigned>(deviceId), static_cast<unsigned>(vendorId),
                     static_cast<unsigned>(deviceId));
  }
}

// What a card file puts on the card that a programming run would refuse; the restore
// goes on (a bench may mean it), but says so before it writes.
void warnAboutRestoredImage(const Request& request, const uint16_t* file) {
  EepromImage image = imageOfChip(file);
  if (!isCardAddress(nodeIdOf(image))) {
    char address[stationAddressTextSize];
    formatConsoleAddress(nodeIdOf(image), address, sizeof address);
    diagnosticPrintf("%s: warning: %s gives the card the NodeID%s, a group or zero address, "
                     "not a card's address\n",
                     request.program, request.file, address);
  }
  warnAboutIds(request, image);
}

// A card file whose address 6B51.cfg will still hand out is not restored: a later run
// would give that address to a second card.
int refuseAddressOfCardFile(const Request& request, const uint16_t* file) {
  constexpr std::size_t sourceTextSize = 512;
  char source[sourceTextSize];
  formatText(source, sizeof source, "from the image of %s", request.file);
  return refuseRestoredAddress(nodeIdOf(imageOfChip(file)), source, request.program);
}

int restoreCard(const Request& request, Platform& platform, uint16_t ioBase,
                const uint16_t* file, ServiceReport& report) {
  warnAboutRestoredImage(request, file);
  uint16_t card[eepromWordCount];
  if (!readCard(platform, ioBase, card, report)) {
    return endWithMessage(report, MessageCode::eepromError);
  }
  // A word that already holds its value is not written again.
  EepromWordWrite writes[eepromWordCount];
  int count = 0;
  for (int address = 0; address < eepromWordCount; ++address) {
    if (card[address] != file[address]) writes[count++] = EepromWordWrite{address, file[address]};
  }
  writeEepromWords(platform, ioBase, writes, count);
  if (!readCard(platform, ioBase, card, report) || !listDifferences(card, file, report)) {
    return endWithMessage(report, MessageCode::eepromError);
  }
  consolePrintf(textRestoredFrom, request.file);
  return 0;
}

// A command in a section is never read: the reader hands the check every line after the
// "[" of the file's first section.
void warnAboutSectionLine(int64_t sectionLine, int64_t lineNumber, const char* text,
                          void* context) {
  const char* program = *static_cast<const char**>(context);
  char keyword[tokenBufferSize];
  if (!readsAsCommand(text, keyword, sizeof keyword)) return;
  // Every run warns about a LastNodeID there (app/file_notices).
  if (lookUpKeyword(keyword) == fieldLastNodeID) return;
  diagnosticPrintf("%s: warning: line %lld: '%s' stands after the '[' of line %lld and is "
                   "never read: everything after a '[' belongs to a section\n",
                   program, static_cast<long long>(lineNumber), keyword,
                   static_cast<long long>(sectionLine));
}

// The file read once more as the run reads it, its notices left out, for the lines of
// its sections.
void warnAboutSections(const Request& request) {
  ConfigFile file;
  if (openConfigFile(file, configFileName, minimumConfigWindowSize) != FileOpenResult::opened) {
    return;
  }
  EepromImage image = defaultImage;
  CommandState commands;
  commands.workingImage = &image;
  commands.ignore42Or57 = request.option == RunOption::ignore42Or57;
  const char* program = request.program;
  ConfigReader reader;
  reader.file = &file;
  reader.sectionLineSkipped = warnAboutSectionLine;
  reader.hookContext = &program;
  readCommands(reader, commands);
}

void warnAboutLineTraps(const Request& request, const FilePrediction& check) {
  warnAboutIds(request, check.image);
  const CommandState& commands = check.commands;
  if (commands.fceWithoutFullDuplexLine != 0) {
    diagnosticPrintf("%s: warning: line %lld: FCE = USED has no effect: FUDUP = USED must come "
                     "before it\n",
                     request.program, static_cast<long long>(commands.fceWithoutFullDuplexLine));
  }
  int64_t nodeIdLine = commands.keywordLine[fieldNodeID];
  for (int code = 0; code < fieldCount && nodeIdLine != 0; ++code) {
    if (code == fieldNodeID || commands.keywordLine[code] != nodeIdLine) continue;
    diagnosticPrintf("%s: warning: line %lld: the NodeID shares its line with %s; give it a "
                     "line of its own\n",
                     request.program, static_cast<long long>(nodeIdLine), eepromFields[code].name);
  }
  warnAboutSections(request);
}

void printNodeId(const char* label, const StationAddress& nodeId) {
  consolePuts(label);
  for (uint8_t byte : nodeId.bytes) consolePrintf(textNodeIdByte, static_cast<unsigned>(byte));
  consolePuts(textLineEnd);
}

}  // namespace

namespace {

// The report the caller asked for, or one of the function's own.
ServiceReport& reportOf(const RunSettings& settings, ServiceReport& own) {
  return settings.serviceReport != nullptr ? *settings.serviceReport : own;
}

// The card found as a run finds it (the PCI BIOS check, /U, the search and the probe,
// with their console lines): 0 with its I/O base in `ioBase`, or the status that ends
// the function.
int findServiceCard(const Request& request, Platform& platform, ServiceReport& report,
                    uint16_t& ioBase) {
  bool askIds = request.option == RunOption::updateIds;
  CardOfRun found = findCardOfRun(platform, askIds,
                                  PciDeviceFilter{request.vendorId, request.deviceId, request.slot});
  if (found.refusal != 0) return found.refusal;
  if (found.code != MessageCode::none) return endWithMessage(report, found.code);
  ioBase = found.ioBase;
  consolePuts(textLineEnd);  // the card's lines leave the cursor on their last line
  return 0;
}

// The card found and its 64 words read into `card`: 0, or the status that ends the
// function.
int readServiceCard(const Request& request, Platform& platform, ServiceReport& report,
                    uint16_t* card) {
  uint16_t ioBase = 0;
  int status = findServiceCard(request, platform, report, ioBase);
  if (status != 0) return status;
  if (!readCard(platform, ioBase, card, report)) {
    return endWithMessage(report, MessageCode::eepromError);
  }
  return 0;
}

}  // namespace

int runRead(const Request& request, Platform& platform, const RunSettings& settings) {
  ServiceReport own;
  ServiceReport& report = reportOf(settings, own);
  uint16_t card[eepromWordCount];
  int status = readServiceCard(request, platform, report, card);
  if (status != 0) return status;
  if (int refused = saveCardFile(request.program, request.file, card); refused != 0) {
    return refused;
  }
  printView(card, 0);
  consolePrintf(textSavedTo, request.file);
  return 0;
}

int runShow(const Request& request, Platform& platform, const RunSettings& settings) {
  ServiceReport own;
  ServiceReport& report = reportOf(settings, own);
  uint16_t card[eepromWordCount];
  int status = readServiceCard(request, platform, report, card);
  if (status != 0) return status;
  printView(card, 0);
  return 0;
}

int runVerify(const Request& request, Platform& platform, const RunSettings& settings) {
  ServiceReport own;
  ServiceReport& report = reportOf(settings, own);
  uint16_t file[eepromWordCount];
  int status = loadCardFile(request.program, request.file, file);
  if (status != 0) return status;
  uint16_t card[eepromWordCount];
  status = readServiceCard(request, platform, report, card);
  if (status != 0) return status;
  if (!listDifferences(card, file, report)) {
    tellVerifyDifferences(request, report);
    return endWithMessage(report, MessageCode::eepromError);
  }
  consolePrintf(textEqualTo, request.file);
  return 0;
}

int runRestore(const Request& request, Platform& platform, const RunSettings& settings) {
  ServiceReport own;
  ServiceReport& report = reportOf(settings, own);
  uint16_t file[eepromWordCount];
  int status = loadCardFile(request.program, request.file, file);
  if (status != 0) return status;
  status = refuseAddressOfCardFile(request, file);
  if (status != 0) return status;
  uint16_t ioBase = 0;
  status = findServiceCard(request, platform, report, ioBase);
  if (status != 0) return status;
  return restoreCard(request, platform, ioBase, file, report);
}

int runCheck(const Request& request, const RunSettings& settings) {
  ServiceReport own;
  ServiceReport& report = reportOf(settings, own);
  FilePrediction check;
  bool ignore42Or57 = request.option == RunOption::ignore42Or57;
  predictRunFromFile(ignore42Or57, settings, check);
  if (check.refusal != 0) return check.refusal;
  if (check.fileRead) warnAboutLineTraps(request, check);
  if (check.code != MessageCode::none) {
    return endWithMessage(report, check.code, check.lineNumber);
  }

  // The image on a card whose other words are erased; only the fields are shown.
  uint16_t chip[eepromWordCount];
  for (uint16_t& word : chip) word = erasedWord;
  placeImageInChip(check.image, chip);
  consolePuts(textCheckImage);
  printView(chip, viewOptionWordLine);

  StationAddress thisCard = nodeIdOf(check.image);
  printNodeId(textCheckThisCard, thisCard);
  printNodeId(textCheckFileAfter, check.nodeIdAfter);
  report.predicted = true;
  for (int n = 0; n < eepromWordCount; ++n) report.imageChip[n] = chip[n];
  report.nodeId = thisCard;
  report.nodeIdAfter = check.nodeIdAfter;
  report.blockGiven = check.commands.lastNodeIdGiven;
  report.addressesLeft = check.addressesLeft;
  if (check.commands.lastNodeIdGiven) {
    consolePrintf(textCheckAddressesLeft, static_cast<unsigned long>(check.addressesLeft));
  }
  return 0;
}

int backUpCard(Platform& platform, uint16_t ioBase, const char* path, const char* program) {
  ServiceReport report;  // the backup is part of a programming run: nothing reports it
  uint16_t card[eepromWordCount];
  if (!readCard(platform, ioBase, card, report)) {
    return endWithMessage(report, MessageCode::eepromError);
  }
  int refused = saveBackupFile(program, path, card);
  if (refused != 0) return refused;
  consolePrintf(textSavedTo, path);
  return 0;
}
