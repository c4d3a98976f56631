/*
 * Runs Vex::File against real files in a temporary folder, checking result codes, byte counts and
 * positions. The fixture writes a ten-byte file before each test, and a test opens it with
 * OpenRead or calls Create with its own flags. Paths pass through U16 because Create takes UTF-16.
 * Success is kFileOk and failures are negative, so refusals are tested with "less than 0" rather
 * than an exact code.
 */
#include "platform/file.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "host/flv_bytes.h"
#include "platform/strings.h"

namespace {

// The calls below use the result as a temporary, so its c_str() pointer is valid only until the
// Create call it is passed to returns.
std::u16string U16(const std::filesystem::path& path) { return platform::Utf8ToUtf16(flvtest::Utf8(path)); }

// GoogleTest builds a new fixture object for each test, so no test sees another's changes to the
// folder or the file.
class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path = dir / "data.bin";
    // Each digit equals its own offset, so the byte read tells where the read began.
    flvtest::WriteFile(path, "0123456789");
  }
  std::int32_t OpenRead(Vex::File& file) {
    return file.Create(U16(path).c_str(), Vex::kFileAccessRead, Vex::kFileShareRead, Vex::kFileOpenExisting,
                       Vex::kFileAttributeSequential, false);
  }
  flvtest::TempDir dir;
  std::filesystem::path path;
};

}  // namespace

TEST_F(FileTest, ReadsAndSeeksWithEveryMoveMethod) {
  Vex::File file;
  ASSERT_EQ(OpenRead(file), Vex::kFileOk);
  EXPECT_EQ(file.SizeOnDisk(), 10u);
  char buffer[16] = {};
  std::uint32_t got = 0;
  // Reading moves the position by the count delivered: four bytes from 0 leave it at 4.
  EXPECT_EQ(file.Read(buffer, 4, &got), Vex::kFileOk);
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  std::int64_t position = -1;
  EXPECT_EQ(file.GetFilePointer(&position), Vex::kFileOk);
  EXPECT_EQ(position, 4);

  // 4 + 2 = 6, so the next byte is '6'.
  EXPECT_EQ(file.SetFilePointer(2, Vex::kFileFromCurrent), Vex::kFileOk);
  EXPECT_EQ(file.Read(buffer, 1, &got), Vex::kFileOk);
  EXPECT_EQ(buffer[0], '6');
  // The offset is added to the size: 10 - 3 = 7.
  EXPECT_EQ(file.SetFilePointer(-3, Vex::kFileFromEnd), Vex::kFileOk);
  EXPECT_EQ(file.Read(buffer, 1, &got), Vex::kFileOk);
  EXPECT_EQ(buffer[0], '7');
  EXPECT_EQ(file.SetFilePointer(1, Vex::kFileFromStart), Vex::kFileOk);
  EXPECT_EQ(file.Read(buffer, 1, &got), Vex::kFileOk);
  EXPECT_EQ(buffer[0], '1');
}

TEST_F(FileTest, ReadAtTheEndIsShortNotAFailure) {
  Vex::File file;
  ASSERT_EQ(OpenRead(file), Vex::kFileOk);
  ASSERT_EQ(file.SetFilePointer(8, Vex::kFileFromStart), Vex::kFileOk);
  char buffer[16];
  // Starts at a wrong value so that the count must really be written. From offset 8 of 10, a
  // request for 16 bytes delivers 2.
  std::uint32_t got = 99;
  EXPECT_EQ(file.Read(buffer, 16, &got), Vex::kFileOk);
  EXPECT_EQ(got, 2u);
  // At the end a read still succeeds with a count of 0, so callers have to test the count, not the
  // result, to stop.
  EXPECT_EQ(file.Read(buffer, 16, &got), Vex::kFileOk);
  EXPECT_EQ(got, 0u);
}

TEST_F(FileTest, SeekingBeforeTheStartOrWithAnUnknownMethodFails) {
  Vex::File file;
  ASSERT_EQ(OpenRead(file), Vex::kFileOk);
  EXPECT_LT(file.SetFilePointer(-1, Vex::kFileFromStart), 0);
  // One byte too far: 10 - 11 = -1.
  EXPECT_LT(file.SetFilePointer(-11, Vex::kFileFromEnd), 0);
  EXPECT_LT(file.SetFilePointer(0, 3), 0);
  std::int64_t position = -1;
  EXPECT_EQ(file.GetFilePointer(&position), Vex::kFileOk);
  EXPECT_EQ(position, 0);  // failed seeks leave the position
}

TEST_F(FileTest, CreateRefusesEverythingButReadingAnExistingFile) {
  struct Case {
    const char* what;
    std::uint32_t access, share, disposition;
  };
  // Each row spoils one argument of a combination that otherwise opens, so the refusal can be put
  // down to that argument.
  const Case cases[] = {
      {"no read access", 0, Vex::kFileShareRead, Vex::kFileOpenExisting},
      {"unknown access bit (write)", Vex::kFileAccessRead | 0x40000000u, Vex::kFileShareRead, Vex::kFileOpenExisting},
      {"unknown share bit", Vex::kFileAccessRead, 0x10, Vex::kFileOpenExisting},
      {"create disposition", Vex::kFileAccessRead, Vex::kFileShareRead, 1},
      {"truncate disposition", Vex::kFileAccessRead, Vex::kFileShareRead, 5},
  };
  for (const Case& c : cases) {
    Vex::File file;
    EXPECT_LT(file.Create(U16(path).c_str(), c.access, c.share, c.disposition, 1, false), 0) << c.what;
    EXPECT_FALSE(file.IsOpen()) << c.what;
  }
  // A missing file is never created.
  Vex::File file;
  const auto missing = dir / "missing.bin";
  // Flags 3 and 3 do open an existing file in the tests below, so here the missing name is the
  // cause.
  EXPECT_LT(file.Create(U16(missing).c_str(), 3, 3, Vex::kFileOpenExisting, 1, false), 0);
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_LT(file.Create(nullptr, 1, 1, Vex::kFileOpenExisting, 1, false), 0);
  EXPECT_LT(file.Create(U16(dir.Path()).c_str(), 1, 1, Vex::kFileOpenExisting, 1, false), 0);  // a folder
}

TEST_F(FileTest, BothImporterFlagSetsOpenAReadOnlyFileWithoutChangingIt) {
  ::chmod(flvtest::Utf8(path).c_str(), 0444);
  // Taken after the permission change and before the first open, as the reference for the
  // comparison at the end.
  const auto before = std::filesystem::last_write_time(path);
  // The value serves as both access and share flags. Mode 0444 refuses write access to an ordinary
  // user, so 3 can succeed only if the file is opened for reading alone.
  for (const std::uint32_t flags : {1u, 3u}) {
    Vex::File file;
    EXPECT_EQ(file.Create(U16(path).c_str(), flags, flags, Vex::kFileOpenExisting, 1, false), Vex::kFileOk) << flags;
    std::uint64_t time = 0;
    EXPECT_EQ(file.GetLastModificationTime(&time), Vex::kFileOk);
    EXPECT_NE(time, 0u);
    file.Close();
    EXPECT_FALSE(file.IsOpen());
  }
  EXPECT_EQ(std::filesystem::file_size(path), 10u);
  EXPECT_EQ(std::filesystem::last_write_time(path), before);
}

TEST_F(FileTest, ModificationTimeFollowsChanges) {
  Vex::File file;
  // Others may write (share flags 3): on Windows, share flags 1 refuse the change below.
  ASSERT_EQ(file.Create(U16(path).c_str(), 3, 3, Vex::kFileOpenExisting, 1, false), Vex::kFileOk);
  std::uint64_t first = 0, second = 0;
  ASSERT_EQ(file.GetLastModificationTime(&first), Vex::kFileOk);
  // Three seconds stay visible even on file systems that store times in steps of two seconds. The
  // file remains open, so the second query must fetch the current time, not one remembered from
  // Create.
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(3));
  ASSERT_EQ(file.GetLastModificationTime(&second), Vex::kFileOk);
  EXPECT_NE(first, second);
}

TEST_F(FileTest, ClosedFileAnswersFailures) {
  Vex::File file;
  char buffer[4];
  std::uint32_t got = 7;
  std::int64_t position = 0;
  std::uint64_t time = 0;
  EXPECT_LT(file.Read(buffer, 4, &got), 0);
  // A failed read also clears the count, so a caller that looks only at the count sees no data.
  EXPECT_EQ(got, 0u);
  EXPECT_LT(file.SetFilePointer(0, Vex::kFileFromStart), 0);
  EXPECT_LT(file.GetFilePointer(&position), 0);
  EXPECT_LT(file.GetLastModificationTime(&time), 0);
  // There is no result code here, so a closed file answers size 0.
  EXPECT_EQ(file.SizeOnDisk(), 0u);
  file.Close();  // harmless
}

TEST_F(FileTest, NonAsciiNamesOpen) {
  // The name holds UTF-8 sequences of two, three and four bytes; the last becomes a surrogate pair
  // in the path given to Create.
  const auto named = dir / "\xC3\xA9t\xC3\xA9-\xE4\xB8\xAD-\xF0\x9F\x8E\xAC.bin";
  flvtest::WriteFile(named, "xyz");
  Vex::File file;
  ASSERT_EQ(file.Create(U16(named).c_str(), 1, 1, Vex::kFileOpenExisting, 1, false), Vex::kFileOk);
  EXPECT_EQ(file.SizeOnDisk(), 3u);
}
