// The tag walk: what is indexed, where a limited walk stops and resumes, how the codecs settle,
// and how damaged files end it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "fake_files.h"
#include "flvwriter/mp3_fixture.h"
#include "reader_harness.h"

namespace {

using flvtest::FakeVideo;
using flvwriter::Bytes;
using flvwriter::FlvWriter;
using host::HostResult;

flvwriter::Mp3Stream ShortMp3(uint32_t channels = 2) {
  return flvwriter::EncodeMp3(flvwriter::SinePcm(44100 / 4, channels, 44100), channels, 44100);
}

TEST(TagWalk, IndexesFromTheFirstKeyFrameWithKeyIndexes) {
  FlvWriter w;
  w.Video(0, flvwriter::Vp6Data(false, fakevp6::InterPayload(99)));  // before any key frame
  flvtest::AddFakeVideo(w, {flvwriter::ConstantTimestamps(25, 40, 40), 10});
  flvtest::ReaderHarness h;
  ASSERT_EQ(h.Open(w.bytes()), HostResult::Success);
  ASSERT_EQ(h.reader.ScanTags(0), HostResult::Success);
  const auto& index = h.reader.videoIndex;
  ASSERT_EQ(index.size(), 25u);
  EXPECT_EQ(index[0].timestamp, 40u);
  EXPECT_EQ(index[0].size, 2u + 9u);
  EXPECT_EQ(index[0].offset, w.tagDataOffset(1));
  const uint32_t expectedKeys[] = {0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  10, 10, 10,
                                   10, 10, 10, 10, 10, 10, 10, 20, 20, 20, 20, 20};
  for (size_t k = 0; k < index.size(); ++k) EXPECT_EQ(index[k].keyIndex, expectedKeys[k]) << k;
  EXPECT_EQ(h.reader.videoCodecState, 4);
  EXPECT_EQ(h.reader.Width(), 64u);
  EXPECT_EQ(h.reader.Height(), 32u);
  EXPECT_TRUE(h.reader.scanComplete);
}

TEST(TagWalk, ALimitedWalkStopsAfterItsVideoTagsAndResumes) {
  FlvWriter w;
  w.Video(0, flvwriter::Vp6Data(false, fakevp6::InterPayload(99)));  // counted, not indexed
  flvtest::AddFakeVideo(w, {flvwriter::ConstantTimestamps(1200, 40), 100});
  flvtest::ReaderHarness h;
  ASSERT_EQ(h.Open(w.bytes()), HostResult::Success);
  ASSERT_EQ(h.reader.ScanTags(500), HostResult::Success);
  EXPECT_EQ(h.reader.videoIndex.size(), 499u);
  EXPECT_FALSE(h.reader.scanComplete);
  EXPECT_EQ(h.reader.nextTagOffset, w.tagOffset(500) - 4);  // the back pointer behind the 500th tag
  ASSERT_EQ(h.reader.ScanTags(500), HostResult::Success);
  ASSERT_EQ(h.reader.videoIndex.size(), 999u);
  EXPECT_EQ(h.reader.videoIndex[499].timestamp, 499u * 40);
  EXPECT_EQ(h.reader.videoIndex[499].keyIndex, 400u);
  ASSERT_EQ(h.reader.ScanTags(500), HostResult::Success);
  EXPECT_EQ(h.reader.videoIndex.size(), 1200u);
  EXPECT_TRUE(h.reader.scanComplete);
}

TEST(TagWalk, VideoInfoTagsAreNoPictures) {
  FlvWriter w;
  const Bytes info = flvwriter::VideoData(flvwriter::kInfoFrame, flvwriter::kVp6, Bytes{0});
  w.Video(0, info);  // first video tag: must not settle the codec or be probed
  flvtest::AddFakeVideo(w, {flvwriter::ConstantTimestamps(3, 40), 10});
  w.Video(120, info);  // between inter frames: must not become their key frame
  w.Video(120, flvwriter::Vp6Data(false, fakevp6::InterPayload(3)));
  flvtest::ReaderHarness h;
  ASSERT_EQ(h.Open(w.bytes()), HostResult::Success);
  ASSERT_EQ(h.Info(), HostResult::Success);
  ASSERT_EQ(h.reader.videoIndex.size(), 4u);
  EXPECT_EQ(h.reader.videoIndex[3].keyIndex, 0u);
  EXPECT_EQ(h.Video(h.FrameTime(3)), HostResult::Success);
  EXPECT_EQ(fakevp6::DecodedSerials().back(), 3u);
}

TEST(TagWalk, ScreenVideoIsUnsupportedEvenWithAudio) {
  FlvWriter w;
  w.Video(0, flvwriter::VideoData(flvwriter::kKeyFrame, flvwriter::kScreenVideo, Bytes{0, 0, 0x84, 0}));
  w.Video(40, flvwriter::VideoData(flvwriter::kInterFrame, flvwriter::kScreenVideo, Bytes{0, 0, 0x84, 0}));
  flvwriter::AddMp3Tags(w, ShortMp3());
  flvtest::ReaderHarness h;
  ASSERT_EQ(h.Open(w.bytes()), HostResult::Success);
  EXPECT_EQ(h.Info(), HostResult::UnsupportedVideoCodec);
  EXPECT_EQ(h.reader.videoCodecState, 14);
  EXPECT_TRUE(h.reader.videoIndex.empty());
  EXPECT_EQ(fakevp6::LiveDecoders(), 0);
  EXPECT_EQ(h.Video(0), HostResult::NoInstanceOrFrame);
}

TEST(TagWalk, AudioCodecSettlesOnTheFirstTagWithData) {
  struct Case {
    const char* what;
    std::vector<Bytes> tags;
    uint8_t state;
    HostResult info;
    size_t indexed;  // entries in the audio index (a decoder exists when there are any)
  };
  const Case cases[] = {
      // (Without AAC in the build the format stays settled, with nothing indexed.)
      {"empty tag first, then an AAC frame before any configuration",
       {{}, flvwriter::AudioData(flvwriter::kAac, Bytes{1, 2})},
       FLVIMPORT_HAVE_AAC ? 14 : 0xA0,
       HostResult::NoStreams,
       0},
      {"Nellymoser: no decoder",
       {flvwriter::AudioData(flvwriter::kNellymoser, Bytes{1, 2})},
       0x60,
       HostResult::NoStreams,
       0},
      {"MP3 without frames", {flvwriter::AudioData(flvwriter::kMp3, Bytes(50, 7))}, 14, HostResult::NoStreams, 0},
      {"PCM, then a tag of another format",
       {flvwriter::AudioData(flvwriter::kPcm, Bytes{1, 2}), flvwriter::AudioData(flvwriter::kMp3, Bytes{1, 2})},
       0,
       HostResult::Success,
       2},
  };
  for (const Case& c : cases) {
    FlvWriter w;
    for (const Bytes& tag : c.tags) w.Audio(0, tag);
    flvtest::ReaderHarness h;
    ASSERT_EQ(h.Open(w.bytes()), HostResult::Success);
    EXPECT_EQ(h.Info(), c.info) << c.what;
    EXPECT_EQ(h.reader.audioCodecState, c.state) << c.what;
    EXPECT_EQ(h.reader.audioIndex.size(), c.indexed) << c.what;
    EXPECT_EQ(h.reader.audioDecoder != nullptr, c.indexed != 0) << c.what;
  }
}

TEST(TagWalk, TagsWithoutDataAreWalkedPast) {
  FlvWriter w;
  w.Audio(0, {});
  w.Video(0, {});
  w.Script(0, {});
  flvtest::AddFakeVideo(w, {flvwriter::ConstantTimestamps(3, 40), 10});
  flvwriter::AddMp3Tags(w, ShortMp3());
  w.Audio(500, flvwriter::AudioData(flvwriter::kMp3, {}));  // MP3 tag without MP3 bytes
  flvtest::ReaderHarness h;
  ASSERT_EQ(h.Open(w.bytes()), HostResult::Success);
  ASSERT_EQ(h.Info(), HostResult::Success);
  EXPECT_EQ(h.reader.videoIndex.size(), 3u);
  EXPECT_EQ(h.reader.audioIndex.size(), ShortMp3().frames.size());
  EXPECT_TRUE(h.reader.scanComplete);
}

TEST(TagWalk, AMetadataSizeOnlyCropsThePaddingOfTheCodedSize) {
  struct Case {
    std::vector<std::pair<double, double>> metadata;  // width and height of each onMetaData tag
    bool metadataFirst;                               // before the first key frame, else after it
    uint16_t codedWidth, codedHeight;
    uint32_t width, height;
  };
  const Case cases[] = {
      {{{480, 360}}, true, 480, 368, 480, 360},      // 8 rows of padding cropped
      {{{401, 294}}, true, 416, 304, 401, 294},      // 15 and 10: less than a macroblock each
      {{{400, 288}}, true, 416, 304, 416, 304},      // 16 columns and rows: the coded size stands
      {{{640, 480}}, true, 320, 240, 320, 240},      // larger than the coded size: the coded size stands
      {{}, true, 96, 48, 96, 48},                    // no metadata size
      {{{0, 0}}, false, 96, 48, 96, 48},             // 0 after the key frame
      {{{16, 2}}, false, 96, 48, 96, 48},            // a tiny size after the key frame
      {{{90, 40}, {0, 0}}, true, 96, 48, 90, 40},    // 0 never replaces a known size
      {{{90, 40}, {16, 2}}, false, 96, 48, 96, 48},  // the smallest is kept, and crops too much
  };
  for (const Case& c : cases) {
    FlvWriter w;
    const auto addMetadata = [&] {
      for (const auto& [mw, mh] : c.metadata)
        w.Script(0, flvwriter::OnMetaData(flvwriter::AmfArray().Number("width", mw).Number("height", mh)));
    };
    if (c.metadataFirst) addMetadata();
    w.Video(0, flvwriter::Vp6Data(true, fakevp6::KeyPayload(0, c.codedWidth, c.codedHeight)));
    if (!c.metadataFirst) addMetadata();
    flvtest::AddFakeVideo(w, {flvwriter::ConstantTimestamps(4, 40, 40), 10, c.codedWidth, c.codedHeight});
    // A later key frame of another size changes nothing.
    w.Video(480, flvwriter::Vp6Data(true, fakevp6::KeyPayload(12, 16, 16)));
    flvtest::ReaderHarness h;
    ASSERT_EQ(h.Open(w.bytes()), HostResult::Success);
    ASSERT_EQ(h.Info(), HostResult::Success);
    EXPECT_EQ(h.info.width, c.width) << c.codedWidth << "x" << c.codedHeight;
    EXPECT_EQ(h.info.height, c.height) << c.codedWidth << "x" << c.codedHeight;
    std::vector<uint8_t> picture;
    ASSERT_EQ(h.Video(h.FrameTime(1), &picture), HostResult::Success);
    EXPECT_EQ(picture.size(), size_t{c.width} * c.height * 4);
  }
}

TEST(TagWalk, AKeyFrameWhoseProbeFailsDoesNotSettleTheSize) {
  // Key frames too short, with a bad alpha offset, or not a key frame to the decoder: the next key frame
  // is probed, and the index starts there.
  const Bytes picture = fakevp6::KeyPayload(0, 64, 32);
  Bytes pastEnd = flvwriter::Vp6AlphaData(true, picture, fakevp6::KeyPayload(0, 64, 32));
  pastEnd[4] = 0xFF;                                         // OffsetToAlpha far past the tag's end
  Bytes atEnd = flvwriter::Vp6AlphaData(true, picture, {});  // the alpha payload would be empty
  const Bytes tags[] = {Bytes{0x14},
                        Bytes{0x15, 0, 0},
                        pastEnd,
                        atEnd,
                        flvwriter::Vp6Data(true, Bytes{'X'}),
                        flvwriter::Vp6Data(true, fakevp6::KeyPayload(0, 0, 0))};
  for (const Bytes& tag : tags) {
    const bool alpha = (tag[0] & 0x0F) == 5;
    FlvWriter w;
    w.Video(0, tag);
    flvtest::ReaderHarness h;
    ASSERT_EQ(h.Open(w.bytes()), HostResult::Success);
    EXPECT_EQ(h.Info(), HostResult::NoStreams) << tag.size();  // a codec, but no frame yet
    EXPECT_TRUE(h.reader.videoIndex.empty());
    EXPECT_EQ(h.reader.Width(), 0u);

    FlvWriter next;
    next.Video(0, tag);
    flvtest::AddFakeVideo(next, {flvwriter::ConstantTimestamps(6, 40, 40), 3, 96, 48, alpha});
    flvtest::ReaderHarness g;
    ASSERT_EQ(g.Open(next.bytes()), HostResult::Success);
    ASSERT_EQ(g.Info(), HostResult::Success) << tag.size();
    EXPECT_EQ(g.reader.videoIndex.size(), 6u);
    EXPECT_EQ(g.info.width, 96u);
    EXPECT_EQ(g.info.height, 48u);
  }
}

TEST(TagWalk, WhereTheFileEndsDecidesTheAnswer) {
  FlvWriter w;
  flvtest::AddFakeVideo(w, {flvwriter::ConstantTimestamps(6, 40), 3});
  const Bytes& all = w.bytes();
  struct Case {
    const char* what;
    size_t length;
    HostResult result;
    size_t entries;
  };
  const Case cases[] = {
      {"after a back pointer", w.tagOffset(4), HostResult::Success, 4},
      {"inside a tag header", w.tagOffset(4) + 5, HostResult::Success, 4},
      {"inside tag data", w.tagDataOffset(4) + 3, HostResult::Success, 4},
      {"inside a back pointer", w.tagOffset(4) - 2, HostResult::Success, 4},
      {"right behind tag data", w.tagOffset(4) - 4, HostResult::Success, 4},  // no last back pointer
      {"after the header only", 13, HostResult::NoStreams, 0},
  };
  for (const Case& c : cases) {
    flvtest::ReaderHarness h;
    ASSERT_EQ(h.Open(w.Truncated(c.length)), HostResult::Success) << c.what;
    EXPECT_EQ(h.Info(), c.result) << c.what;
    EXPECT_EQ(h.reader.videoIndex.size(), c.entries) << c.what;
  }
  // Every cut gives a clean answer (the sanitizer build checks that nothing is read out of bounds).
  for (size_t length = 0; length <= all.size(); ++length) {
    flvtest::ReaderHarness h;
    if (h.Open(w.Truncated(length)) != HostResult::Success) continue;
    const HostResult info = h.Info();
    EXPECT_TRUE(info == HostResult::Success || info == HostResult::NoStreams) << length;
    if (info == HostResult::Success) {
      for (int frame = 0; frame < 6; ++frame) h.Video(h.FrameTime(frame));
    }
  }
}

TEST(TagWalk, AnUnknownTagTypeIsSteppedOverToTheNextTag) {
  FlvWriter w;
  flvtest::AddFakeVideo(w, {flvwriter::ConstantTimestamps(3, 40), 10});
  w.Tag(20, 0, Bytes{1, 2, 3});  // skipped
  w.Tag(7, 0, Bytes{1, 2, 3});   // no tag: the walk looks for the next one
  flvtest::AddFakeVideo(w, {flvwriter::ConstantTimestamps(3, 40, 120), 10});
  flvtest::ReaderHarness h;
  ASSERT_EQ(h.Open(w.bytes()), HostResult::Success);
  ASSERT_EQ(h.Info(), HostResult::Success);
  EXPECT_EQ(h.reader.videoIndex.size(), 6u);
  EXPECT_TRUE(h.reader.scanComplete);
}

TEST(TagWalk, NotFlvIsRefused) {
  flvtest::ReaderHarness h;
  EXPECT_EQ(h.Open(Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 0, 0, 0, 0, 0}), HostResult::FileError);
  EXPECT_EQ(h.fileRef, -1);
}

TEST(TagWalk, AReopenedFileThatChangedIsWalkedAgain) {
  FlvWriter small;
  flvtest::AddFakeVideo(small, {flvwriter::ConstantTimestamps(5, 40), 5});
  flvtest::ReaderHarness h;
  ASSERT_EQ(h.Open(small.bytes()), HostResult::Success);
  ASSERT_EQ(h.Info(), HostResult::Success);
  ASSERT_EQ(h.reader.videoIndex.size(), 5u);
  ASSERT_EQ(h.Video(h.FrameTime(2)), HostResult::Success);
  ASSERT_EQ(h.Close(), HostResult::Success);

  // Reopening the unchanged file keeps the index.
  ASSERT_EQ(h.Reopen(), HostResult::Success);
  EXPECT_TRUE(h.reader.scanComplete);
  EXPECT_EQ(h.reader.videoIndex.size(), 5u);
  ASSERT_EQ(h.Close(), HostResult::Success);

  FlvWriter larger;
  flvtest::AddFakeVideo(larger, {flvwriter::ConstantTimestamps(9, 40), 5});
  flvwriter::WriteBytes(h.path().string(), larger.bytes());
  // A modification time surely different (twenty years back).
  std::filesystem::last_write_time(h.path(),
                                   std::filesystem::last_write_time(h.path()) - std::chrono::hours(24 * 365 * 20));
  ASSERT_EQ(h.Reopen(), HostResult::Success);
  EXPECT_FALSE(h.reader.scanComplete);
  EXPECT_TRUE(h.reader.videoIndex.empty());
  EXPECT_FALSE(h.reader.lastDecodedIndex.has_value());
  EXPECT_EQ(h.reader.lastVideoTimestamp, 320u);
  ASSERT_EQ(h.Info(), HostResult::Success);
  EXPECT_EQ(h.reader.videoIndex.size(), 9u);
  EXPECT_EQ(h.Video(h.FrameTime(8)), HostResult::Success);
}

}  // namespace
