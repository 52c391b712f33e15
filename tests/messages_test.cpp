/*
 * Feeds message codes to reportAndExit and checks the printed bytes, the returned exit status and
 * whether the configuration file stays open. One table drives two parameterised tests, with an
 * open file and with none, so a new row is tested both ways. Separate tests cover a negative line
 * number and bytes written just before a closing message.
 */
#include "app/messages.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/config_test_support.h"

namespace {

const std::string conflictLines =
    " It will conflict with MS-NDIS driver.\n"
    " Please change it to other value. Or use /I option.\n\n";

struct MessageCase {
  MessageCode code;
  std::string printed;  // with the line number 7
  int exitStatus;
  // Checked against two results that must agree: the state of the file after the report, and the
  // answer of messageClosesConfigFile for the code.
  bool closesConfigFile;
};

class FinalMessageTest : public testing::TestWithParam<MessageCase> {};

TEST_P(FinalMessageTest, PrintsItsExactBytesAndGivesItsExitStatus) {
  const MessageCase& c = GetParam();
  OpenConfig config("NodeID = 00 11 22 33 44 55\n");
  ConsoleCapture console;
  EXPECT_EQ(reportAndExit(c.code, config.file.get(), 7), c.exitStatus);
  EXPECT_EQ(console.text(), c.printed);
  EXPECT_EQ(configFileIsOpen(*config.file), !c.closesConfigFile);
  EXPECT_EQ(messageClosesConfigFile(c.code), c.closesConfigFile);
}

// With a null file a closing code such as eepromError has nothing to close, and must still print
// the same bytes and return 8.
TEST_P(FinalMessageTest, PrintsTheSameWithoutAnOpenFile) {
  const MessageCase& c = GetParam();
  ConsoleCapture console;
  EXPECT_EQ(reportAndExit(c.code, nullptr, 7), c.exitStatus);
  EXPECT_EQ(console.text(), c.printed);
}

INSTANTIATE_TEST_SUITE_P(
    AllCodes, FinalMessageTest,
    testing::Values(
        MessageCase{MessageCode::autoLoadComplete, "\a AutoLoad complete !", 0, false},
        MessageCase{MessageCode::noCardFound, "\a\a\a No card found !", 1, false},
        MessageCase{MessageCode::cannotOpenFile, "\a\a\a Can not open file '6B51.cfg' !", 2,
                    false},
        MessageCase{MessageCode::duplicatedCommand, "\a\a\a Duplicated Command at line 7 !", 3,
                    true},
        MessageCase{MessageCode::nodeIdMissing,
                    "\a\a\a'NodeID' command must be specified in '6B51.cfg' !", 6, false},
        MessageCase{MessageCode::eepromError, "\a\a\a EEPROM Error !", 8, true},
        MessageCase{MessageCode::fileOperationError, "\a\a\a File operation error !", 9, true},
        MessageCase{MessageCode::defaultConfiguration,
                    "\a\a\a No setting is specified by user!\n"
                    " A default configuration has been set!",
                    10, true},
        MessageCase{MessageCode::availableParameters,
                    "\a\a\a\n Available Parameter: \n"
                    "  /A : Perform AutoLoad operation.\n"
                    "  /I : Ignore 42 or 57 (hex) in NodeID and ProductID.\n"
                    "  /U : Update the Vendor ID and Device ID.\n\n",
                    11, false},
        MessageCase{MessageCode::nodeId42Or57,
                    "\a\a\a The NodeID at line 7 should not contain 42 or 57 (hex).\n" +
                        conflictLines,
                    13, true},
        MessageCase{MessageCode::productId42Or57,
                    "\a\a\a The ProductID at line 7 should not contain 42 or 57 (hex).\n" +
                        conflictLines,
                    14, true},
        MessageCase{MessageCode::pciSystemNotFound, " PCI system is not found !!! \n", 15,
                    false}),
    [](const testing::TestParamInfo<MessageCase>& p) {
      // The exit status names the test, so eepromError runs as status8. GoogleTest needs distinct
      // names within a suite, so no two rows may share a status.
      return "status" + std::to_string(p.param.exitStatus);
    });

TEST(FinalMessageLine, PrintsTheSigned16BitLineNumber) {
  ConsoleCapture console;
  reportAndExit(MessageCode::duplicatedCommand, nullptr, -32768);
  EXPECT_EQ(console.text(), "\a\a\a Duplicated Command at line -32768 !");
}

TEST(FinalMessageClose, ClosingMessageFlushesWhatWasWritten) {
  OpenConfig config("NodeID = 00 11 22 33 44 55\n");
  // Offset 24 is the first digit of 55: nine characters of keyword and equals sign, then five
  // values of three characters each.
  setConfigFilePosition(*config.file, 24);
  ASSERT_TRUE(writeConfigBytes(*config.file, "56", 2));
  ConsoleCapture console;
  reportAndExit(MessageCode::eepromError, config.file.get(), 1);
  // The file is read by its path while config is still in scope, so no later cleanup by config can
  // be what brought the 56 to disk.
  EXPECT_EQ(readWholeFile(config.path), "NodeID = 00 11 22 33 44 56\n");
}

}  // namespace
