#include "app/run.h"

#include <cstdint>

#include "app/console.h"
#include "app/messages.h"
#include "app/options.h"
#include "app/programming.h"
#include "config/commands.h"
#include "config/config_file.h"
#include "config/eeprom_image.h"
#include "config/parse_hex.h"
#include "config/reader.h"
#include "config/write_back.h"
#include "hw/controller.h"
#include "hw/pci_discovery.h"

namespace {

constexpr int statusCloseFailed = 255;
constexpr int consoleLineSize = 256;

// Everything one run works on, alive from its start to its end.
struct RunState {
  EepromImage workingImage;
  EepromImage readBackImage;
  uint16_t ioBase;
  ConfigFile configFile;
  ConfigReader reader;
  CommandState commands;
};

// The run state lives outside the stack: its file buffer is large, and one run uses it
// at a time.
RunState state;

// Starts a run afresh: the working image from the defaults, a zero read-back image,
// no file, line 1, no command seen.
void startRun() {
  state.workingImage = defaultImage;
  state.readBackImage = EepromImage{};
  state.ioBase = 0;
  state.configFile.stream = nullptr;
  state.reader = ConfigReader{};
  state.reader.file = &state.configFile;
  state.commands = CommandState{};
  state.commands.workingImage = &state.workingImage;
}

// Ends the run with a final message. A file that the message does not close itself is
// closed after the message, as the program's end would close it; nothing was written
// to it, so its contents stay as they were.
int endRun(MessageCode code) {
  ConfigFile* openFile = configFileIsOpen(state.configFile) ? &state.configFile : nullptr;
  int status = reportAndExit(code, openFile, state.reader.lineNumber);
  if (configFileIsOpen(state.configFile)) closeConfigFile(state.configFile);
  return status;
}

// One typed ID. A console whose input ended before a line could be read gives an empty
// line, which converts to 0.
uint16_t readTypedId(const char* prompt) {
  char line[consoleLineSize];
  consolePrintf("%s", prompt);
  consoleReadLine(line, sizeof line);
  return static_cast<uint16_t>(parseHex(line));
}

void reportSuccess(const EepromImage& image) {
  consolePrintf("%s", textProgrammingSuccessful);
  consolePrintf("%s", textNodeIdLabel);
  for (int i = 0; i < nodeIdByteCount; ++i) {
    consolePrintf(textNodeIdByte, static_cast<unsigned>(imageByte(image, nodeIdFirstByte + i)));
  }
  consolePrintf("%s", textLineEnd);
}

}  // namespace

int runUtility(int argc, const char* const* argv, Platform& platform) {
  startRun();

  const char* firstArgument = argc > 1 ? argv[1] : nullptr;
  RunOption option = matchOption(firstArgument);

  PciMechanism mechanism = checkPciBios(platform);
  if (mechanism == PciMechanism::none) return endRun(MessageCode::pciSystemNotFound);
  if (mechanism == PciMechanism::mechanismOne) consolePrintf("%s", textMechanismOne);
  if (mechanism == PciMechanism::mechanismTwo) consolePrintf("%s", textMechanismTwo);

  uint16_t vendorId = defaultVendorId;
  uint16_t deviceId = defaultDeviceId;
  if (option == RunOption::updateIds) {
    vendorId = readTypedId(textPromptVendorId);
    deviceId = readTypedId(textPromptDeviceId);
  }

  CardLocation card = findCard(platform, vendorId, deviceId);
  if (card.found) {
    consolePrintf(textIoBase, static_cast<unsigned>(card.ioBase));
    consolePrintf(textIrq, static_cast<int>(card.interruptLine));
  }
  state.ioBase = card.ioBase;
  if (state.ioBase == 0) return endRun(MessageCode::noCardFound);
  if (!probeController(platform, state.ioBase)) return endRun(MessageCode::noCardFound);

  switch (option) {
    case RunOption::autoLoad:
      autoLoad(platform, state.ioBase);
      return endRun(MessageCode::autoLoadComplete);
    case RunOption::ignore42Or57:
      state.commands.ignore42Or57 = true;
      break;
    case RunOption::unknown:
      return endRun(MessageCode::availableParameters);
    case RunOption::none:
    case RunOption::updateIds:
      break;
  }

  if (!openConfigFile(state.configFile, configFileName)) return endRun(MessageCode::cannotOpenFile);

  MessageCode code = readCommands(state.reader, state.commands);
  if (code != MessageCode::none) return endRun(code);
  // A NodeID line that was rejected counts as missing: programming the default address
  // would give this card and every card after it the same station address.
  if (!state.commands.nodeIdAccepted) return endRun(MessageCode::nodeIdMissing);
  if (!imagesDiffer(state.workingImage, defaultImage)) {
    return endRun(MessageCode::defaultConfiguration);
  }

  writeImageToEeprom(state.workingImage, platform, state.ioBase);
  bool readBackComplete = readImageFromEeprom(state.readBackImage, platform, state.ioBase);
  // A read-back that stopped early proves nothing about the words it did not reach.
  if (!readBackComplete || imagesDiffer(state.workingImage, state.readBackImage)) {
    return endRun(MessageCode::eepromError);
  }

  reportSuccess(state.workingImage);

  code = writeBackNodeId(state.reader, state.workingImage, state.commands.ignore42Or57);
  if (code != MessageCode::none) return endRun(code);

  return closeConfigFile(state.configFile) ? 0 : statusCloseFailed;
}
