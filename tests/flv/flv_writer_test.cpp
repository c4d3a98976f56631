// The fixture writer: byte layout of header, tags and back pointers, and reading its files back.
#include <gtest/gtest.h>

#include "flvwriter/flv_writer.h"
#include "flvwriter/mp3_fixture.h"

namespace {

using flvwriter::Bytes;

// The timestamp has four different bytes because FLV stores its low 24 bits first and the high
// byte after them: 0x01020304 is written 02 03 04 01.
TEST(FlvWriter, WritesHeaderTagsAndBackPointers) {
  flvwriter::FlvWriter w;
  const uint8_t payload[] = {0xAA, 0xBB};
  w.Video(0x01020304, flvwriter::Vp6Data(true, payload, 0x11));
  const Bytes& b = w.bytes();
  // clang-format off
  const Bytes expected = {'F', 'L', 'V', 1, 5, 0, 0, 0, 9,  // header, data offset 9
                          0, 0, 0, 0,                        // back pointer 0
                          9, 0, 0, 4, 0x02, 0x03, 0x04, 0x01, 0, 0, 0,  // video, size 4, timestamp
                          0x14, 0x11, 0xAA, 0xBB,            // key frame VP6, adjustment, payload
                          0, 0, 0, 15};                      // back pointer 11 + 4
  // clang-format on
  EXPECT_EQ(b, expected);
  // 9 bytes of file header, 4 of the first back pointer and 11 of the tag header come before the
  // data.
  EXPECT_EQ(w.tagDataOffset(0), 24u);
}

// The first byte packs two nibbles: 0x25 is inter frame 2 with codec 5, 0xAF starts with audio
// format 10, and 0x54 is info frame 5 with codec 4. In the alpha tag the adjustment byte and a
// 24-bit picture size of 3 follow, which tells a reader where the alpha payload starts.
TEST(FlvWriter, WritesAlphaOffsetAndAudioFormat) {
  const uint8_t picture[] = {1, 2, 3}, alpha[] = {9, 8};
  EXPECT_EQ(flvwriter::Vp6AlphaData(false, picture, alpha), (Bytes{0x25, 0, 0, 0, 3, 1, 2, 3, 9, 8}));
  EXPECT_EQ(flvwriter::AudioData(flvwriter::kAac, picture), (Bytes{0xAF, 1, 2, 3}));
  EXPECT_EQ(flvwriter::VideoData(flvwriter::kInfoFrame, flvwriter::kVp6, Bytes{0}), (Bytes{0x54, 0}));
}

TEST(FlvWriter, ReadsBackWhatItWrote) {
  flvwriter::FlvWriter w;
  w.Script(0, flvwriter::OnMetaData(flvwriter::AmfArray().Number("width", 64)));
  w.Audio(7, flvwriter::AudioData(flvwriter::kMp3, Bytes{1, 2, 3}));
  // A timestamp above 24 bits survives the round trip only if the extension byte is both written
  // and read.
  w.Video(0xFF000001u, flvwriter::Vp6Data(false, Bytes{5}));
  const auto tags = flvwriter::ReadTags(w.bytes());
  ASSERT_EQ(tags.size(), 3u);
  EXPECT_EQ(tags[1].type, flvwriter::kAudioTag);
  EXPECT_EQ(tags[1].timestampMs, 7u);
  EXPECT_EQ(tags[1].data, (Bytes{0x2F, 1, 2, 3}));
  EXPECT_EQ(tags[2].timestampMs, 0xFF000001u);
  EXPECT_EQ(tags[2].dataOffset, w.tagDataOffset(2));
  // Five bytes into the third tag's 11-byte header, so only the two tags before it are complete.
  EXPECT_EQ(flvwriter::ReadTags(w.Truncated(w.tagOffset(2) + 5)).size(), 2u);
  EXPECT_EQ(w.Truncated(10).size(), 10u);
}

TEST(FlvWriter, TimestampPatterns) {
  EXPECT_EQ(flvwriter::ConstantTimestamps(3, 40, 100), (std::vector<uint32_t>{100, 140, 180}));
  const auto ntsc = flvwriter::NtscTimestamps(4);
  // Frames are 1001/30 ms apart, cut down to whole milliseconds: 33.37, 66.73 and 100.1 become 33,
  // 66 and 100. Rounding would give 67 for the third.
  EXPECT_EQ(ntsc, (std::vector<uint32_t>{0, 33, 66, 100}));
}

// The sizes repeat and the last piece takes what is left: 2, 3, then 2 again, which uses up the
// seven bytes exactly.
TEST(FlvWriter, SplitsBytesIntoCyclingPieces) {
  const Bytes bytes = {1, 2, 3, 4, 5, 6, 7};
  const size_t sizes[] = {2, 3};
  const auto pieces = flvwriter::SplitBytes(bytes, sizes);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0], (Bytes{1, 2}));
  EXPECT_EQ(pieces[1], (Bytes{3, 4, 5}));
  EXPECT_EQ(pieces[2], (Bytes{6, 7}));
}

TEST(Mp3Fixture, EncodesWholeFramesAndMuxesThem) {
  const auto stream = flvwriter::EncodeMp3(flvwriter::SinePcm(44100, 2, 44100), 2, 44100);
  ASSERT_GE(stream.frames.size(), 38u);  // one second of 1152-sample frames
  EXPECT_EQ(stream.channels, 2u);
  EXPECT_EQ(stream.samplesPerFrame, 1152u);
  flvwriter::FlvWriter w;
  // Pieces of 300 bytes ignore the MP3 frame borders, so a tag can start in the middle of a frame.
  const size_t pieces[] = {300};
  flvwriter::AddMp3Tags(w, stream, pieces, 1000);
  const auto tags = flvwriter::ReadTags(w.bytes());
  Bytes joined;
  for (const auto& tag : tags) {
    EXPECT_EQ(tag.data[0], 0x2F);
    // The first byte of the tag data is the audio format, not MP3 data. Without it the pieces must
    // join to the encoder's stream with nothing lost or repeated.
    joined.insert(joined.end(), tag.data.begin() + 1, tag.data.end());
  }
  EXPECT_EQ(joined, stream.Joined());
  EXPECT_EQ(tags[0].timestampMs, 1000u);
  // A tag is stamped with the start of the frame its first byte lies in: one frame is 1152 * 1000
  // / 44100 = 26 ms in whole numbers, so 1026.
  EXPECT_EQ(tags[2].timestampMs, 1000u + 1152 * 1000 / 44100);  // bytes 600.. lie in the second frame
}

}  // namespace
