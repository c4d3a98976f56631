// The importer instance's open, close and release, and the header reader with its backwards
// walk to the last video tag.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "flv/flv_clip_reader.h"
#include "flv_bytes.h"
#include "platform/memory.h"
#include "platform/strings.h"

namespace {

using Reader = FlvClipReader::FlvClipReader;
using host::HostResult;

// Drives the reader directly, without loading the plug-in. Open and OpenBytes fill the host's
// record as a caller would, and reader and fileRef live on between calls, so a test can close and
// reopen the same instance.
class ReaderTest : public ::testing::Test {
 protected:
  HostResult Open(const std::string& name) {
    // Kept in a member because record.path points into this string; a local one would be gone
    // after Open while the record still pointed at it.
    path = platform::Utf8ToUtf16(dir.File(name));
    record = {};
    record.path = path.c_str();
    return reader.Open(host::FileRefPlace(&fileRef), &record);
  }
  HostResult OpenBytes(const flvtest::FlvBytes& bytes) {
    bytes.Write(dir / "clip.flv");
    return Open("clip.flv");
  }

  flvtest::TempDir dir;
  Reader reader;
  std::u16string path;
  host::FileOpenRecord record{};
  std::int64_t fileRef = 0;
};

}  // namespace

TEST_F(ReaderTest, ConstructionSetsTheInitialState) {
  // 15 is the value both codec states hold until something is learnt; the reopening test expects
  // it again after a changed file.
  EXPECT_EQ(reader.videoCodecState, 15);
  EXPECT_EQ(reader.audioCodecState, 15);
  EXPECT_EQ(reader.pixelAspectNumerator, 1u);
  EXPECT_EQ(reader.pixelAspectDenominator, 1u);
  EXPECT_FALSE(reader.headerRead);
  EXPECT_FALSE(reader.scanComplete);
  EXPECT_FALSE(reader.lastDecodedIndex.has_value());
  EXPECT_EQ(reader.nextTagOffset, 0u);
  EXPECT_EQ(reader.Width(), 0u);
  EXPECT_EQ(reader.Height(), 0u);
}

TEST_F(ReaderTest, HeaderGivesTheDataOffset) {
  auto bytes = flvtest::FlvBytes().Video(0);
  std::vector<std::uint8_t> raw = bytes.Bytes();
  // The data offset is stored high byte first. This one lies far behind the end of the file, and
  // Open still succeeds: it takes the offset as it stands.
  raw[5] = 0x01, raw[6] = 0x02, raw[7] = 0x03, raw[8] = 0x04;
  std::ofstream(dir / "clip.flv", std::ios::binary).write(reinterpret_cast<const char*>(raw.data()), raw.size());
  EXPECT_EQ(Open("clip.flv"), HostResult::Success);
  EXPECT_EQ(reader.nextTagOffset, 0x01020304u);
  EXPECT_TRUE(reader.headerRead);
  // The host's fileRef is the address of the reader's file object, held as a 64-bit integer.
  EXPECT_EQ(fileRef, static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(reader.file.get())));
}

TEST_F(ReaderTest, LastVideoTimestampFromTheEnd) {
  struct Case {
    const char* what;
    flvtest::FlvBytes bytes;
    std::uint32_t expected;
  };
  // The walk starts at the back pointer that ends the file and goes from tag to tag towards the
  // front until it meets a video tag with a picture. If it finds none, the timestamp stays 0 and
  // Open still succeeds. In the last row 0xFFFFFFEC is -20, and the step -4 - (-20) = +16 leads
  // forward. In the extended row the low 24 bits, 0x345678, and the top byte 0x12 are stored apart
  // and must be joined.
  Case cases[] = {
      {"video last", flvtest::FlvBytes().Video(0).Video(40).Video(80), 80},
      {"audio behind the video", flvtest::FlvBytes().Video(0).Video(1000).Audio(990).Audio(1020).Audio(1050), 1000},
      {"extended timestamp", flvtest::FlvBytes().Video(0).Video(0x12345678), 0x12345678},
      {"script tag behind", flvtest::FlvBytes().Video(0).Video(500).Tag(18, 0, {2, 0, 0}), 500},
      // Video info / command tags (frame type 5) carry no picture: the walk passes over them.
      {"video info tag behind", flvtest::FlvBytes().Video(0).Video(500).Tag(9, 700, {0x54, 0x00}), 500},
      {"empty video tag behind", flvtest::FlvBytes().Video(0).Video(500).Tag(9, 700, {}), 500},
      {"no video", flvtest::FlvBytes().Audio(0).Audio(20), 0},
      {"no tags", flvtest::FlvBytes(), 0},
      // A back pointer that points outside the file ends the walk quietly.
      {"back pointer too large", flvtest::FlvBytes().Video(0).Video(40).LastBackPointer(100000), 0},
      // A step forward ends the walk.
      {"back pointer of minus twenty", flvtest::FlvBytes().Video(0).Audio(10).LastBackPointer(0xFFFFFFEC), 0},
  };
  for (Case& c : cases) {
    // A new reader for each row, because all rows use the same path and a reused one could carry
    // over what it learnt from the row before.
    Reader fresh;
    c.bytes.Write(dir / "clip.flv");
    path = platform::Utf8ToUtf16(dir.File("clip.flv"));
    record = {};
    record.path = path.c_str();
    EXPECT_EQ(fresh.Open(host::FileRefPlace(&fileRef), &record), HostResult::Success) << c.what;
    EXPECT_EQ(fresh.lastVideoTimestamp, c.expected) << c.what;
  }
}

TEST_F(ReaderTest, BackPointerGivingAStepOfZeroEndsTheWalk) {
  // The back pointer in front of the last tag reads 0xFFFFFFFC: a step of -4 - b = 0 from
  // there would land on the same tag again, for ever.
  std::vector<std::uint8_t> raw = flvtest::FlvBytes().Video(5).Audio(0).Audio(10).Bytes();
  // Counted from the end: the final back pointer (4), the last audio tag (11 + 8) and the pointer
  // sought (4). The file has 90 bytes, so this is offset 63.
  const std::size_t inFrontOfLastTag = raw.size() - 4 - (11 + 8) - 4;
  for (int i = 0; i < 4; ++i) raw[inFrontOfLastTag + i] = i < 3 ? 0xFF : 0xFC;
  std::ofstream(dir / "clip.flv", std::ios::binary).write(reinterpret_cast<const char*>(raw.data()), raw.size());
  EXPECT_EQ(Open("clip.flv"), HostResult::Success);
  // The video tag at 5 exists, but the walk must stop before reaching it; a reader that kept
  // stepping by 0 would hang here instead of failing.
  EXPECT_EQ(reader.lastVideoTimestamp, 0u);
}

TEST_F(ReaderTest, ZeroBackPointerStopsTheWalk) {
  // The audio tag's back pointer claims 0 ("no tag before"), so the video tag before it is
  // never reached.
  flvtest::FlvBytes bytes;
  bytes.Video(300).Audio(310);
  std::vector<std::uint8_t> raw = bytes.Bytes();
  // Back pointer in front of the audio tag: right behind the video tag.
  const std::size_t videoEnd = 9 + 4 + 11 + 16;
  // The video tag ends at 40, so bytes 40 to 43 held 27, the size of its header and data. Zeroing
  // them cuts the chain although the tag itself is intact.
  for (int i = 0; i < 4; ++i) raw[videoEnd + i] = 0;
  std::ofstream(dir / "clip.flv", std::ios::binary).write(reinterpret_cast<const char*>(raw.data()), raw.size());
  EXPECT_EQ(Open("clip.flv"), HostResult::Success);
  EXPECT_EQ(reader.lastVideoTimestamp, 0u);
}

TEST_F(ReaderTest, NotFlvFailsWithTheFileGone) {
  flvtest::WriteFile(dir / "clip.flv", "FLX\x01\x05\x00\x00\x00\x09");
  // Any value but -1 will do: it shows that the failed open overwrites what the host had there.
  fileRef = 77;
  EXPECT_EQ(Open("clip.flv"), HostResult::FileError);
  EXPECT_EQ(fileRef, -1);
  EXPECT_EQ(reader.file, nullptr);
  EXPECT_FALSE(reader.headerRead);
}

TEST_F(ReaderTest, CloseKeepsTheOpenFileTimeAndEmptiesFileRef) {
  ASSERT_EQ(OpenBytes(flvtest::FlvBytes().Video(0)), HostResult::Success);
  const std::uint64_t openTime = reader.fileTime;
  EXPECT_NE(openTime, 0u);
  EXPECT_EQ(reader.Close(host::FileRefPlace(&fileRef)), HostResult::Success);
  EXPECT_EQ(fileRef, -1);
  EXPECT_EQ(reader.file, nullptr);
  // The time outlives the close because the next Open needs it to tell whether the file has
  // changed.
  EXPECT_EQ(reader.fileTime, openTime);
  // Closing again does nothing.
  EXPECT_EQ(reader.Close(host::FileRefPlace(&fileRef)), HostResult::Success);
}

TEST_F(ReaderTest, ReopeningAChangedFileForgetsWhatWasLearntAndReadsTheHeaderAgain) {
  ASSERT_EQ(OpenBytes(flvtest::FlvBytes().Video(0).Video(40)), HostResult::Success);
  EXPECT_EQ(reader.lastVideoTimestamp, 40u);
  // Entries put in by hand stand for the results of a scan. Whether they survive the next Open
  // shows if the reader kept or dropped what it knew.
  reader.videoIndex.push_back({0, 16, 13, 0});
  reader.audioIndex.push_back({0, 7, 14});
  reader.scanComplete = true;
  reader.lastDecodedIndex = 0;
  reader.videoCodecState = 4;
  ASSERT_EQ(reader.Close(host::FileRefPlace(&fileRef)), HostResult::Success);

  // Unchanged: the index stays.
  ASSERT_EQ(Open("clip.flv"), HostResult::Success);
  // With the file time unchanged the index is trusted, which spares a new scan.
  EXPECT_EQ(reader.videoIndex.size(), 1u);
  EXPECT_TRUE(reader.scanComplete);
  ASSERT_EQ(reader.Close(host::FileRefPlace(&fileRef)), HostResult::Success);

  flvtest::FlvBytes().Video(0).Video(40).Video(80).Write(dir / "clip.flv");
  // The rewrite may fall within the same tick of the file system's clock, so the time is moved on
  // by five seconds to make the change certain to show.
  std::filesystem::last_write_time(dir / "clip.flv",
                                   std::filesystem::last_write_time(dir / "clip.flv") + std::chrono::seconds(5));
  ASSERT_EQ(Open("clip.flv"), HostResult::Success);
  EXPECT_TRUE(reader.videoIndex.empty());
  EXPECT_TRUE(reader.audioIndex.empty());
  EXPECT_FALSE(reader.scanComplete);
  EXPECT_FALSE(reader.lastDecodedIndex.has_value());
  EXPECT_TRUE(reader.headerRead);
  // The new last tag is at 80; a reader that kept its old header results would still say 40.
  EXPECT_EQ(reader.lastVideoTimestamp, 80u);
  EXPECT_EQ(reader.videoCodecState, 15);  // learnt anew, as by a fresh instance
}

TEST_F(ReaderTest, ReleaseClearsHeaderReadAndCloses) {
  ASSERT_EQ(OpenBytes(flvtest::FlvBytes().Video(0)), HostResult::Success);
  reader.audioCodecState = 32;
  reader.audioIndex.push_back({0, 7, 14});
  // Allocated with ZtNewPtr because Release is to dispose of this buffer; the pointer must be null
  // afterwards, so that nothing uses or frees it again.
  reader.audioBytes.data = ZtNewPtr(64);
  reader.audioBytes.capacity = 64;
  EXPECT_EQ(reader.Release(host::FileRefPlace(&fileRef)), HostResult::Success);
  // Release goes further than Close, which keeps the index for a later Open: here the header
  // state, the index and the buffer all go, along with the file.
  EXPECT_FALSE(reader.headerRead);
  EXPECT_TRUE(reader.audioIndex.empty());
  EXPECT_EQ(reader.audioBytes.data, nullptr);
  EXPECT_EQ(fileRef, -1);
  EXPECT_EQ(reader.file, nullptr);
}
