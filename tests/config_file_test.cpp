/*
 * Checks character reading and in-place overwriting of a ConfigFile against real files on disk. A
 * fixture test writes known bytes to a scratch file, opens it, moves through it by reading, giving
 * back or setting the position, and compares characters and offsets. The position and the buffered
 * window are the state that reads and writes share, so several tests read first, then write, then
 * read again. The file has to be closed before its bytes are compared on disk. Two tests attach a
 * pipe and a memory stream instead, to reach failures an ordinary file does not give.
 */
#include "config/config_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/config_test_support.h"

namespace {

// The directory is declared first because path is built from it; it is also destroyed last, after
// the ConfigFile. Closing twice succeeds, so a test may close the file before TearDown does.
struct FileFixture : testing::Test {
  TempDirectory directory;
  std::string path = directory.file("6B51.cfg");
  std::unique_ptr<ConfigFile> file = std::make_unique<ConfigFile>();

  void open(const std::string& contents) {
    writeWholeFile(path, contents);
    ASSERT_TRUE(openConfigFile(*file, path.c_str()));
  }
  void TearDown() override { closeConfigFile(*file); }
};

// Offsets: a 0, CR 1, LF 2, b 3, CR 4, c 5. Reading the pair moves from 1 to 3, so giving it back
// must return to 1; stepping back one byte would land on the LF.
TEST_F(FileFixture, CrLfIsOneNewlineAndGivingItBackStepsOverBothBytes) {
  open("a\r\nb\rc");
  EXPECT_EQ(readConfigChar(*file), 'a');
  EXPECT_EQ(readConfigChar(*file), '\n');
  EXPECT_EQ(configFilePosition(*file), 3);
  giveBackConfigChar(*file);
  EXPECT_EQ(configFilePosition(*file), 1);
  EXPECT_EQ(readConfigChar(*file), '\n');
  EXPECT_EQ(readConfigChar(*file), 'b');
  EXPECT_EQ(readConfigChar(*file), '\r');  // a lone CR is an ordinary character
  EXPECT_EQ(configFilePosition(*file), 5);
  EXPECT_EQ(readConfigChar(*file), 'c');
  EXPECT_EQ(readConfigChar(*file), configEndOfFile);
  giveBackConfigChar(*file);  // nothing to give back after the end
  EXPECT_EQ(configFilePosition(*file), 6);
  EXPECT_EQ(readConfigChar(*file), configEndOfFile);
}

TEST_F(FileFixture, ByteOneAhEndsTheFile) {
  // The literal is split because a hex escape takes as many hex digits as follow, and c and d are
  // hex digits.
  open("ab\x1a" "cd\r\n");
  EXPECT_EQ(readConfigChar(*file), 'a');
  EXPECT_EQ(readConfigChar(*file), 'b');
  EXPECT_EQ(readConfigChar(*file), configEndOfFile);
  EXPECT_EQ(readConfigChar(*file), configEndOfFile);
  EXPECT_EQ(configFilePosition(*file), 2);
}

TEST_F(FileFixture, CrAtTheLastByteOfTheFileIsAnOrdinaryCharacter) {
  open("a\r");
  EXPECT_EQ(readConfigChar(*file), 'a');
  EXPECT_EQ(readConfigChar(*file), '\r');
  EXPECT_EQ(readConfigChar(*file), configEndOfFile);
}

// Reads a file several windows long, with CR LF pairs on and around every window
// boundary, and compares characters and positions with a direct decoding of the bytes.
TEST_F(FileFixture, ReadsAcrossWindowsLikeADirectDecoding) {
  std::string bytes;
  uint32_t seed = 12345;
  // CR appears twice to make pairs and lone CRs frequent. 80h and 0 check that bytes come back as
  // unsigned values and that a zero byte does not end the text. 1Ah is left out, as it would end
  // the reading early.
  const char alphabet[] = {'a', 'Z', ' ', '\t', '\r', '\n', '\r', ';', '\x80', '\0'};
  while (bytes.size() < 3 * configBufferSize + 100) {
    seed = seed * 1103515245u + 12345u;
    bytes += alphabet[(seed >> 16) % sizeof alphabet];
  }
  for (int window = 1; window <= 3; ++window) {
    bytes[static_cast<std::size_t>(window * configBufferSize - 1)] = '\r';
    bytes[static_cast<std::size_t>(window * configBufferSize)] = '\n';
  }
  open(bytes);

  int64_t offset = 0;
  int step = 0;
  while (offset < static_cast<int64_t>(bytes.size())) {
    std::size_t at = static_cast<std::size_t>(offset);
    bool pair = bytes[at] == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n';
    int expected = pair ? '\n' : static_cast<unsigned char>(bytes[at]);
    ASSERT_EQ(readConfigChar(*file), expected) << "at offset " << offset;
    // After a pair that straddles a boundary, the step back may lead into the window before.
    if (++step % 7 == 0) {  // give back now and then, and read the character again
      giveBackConfigChar(*file);
      ASSERT_EQ(configFilePosition(*file), offset);
      ASSERT_EQ(readConfigChar(*file), expected);
    }
    offset += pair ? 2 : 1;
    ASSERT_EQ(configFilePosition(*file), offset);
  }
  EXPECT_EQ(readConfigChar(*file), configEndOfFile);
}

TEST_F(FileFixture, WriteOverwritesInPlaceAndReadingSeesIt) {
  open("NodeID = 00\r\nVID = 34 12\r\n");
  ASSERT_EQ(readConfigChar(*file), 'N');  // the window now holds the file
  // Offset 9 is the first digit after "NodeID = ". The two bytes end at 11, on the CR, so the next
  // read gives the newline.
  setConfigFilePosition(*file, 9);
  ASSERT_TRUE(writeConfigBytes(*file, "AB", 2));
  EXPECT_EQ(configFilePosition(*file), 11);
  EXPECT_EQ(readConfigChar(*file), '\n');
  setConfigFilePosition(*file, 8);
  EXPECT_EQ(readConfigChar(*file), ' ');
  EXPECT_EQ(readConfigChar(*file), 'A');
  EXPECT_EQ(readConfigChar(*file), 'B');
  ASSERT_TRUE(closeConfigFile(*file));
  EXPECT_EQ(readWholeFile(path), "NodeID = AB\r\nVID = 34 12\r\n");
}

TEST_F(FileFixture, WriteOutsideTheWindowKeepsReadsConsistent) {
  std::string bytes(2 * configBufferSize + 10, 'x');
  open(bytes);
  ASSERT_EQ(readConfigChar(*file), 'x');
  // Lies beyond the window loaded by the first read, so the write cannot rely on the buffered
  // bytes and both places are read again afterwards.
  const int64_t far = configBufferSize + 500;
  setConfigFilePosition(*file, far);
  ASSERT_TRUE(writeConfigBytes(*file, "12", 2));
  setConfigFilePosition(*file, 0);
  EXPECT_EQ(readConfigChar(*file), 'x');
  setConfigFilePosition(*file, far);
  EXPECT_EQ(readConfigChar(*file), '1');
  EXPECT_EQ(readConfigChar(*file), '2');
  EXPECT_EQ(readConfigChar(*file), 'x');
  ASSERT_TRUE(closeConfigFile(*file));
  bytes.replace(static_cast<std::size_t>(far), 2, "12");
  EXPECT_EQ(readWholeFile(path), bytes);
}

// The 1Ah is at offset 2 and the length is 5. A write that does not fit is refused whole: two
// bytes at 4 leave even the last byte unchanged, and the position stays where it was.
TEST_F(FileFixture, NeverWritesPastTheEndOrOverOneAh) {
  const std::string contents = "ab\x1a" "cd";
  open(contents);
  setConfigFilePosition(*file, 4);
  EXPECT_FALSE(writeConfigBytes(*file, "XY", 2));  // one byte left
  setConfigFilePosition(*file, 5);
  EXPECT_FALSE(writeConfigBytes(*file, "X", 1));   // at the end
  setConfigFilePosition(*file, 1);
  EXPECT_FALSE(writeConfigBytes(*file, "XY", 2));  // over the 1Ah
  EXPECT_EQ(configFilePosition(*file), 1);
  ASSERT_TRUE(closeConfigFile(*file));
  EXPECT_EQ(readWholeFile(path), contents);
}

TEST_F(FileFixture, OpenNeitherCreatesNorTruncates) {
  std::string missing = directory.file("missing.cfg");
  EXPECT_FALSE(openConfigFile(*file, missing.c_str()));
  EXPECT_FALSE(configFileIsOpen(*file));
  EXPECT_FALSE(std::filesystem::exists(missing));

  open("VID = 34 12\n");
  EXPECT_TRUE(configFileIsOpen(*file));
  EXPECT_TRUE(closeConfigFile(*file));
  EXPECT_FALSE(configFileIsOpen(*file));
  EXPECT_TRUE(closeConfigFile(*file));  // closing a closed file succeeds
  EXPECT_EQ(readWholeFile(path), "VID = 34 12\n");
}

TEST_F(FileFixture, RewindMovesToTheStart) {
  open("ab");
  readConfigChar(*file);
  readConfigChar(*file);
  ASSERT_TRUE(rewindConfigFile(*file));
  EXPECT_EQ(configFilePosition(*file), 0);
  EXPECT_EQ(readConfigChar(*file), 'a');
}

TEST(ConfigFileStream, RewindFailsOnAStreamThatCannotSeek) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  auto file = std::make_unique<ConfigFile>();
  // The stream takes over the read end, so the test closes just the write end itself. That end
  // stays open until then, so a read that reached the empty pipe would block instead of returning
  // end of file.
  attachConfigFile(*file, fdopen(ends[0], "r"));
  EXPECT_FALSE(rewindConfigFile(*file));
  EXPECT_EQ(readConfigChar(*file), configEndOfFile);  // nothing can be positioned
  closeConfigFile(*file);
  close(ends[1]);
}

TEST(ConfigFileStream, CloseFailsWhenTheStreamCannotBeSynced) {
  char memory[16] = "VID = 34 12";
  auto file = std::make_unique<ConfigFile>();
  // Without a descriptor there is nothing to sync, so the close reports failure, yet the file must
  // still end up closed.
  attachConfigFile(*file, fmemopen(memory, sizeof memory, "r+"));  // no descriptor
  EXPECT_FALSE(closeConfigFile(*file));
  EXPECT_FALSE(configFileIsOpen(*file));
}

// The rewritten values reach the file only at the close; a file that takes no writes
// must make the close fail, so the run reports that the address was not saved.
TEST_F(FileFixture, OverwrittenBytesThatCannotBeStoredFailTheClose) {
  std::string readOnlyPath = directory.file("readonly.cfg");
  writeWholeFile(readOnlyPath, "NodeID = 00 11 22 33 44 55\n");
  auto readOnly = std::make_unique<ConfigFile>();
  attachConfigFile(*readOnly, std::fopen(readOnlyPath.c_str(), "rb"));
  // The last address byte: 9 characters before the first byte plus 5 times 3.
  setConfigFilePosition(*readOnly, 24);
  EXPECT_TRUE(writeConfigBytes(*readOnly, "56", 2));
  EXPECT_FALSE(closeConfigFile(*readOnly));
  EXPECT_EQ(readWholeFile(readOnlyPath), "NodeID = 00 11 22 33 44 55\n");
}

}  // namespace
