// DescribePlugin, DescribeFileType and the pixel format, byte by byte.
#include <cstdint>
#include <cstring>
#include <vector>

#include "flv_bytes.h"
#include "plugin_fixture.h"

TEST_F(PluginTest, DescribePluginWritesItsFourFieldsAndAnswers400) {
  testhost::PluginCaps caps;
  // The whole answer is 400 here, so this call has its own non-zero success code, unlike the 0
  // that DescribeFileType gives for index 0.
  EXPECT_EQ(host.DescribePlugin(&caps), 400);
  EXPECT_EQ(caps.at16, 1u);
  EXPECT_EQ(caps.at48, 0u);
  EXPECT_EQ(caps.at52, 1u);
  EXPECT_EQ(caps.at68, 0u);
  // 64-bit stores: the low word 1, the high word 0.
  EXPECT_EQ(testhost::Field<std::uint32_t>(caps.raw, 16), 1u);
  EXPECT_EQ(testhost::Field<std::uint32_t>(caps.raw, 20), 0u);
  EXPECT_EQ(testhost::Field<std::uint32_t>(caps.raw, 52), 1u);
  EXPECT_EQ(testhost::Field<std::uint32_t>(caps.raw, 56), 0u);
}

TEST_F(PluginTest, DescribeFileTypeIndexZeroFillsEveryField) {
  // The 0xEE fill tells a written zero from an untouched byte; with a zeroed record the two
  // terminator checks below would prove nothing.
  std::vector<std::uint8_t> record(320, 0xEE);
  testhost::FileType type;
  EXPECT_EQ(host.DescribeFileType(0, &type, &record), 0);
  EXPECT_EQ(type.fileType, 0x464C5620u);
  EXPECT_EQ(std::memcmp(record.data(), "\x20\x56\x4C\x46", 4), 0);  // little-endian "FLV "
  EXPECT_EQ(type.flags, 0xE008u);
  EXPECT_EQ(type.name, "FLV");
  // The name starts at 12 and takes three bytes, so its terminator is byte 15; the short name at
  // 268 ends the same way at 271.
  EXPECT_EQ(record[12 + 3], 0);  // terminator
  EXPECT_EQ(type.shortName, "FLV");
  EXPECT_EQ(record[268 + 3], 0);
  EXPECT_EQ(std::memcmp(record.data() + 300, "flv", 3), 0);
  // No terminator behind the extension, and the unnamed bytes stay as they were.
  EXPECT_EQ(record[303], 0xEE);
  // The three loops cover the gaps between fields: 8 to 11, 16 to 267 and 272 to 299. Clearing a
  // whole name field instead of writing four bytes would fail here.
  for (std::size_t i = 8; i < 12; ++i) EXPECT_EQ(record[i], 0xEE) << i;
  for (std::size_t i = 12 + 4; i < 268; ++i) EXPECT_EQ(record[i], 0xEE) << i;
  for (std::size_t i = 268 + 4; i < 300; ++i) EXPECT_EQ(record[i], 0xEE) << i;
}

TEST_F(PluginTest, DescribeFileTypeOtherIndexesAnswer301AndLeaveTheRecord) {
  // Index 1 is refused already, so the plug-in offers a single file type; negative and large
  // values take the same path.
  for (const std::int32_t index : {1, 2, -1, 1000}) {
    std::vector<std::uint8_t> record(320, 0x5A);
    const std::vector<std::uint8_t> before = record;
    EXPECT_EQ(host.DescribeFileType(index, nullptr, &record), 301) << index;
    EXPECT_EQ(record, before) << index;
  }
}

class PixelFormatTest : public PluginTest {
 protected:
  void SetUp() override {
    // The base class loads the plug-in, which must happen before the clip can be opened through
    // it.
    PluginTest::SetUp();
    flvtest::FlvBytes().Video(0).Write(dir / "clip.flv");
    ASSERT_EQ(clip.Open(dir.File("clip.flv")), 0);
  }
  flvtest::TempDir dir;
  testhost::Clip clip{host};
};

TEST_F(PixelFormatTest, IndexZeroWritesBgraBytesAtOffsetEight) {
  // The instance pointer goes into the first eight bytes and the answer is expected at offset 8.
  std::vector<std::uint8_t> record(16, 0);
  void* instance = clip.Instance();
  std::memcpy(record.data(), &instance, sizeof instance);
  EXPECT_EQ(host.Call(testhost::kGetPixelFormat, nullptr, record.data()), 0);
  EXPECT_EQ(std::memcmp(record.data() + 8, "bgra", 4), 0);
  // The same four bytes read as a little-endian number: 'b' is 0x62 and becomes the lowest byte.
  EXPECT_EQ(testhost::Field<std::uint32_t>(record, 8), 0x61726762u);
  EXPECT_EQ(testhost::Field<std::uint32_t>(record, 12), 0u);  // nothing behind it
}

TEST_F(PixelFormatTest, OtherIndexesAnswer301) {
  std::uint32_t format = 0;
  EXPECT_EQ(clip.GetPixelFormat(1, &format), 301);
  EXPECT_EQ(format, 0u);
  EXPECT_EQ(clip.GetPixelFormat(0, &format), 0);
  EXPECT_EQ(format, 0x61726762u);
}

TEST_F(PixelFormatTest, FrameSizeIsZeroBeforeAnyPictureIsSeen) {
  // Starting at 7 shows that the zeros are written by the call and not left over.
  std::uint32_t width = 7, height = 7;
  EXPECT_EQ(clip.GetFrameSize(&width, &height), 0);
  EXPECT_EQ(width, 0u);
  EXPECT_EQ(height, 0u);
}
