// SPDX-License-Identifier: GPL-2.0-or-later
#include "config/config_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/config_test_support.h"
#include "tests/support/reader_model.h"

namespace {

struct FileFixture : testing::Test {
  Scratch directory;
  std::string path = directory.file("6B51.cfg");
  std::unique_ptr<ConfigFile> file = std::make_unique<ConfigFile>();

  void open(const std::string& contents) {
    writeFile(path, contents);
    ASSERT_EQ(openConfigFile(*file, path.c_str()), FileOpenResult::opened);
  }
  void TearDown() override { closeConfigFile(*file); }
};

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
  const char alphabet[] = {'a', 'Z', ' ', '\t', '\r', '\n', '\r', ';', '\x80', '\0'};
  while (bytes.size() < 3 * defaultConfigWindowSize + 100) {
    seed = seed * 1103515245u + 12345u;
    bytes += alphabet[(seed >> 16) % sizeof alphabet];
  }
  for (int window = 1; window <= 3; ++window) {
    bytes[static_cast<std::size_t>(window * defaultConfigWindowSize - 1)] = '\r';
    bytes[static_cast<std::size_t>(window * defaultConfigWindowSize)] = '\n';
  }
  open(bytes);

  int64_t offset = 0;
  int step = 0;
  while (offset < static_cast<int64_t>(bytes.size())) {
    std::size_t at = static_cast<std::size_t>(offset);
    bool pair = bytes[at] == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n';
    int expected = pair ? '\n' : static_cast<unsigned char>(bytes[at]);
    ASSERT_EQ(readConfigChar(*file), expected) << "at offset " << offset;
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

// skipConfigPast from every position of a file several small windows long, against
// characters read one at a time from a direct decoding: whether the byte was found,
// where the scan stopped, and where a give-back then steps to (over a whole CR LF pair
// when the scan read both bytes, also when the CR ends one window and the LF begins the
// next). The file holds long lines, lone CRs and two 1Ah bytes that positions moved
// past them must find too.
TEST(ConfigFileSystem, SkipPastStopsWhereCharacterReadsStop) {
  std::string bytes;
  uint32_t seed = 4711;
  const char alphabet[] = {'a', 'a', 'a', ' ', '\r', '\r', ']', '\n'};
  while (bytes.size() < 6 * minimumConfigWindowSize) {
    seed = seed * 1103515245u + 12345u;
    bytes += alphabet[(seed >> 16) % sizeof alphabet];
  }
  for (int edge : {1, 2, 4}) {
    std::size_t at = static_cast<std::size_t>(edge * minimumConfigWindowSize);
    bytes[at - 1] = '\r';
    bytes[at] = '\n';
  }
  bytes[200] = '\x1a';
  bytes[330] = '\x1a';
  Scratch directory;
  std::string path = directory.file("6B51.cfg");
  writeFile(path, bytes);

  for (int window : {minimumConfigWindowSize, defaultConfigWindowSize}) {
    for (unsigned char target : {static_cast<unsigned char>(lineFeedByte),
                                 static_cast<unsigned char>(']')}) {
      ConfigFile file;
      ASSERT_EQ(openConfigFile(file, path.c_str(), window), FileOpenResult::opened);
      int expectedChar = target == lineFeedByte ? '\n' : target;
      for (int64_t start = 0; start <= static_cast<int64_t>(bytes.size()); ++start) {
        ReaderModel model;
        model.bytes = bytes;
        model.position = start;
        int c = modelRead(model);
        while (c != configEndOfFile && c != expectedChar) c = modelRead(model);
        int64_t stop = model.position;
        modelGiveBack(model);

        setConfigFilePosition(file, start);
        ASSERT_EQ(skipConfigPast(file, target), c != configEndOfFile)
            << "window " << window << ", from " << start;
        ASSERT_EQ(configFilePosition(file), stop) << "window " << window << ", from " << start;
        giveBackConfigChar(file);
        ASSERT_EQ(configFilePosition(file), model.position)
            << "window " << window << ", from " << start;
      }
    }
  }
}

TEST_F(FileFixture, WriteOverwritesInPlaceAndReadingSeesIt) {
  open("NodeID = 00\r\nVID = 34 12\r\n");
  ASSERT_EQ(readConfigChar(*file), 'N');  // the window now holds the file
  setConfigFilePosition(*file, 9);
  ASSERT_TRUE(writeConfigBytes(*file, "AB", 2));
  EXPECT_EQ(configFilePosition(*file), 11);
  EXPECT_EQ(readConfigChar(*file), '\n');
  setConfigFilePosition(*file, 8);
  EXPECT_EQ(readConfigChar(*file), ' ');
  EXPECT_EQ(readConfigChar(*file), 'A');
  EXPECT_EQ(readConfigChar(*file), 'B');
  ASSERT_TRUE(closeConfigFile(*file));
  EXPECT_EQ(readFile(path), "NodeID = AB\r\nVID = 34 12\r\n");
}

TEST_F(FileFixture, WriteOutsideTheWindowKeepsReadsConsistent) {
  std::string bytes(2 * defaultConfigWindowSize + 10, 'x');
  open(bytes);
  ASSERT_EQ(readConfigChar(*file), 'x');
  const int64_t far = defaultConfigWindowSize + 500;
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
  EXPECT_EQ(readFile(path), bytes);
}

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
  EXPECT_EQ(readFile(path), contents);
}

TEST_F(FileFixture, OpenNeitherCreatesNorTruncates) {
  std::string missing = directory.file("missing.cfg");
  EXPECT_EQ(openConfigFile(*file, missing.c_str()), FileOpenResult::cannotOpen);
  EXPECT_FALSE(configFileIsOpen(*file));
  EXPECT_FALSE(std::filesystem::exists(missing));

  open("VID = 34 12\n");
  EXPECT_TRUE(configFileIsOpen(*file));
  EXPECT_TRUE(closeConfigFile(*file));
  EXPECT_FALSE(configFileIsOpen(*file));
  EXPECT_TRUE(closeConfigFile(*file));  // closing a closed file succeeds
  EXPECT_EQ(readFile(path), "VID = 34 12\n");
}

TEST_F(FileFixture, RewindMovesToTheStart) {
  open("ab");
  readConfigChar(*file);
  readConfigChar(*file);
  ASSERT_TRUE(rewindConfigFile(*file));
  EXPECT_EQ(configFilePosition(*file), 0);
  EXPECT_EQ(readConfigChar(*file), 'a');
}

// A file that is no regular file is refused before a byte is read: a device reads
// forever or nothing, a FIFO blocks or ends at once, and none keeps what is written.
TEST_F(FileFixture, OnlyARegularFileOpens) {
  std::string fifo = directory.file("fifo.cfg");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string link = directory.file("zero.cfg");
  ASSERT_EQ(symlink("/dev/zero", link.c_str()), 0);
  for (const std::string& special : {fifo, link, std::string("/dev/null")}) {
    EXPECT_EQ(openConfigFile(*file, special.c_str()), FileOpenResult::notRegularFile) << special;
    EXPECT_FALSE(configFileIsOpen(*file));
  }
}

// The second reading sees the file as it is on disk, not the window of the first: an
// edit between the two passes is read, not overwritten at stale offsets.
TEST_F(FileFixture, RewindReadsTheFileAgainFromTheDisk) {
  open("ab\x1a");
  EXPECT_EQ(readConfigChar(*file), 'a');
  writeFile(path, "xy\x1a");
  ASSERT_TRUE(rewindConfigFile(*file));
  EXPECT_EQ(readConfigChar(*file), 'x');
}

TEST(ConfigFileSystem, RewindFailsOnAFileThatCannotSeek) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  auto file = std::make_unique<ConfigFile>();
  attachConfigFile(*file, SystemFile{ends[0]});
  ASSERT_TRUE(rewindConfigFile(*file));
  EXPECT_EQ(readConfigChar(*file), configEndOfFile);  // nothing can be read at an offset
  EXPECT_TRUE(file->readFailed);
  closeConfigFile(*file);
  close(ends[1]);
}

TEST(ConfigFileSystem, CloseFailsWhenTheFileCannotBeSynced) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  auto file = std::make_unique<ConfigFile>();
  attachConfigFile(*file, SystemFile{ends[1]});  // fsync of a pipe fails
  EXPECT_FALSE(closeConfigFile(*file));
  EXPECT_FALSE(configFileIsOpen(*file));
  close(ends[0]);
}

// A window smaller than the file (as the DOS build uses) reads and writes the same.
TEST(ConfigFileSystem, SmallWindowReadsAndWritesAcrossItsEdges) {
  Scratch directory;
  std::string path = directory.file("6B51.cfg");
  std::string bytes;
  for (int i = 0; i < 300; ++i) bytes += (i % 7 == 6) ? std::string("\r\n") : std::string(1, char('a' + i % 26));
  writeFile(path, bytes);
  ConfigFile file;
  ASSERT_EQ(openConfigFile(file, path.c_str(), minimumConfigWindowSize), FileOpenResult::opened);
  std::string read;
  for (int c = readConfigChar(file); c != configEndOfFile; c = readConfigChar(file)) {
    read += static_cast<char>(c);
  }
  std::string expected;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    expected += bytes[i];
  }
  EXPECT_EQ(read, expected);
  setConfigFilePosition(file, 63);  // across the first window's edge
  ASSERT_TRUE(writeConfigBytes(file, "XY", 2));
  ASSERT_TRUE(closeConfigFile(file));
  bytes.replace(63, 2, "XY");
  EXPECT_EQ(readFile(path), bytes);
}

// The rewritten values reach the file at a flush or the close; a file that takes no
// writes must make them fail, so the run reports that the address was not saved.
TEST_F(FileFixture, OverwrittenBytesThatCannotBeStoredFailTheFlushAndTheClose) {
  std::string readOnlyPath = directory.file("readonly.cfg");
  writeFile(readOnlyPath, "NodeID = 00 11 22 33 44 55\n");
  auto readOnly = std::make_unique<ConfigFile>();
  attachConfigFile(*readOnly, SystemFile{::open(readOnlyPath.c_str(), O_RDONLY)});
  setConfigFilePosition(*readOnly, 24);
  EXPECT_TRUE(writeConfigBytes(*readOnly, "56", 2));
  EXPECT_FALSE(flushConfigFile(*readOnly));
  setConfigFilePosition(*readOnly, 24);
  EXPECT_TRUE(writeConfigBytes(*readOnly, "57", 2));
  EXPECT_FALSE(closeConfigFile(*readOnly));
  EXPECT_EQ(readFile(readOnlyPath), "NodeID = 00 11 22 33 44 55\n");
}

// The file closes with the ConfigFile, writing what was overwritten.
TEST_F(FileFixture, DestroyingTheFileWritesAndCloses) {
  writeFile(path, "NodeID = 00 11 22 33 44 55\n");
  {
    ConfigFile scoped;
    ASSERT_EQ(openConfigFile(scoped, path.c_str()), FileOpenResult::opened);
    setConfigFilePosition(scoped, 24);
    ASSERT_TRUE(writeConfigBytes(scoped, "56", 2));
  }
  EXPECT_EQ(readFile(path), "NodeID = 00 11 22 33 44 56\n");
}

}  // namespace
