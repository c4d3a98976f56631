// Files as they come from downloads and recordings: cut anywhere, growing while open, with garbage
// inside the tag chain and with wrong back pointers. Each imports the complete tags it holds.
#include <gtest/gtest.h>

#include <fstream>

#include "fake_files.h"
#include "flvwriter/mp3_fixture.h"
#include "reader_harness.h"

namespace {

using flvwriter::AmfArray;
using flvwriter::Bytes;
using flvwriter::FlvWriter;
using host::HostResult;

// Twenty fake video frames at 25 fps (key every 5) with MP3 audio tags between them, after onMetaData.
struct MixedFile {
  FlvWriter writer;
  std::vector<size_t> videoTags, audioTags;  // tag numbers
  flvwriter::Mp3Stream mp3;
};

MixedFile MakeMixedFile() {
  MixedFile f;
  f.mp3 = flvwriter::EncodeMp3(flvwriter::SinePcm(44100 * 4 / 5, 2, 44100), 2, 44100);
  f.writer.Script(0, flvwriter::OnMetaData(AmfArray().Number("framerate", 25)));
  size_t nextAudio = 0;
  for (uint32_t k = 0; k < 20; ++k) {
    const uint32_t ms = k * 40;
    const bool key = k % 5 == 0;
    f.videoTags.push_back(
        f.writer.Video(ms, flvwriter::Vp6Data(key, key ? fakevp6::KeyPayload(k, 64, 32) : fakevp6::InterPayload(k))));
    // The audio frames that start before the next video frame (1152 samples each at 44.1 kHz).
    while (nextAudio < f.mp3.frames.size() && nextAudio * 1152 * 1000 / 44100 < ms + 40) {
      f.audioTags.push_back(f.writer.Audio(static_cast<uint32_t>(nextAudio * 1152 * 1000 / 44100),
                                           flvwriter::AudioData(flvwriter::kMp3, f.mp3.frames[nextAudio])));
      ++nextAudio;
    }
  }
  return f;
}

// The byte just behind the data of tag `tag`.
uint64_t TagEnd(const FlvWriter& w, size_t tag) {
  return tag + 1 < w.tagCount() ? w.tagOffset(tag + 1) - 4 : w.bytes().size() - 4;
}

// How many of `tags` lie completely within the first `length` bytes.
size_t CompleteTags(const FlvWriter& w, const std::vector<size_t>& tags, uint64_t length) {
  size_t n = 0;
  for (size_t tag : tags) n += TagEnd(w, tag) <= length ? 1 : 0;
  return n;
}

TEST(CutFiles, EveryCutAtATagBoundaryImportsTheCompleteTags) {
  const MixedFile f = MakeMixedFile();
  const FlvWriter& w = f.writer;
  // A table of cut points: each tag boundary (behind the data, behind the back pointer) and a byte either
  // side, and the middle of the tag header and of the data.
  std::vector<uint64_t> cuts;
  for (size_t tag = 0; tag < w.tagCount(); ++tag) {
    const uint64_t end = TagEnd(w, tag);
    for (const uint64_t at :
         {end - 1, end, end + 1, end + 3, end + 4, end + 5, w.tagOffset(tag) + 6, (w.tagDataOffset(tag) + end) / 2}) {
      cuts.push_back(at);
    }
  }
  for (const uint64_t cut : cuts) {
    if (cut > w.bytes().size()) continue;
    const size_t video = CompleteTags(w, f.videoTags, cut);
    const size_t audio = CompleteTags(w, f.audioTags, cut);
    flvtest::ReaderHarness h;
    ASSERT_EQ(h.Open(w.Truncated(cut)), HostResult::Success) << cut;
    const HostResult info = h.Info();
    if (video == 0 && audio == 0) {
      EXPECT_EQ(info, HostResult::NoStreams) << cut;
      continue;
    }
    ASSERT_EQ(info, HostResult::Success) << cut;
    EXPECT_TRUE(h.reader.scanComplete) << cut;
    // The info counts the complete tags only.
    EXPECT_EQ(h.info.videoDuration, video) << cut;
    EXPECT_EQ(h.reader.videoIndex.size(), video) << cut;
    EXPECT_EQ(h.reader.audioIndex.size(), audio) << cut;
    // Every indexed frame is delivered, each the picture of its own tag.
    fakevp6::Reset();
    for (size_t k = 0; k < video; ++k) {
      std::vector<uint8_t> picture;
      ASSERT_EQ(h.Video(h.FrameTime(static_cast<int64_t>(k)), &picture), HostResult::Success) << cut << " " << k;
      EXPECT_EQ(picture[0], k) << cut;  // the fake decoder's serial in the blue byte
    }
    // The audio reads up to its reported end.
    if (audio > 0) {
      EXPECT_EQ(h.info.hasAudio, 1) << cut;
      std::vector<std::vector<float>> samples;
      for (uint64_t at = 0; at < h.info.audioDuration; at += 4096) {
        ASSERT_EQ(h.Audio(static_cast<int64_t>(at), 4096, &samples), HostResult::Success) << cut << " " << at;
      }
    }
  }
}

TEST(CutFiles, AFileThatGrowsWhileOpenIsWalkedOnPastItsOldEnd) {
  const MixedFile f = MakeMixedFile();
  const FlvWriter& w = f.writer;
  const uint64_t firstPart = (w.tagDataOffset(f.videoTags[8]) + TagEnd(w, f.videoTags[8])) / 2;  // inside frame 8
  flvtest::ReaderHarness h;
  h.openRecord.accessRequest = 1;  // the host's access for files that may grow
  ASSERT_EQ(h.Open(w.Truncated(firstPart)), HostResult::Success);
  ASSERT_EQ(h.Info(), HostResult::Success);
  EXPECT_EQ(h.reader.videoIndex.size(), 8u);
  EXPECT_TRUE(h.reader.scanComplete);

  // The recording goes on: the rest of the file is appended while it is open.
  {
    std::ofstream out(h.path(), std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char*>(w.bytes().data() + firstPart),
              static_cast<std::streamsize>(w.bytes().size() - firstPart));
    ASSERT_TRUE(out.good()) << "the file could not be appended to while open";
  }
  // A request beyond the old end finds the frames written since, each the picture of its own tag.
  for (const int64_t k : {8, 12, 19}) {
    std::vector<uint8_t> picture;
    ASSERT_EQ(h.Video(h.FrameTime(k), &picture), HostResult::Success) << k;
    EXPECT_EQ(picture[0], k);
  }
  EXPECT_EQ(h.reader.videoIndex.size(), 20u);
  EXPECT_EQ(h.reader.audioIndex.size(), f.audioTags.size());
}

// The fake video file of `frames` frames with `insert` put in front of the tag `before`.
Bytes WithBytesBefore(const FlvWriter& w, size_t before, const Bytes& insert) {
  Bytes bytes = w.bytes();
  const auto at = static_cast<std::ptrdiff_t>(w.tagOffset(before) - 4);  // in front of its back pointer
  bytes.insert(bytes.begin() + at, insert.begin(), insert.end());
  return bytes;
}

TEST(DamagedChains, GarbageInsideTheChainIsSteppedOver) {
  FlvWriter w;
  flvtest::AddFakeVideo(w, {flvwriter::ConstantTimestamps(30, 40), 10});
  Bytes pseudoRandom(5000);
  uint32_t state = 12345;
  for (uint8_t& b : pseudoRandom) {
    state = state * 1103515245u + 12345u;
    b = static_cast<uint8_t>(state >> 24);
  }
  Bytes looksLikeATag = {9, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0};  // a video tag header whose size leads nowhere
  looksLikeATag.insert(looksLikeATag.end(), 100, 0x55);
  struct Case {
    const char* what;
    Bytes garbage;
  };
  const Case cases[] = {
      {"a zero-filled run", Bytes(232 * 1024, 0)},
      {"pseudo-random bytes", pseudoRandom},
      {"a plausible header whose size fits no back pointer", looksLikeATag},
      {"one stray byte", Bytes{0x42}},
  };
  for (const Case& c : cases) {
    for (const size_t before : {size_t{1}, size_t{10}, size_t{29}}) {
      flvtest::ReaderHarness h;
      ASSERT_EQ(h.Open(WithBytesBefore(w, before, c.garbage)), HostResult::Success) << c.what;
      ASSERT_EQ(h.Info(), HostResult::Success) << c.what << " " << before;
      EXPECT_EQ(h.reader.videoIndex.size(), 30u) << c.what << " " << before;
      EXPECT_EQ(h.info.videoDuration, 30u) << c.what << " " << before;
      fakevp6::Reset();
      for (const int64_t k : {int64_t{0}, static_cast<int64_t>(before), int64_t{29}}) {
        std::vector<uint8_t> picture;
        ASSERT_EQ(h.Video(h.FrameTime(k), &picture), HostResult::Success) << c.what << " " << k;
        EXPECT_EQ(picture[0], k) << c.what;
      }
    }
  }
  // Garbage at the very end, with no tag after it: the walk ends there.
  Bytes tail = w.bytes();
  tail.insert(tail.end(), pseudoRandom.begin(), pseudoRandom.end());
  flvtest::ReaderHarness h;
  ASSERT_EQ(h.Open(tail), HostResult::Success);
  ASSERT_EQ(h.Info(), HostResult::Success);
  EXPECT_EQ(h.reader.videoIndex.size(), 30u);
}

TEST(DamagedChains, WrongBackPointersDoNotMatterToTheForwardWalk) {
  struct Case {
    const char* what;
    uint32_t (*backPointer)(uint32_t right, size_t tag);
  };
  const Case cases[] = {
      {"4 too large (the writer counts the back pointer itself)", [](uint32_t right, size_t) { return right + 4; }},
      {"all zero", [](uint32_t, size_t) { return 0u; }},
      {"arbitrary", [](uint32_t, size_t tag) { return static_cast<uint32_t>(tag * 2654435761u); }},
  };
  FlvWriter w;
  flvtest::AddFakeVideo(w, {flvwriter::ConstantTimestamps(25, 40), 10});
  for (const Case& c : cases) {
    Bytes bytes = w.bytes();
    for (size_t tag = 0; tag < w.tagCount(); ++tag) {
      const uint64_t at = TagEnd(w, tag);
      const auto right = static_cast<uint32_t>(at - w.tagOffset(tag));
      const uint32_t value = c.backPointer(right, tag);
      for (int i = 0; i < 4; ++i) bytes[at + static_cast<uint64_t>(i)] = static_cast<uint8_t>(value >> (24 - 8 * i));
    }
    flvtest::ReaderHarness h;
    ASSERT_EQ(h.Open(bytes), HostResult::Success) << c.what;
    ASSERT_EQ(h.Info(), HostResult::Success) << c.what;
    EXPECT_EQ(h.reader.videoIndex.size(), 25u) << c.what;
    EXPECT_EQ(h.info.videoDuration, 25u) << c.what;
  }
}

}  // namespace
