// Audio delivery through the importer: samples equal libmpg123's own decode of the same bytes,
// however the MP3 frames are cut into tags; positions, the end of the audio, memory failures.
#include <gtest/gtest.h>

#include "fake_files.h"
#include "flvwriter/mp3_fixture.h"
#include "mp3_reference.h"
#include "platform/memory.h"
#include "reader_harness.h"

namespace {

using flvwriter::AmfArray;
using flvwriter::FlvWriter;
using host::HostResult;

struct AudioFile {
  flvwriter::Mp3Stream mp3;
  std::vector<float> reference;  // interleaved
  flvwriter::Bytes bytes;
};

AudioFile MakeAudioFile(uint32_t channels, uint32_t rate, std::vector<size_t> pieces, double metaDuration,
                        uint32_t kbps = 128) {
  AudioFile f;
  f.mp3 = flvwriter::EncodeMp3(flvwriter::SinePcm(rate, channels, rate), channels, rate, kbps);  // one second
  f.reference = flvtest::DirectMp3Decode(f.mp3.Joined());
  FlvWriter w(4);
  if (metaDuration > 0) w.Script(0, flvwriter::OnMetaData(AmfArray().Number("duration", metaDuration)));
  flvwriter::AddMp3Tags(w, f.mp3, pieces);
  f.bytes = w.bytes();
  return f;
}

// Reads the whole audio in requests of `chunk` frames and interleaves it.
std::vector<float> ReadAll(flvtest::ReaderHarness& h, uint64_t total, uint32_t chunk) {
  std::vector<float> out;
  for (uint64_t at = 0; at < total; at += chunk) {
    std::vector<std::vector<float>> samples;
    EXPECT_EQ(h.Audio(static_cast<int64_t>(at), chunk, &samples), HostResult::Success);
    const uint64_t n = std::min<uint64_t>(chunk, total - at);
    for (uint64_t j = 0; j < n; ++j) {
      for (const auto& channel : samples) out.push_back(channel[j]);
    }
  }
  return out;
}

struct SplitCase {
  uint32_t channels;
  std::vector<size_t> pieces;  // empty: one frame per tag
};

class AudioSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(AudioSplit, EqualsTheLibraryDecodeOfTheSameBytes) {
  const SplitCase& c = GetParam();
  const AudioFile f = MakeAudioFile(c.channels, 44100, c.pieces, 0.9);
  flvtest::ReaderHarness h;
  ASSERT_EQ(h.Open(f.bytes), HostResult::Success);
  ASSERT_EQ(h.Info(), HostResult::Success);
  ASSERT_EQ(h.info.audioChannels, c.channels);
  ASSERT_EQ(h.info.audioDuration, 39690u);  // 0.9 s
  const std::vector<float> got = ReadAll(h, h.info.audioDuration, 1024);
  ASSERT_EQ(got.size(), size_t{39690} * c.channels);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), f.reference.begin()));
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, AudioSplit,
    testing::Values(SplitCase{2, {}}, SplitCase{1, {}}, SplitCase{2, {300}}, SplitCase{1, {150, 700}},
                    SplitCase{2, {1000}}, SplitCase{2, {417 * 3}}));  // the last: three frames per tag

TEST(AudioDelivery, PositionsFollowTheSequentialRule) {
  const AudioFile f = MakeAudioFile(2, 44100, {}, 0.9);
  flvtest::ReaderHarness h;
  ASSERT_EQ(h.Open(f.bytes), HostResult::Success);
  ASSERT_EQ(h.Info(), HostResult::Success);
  std::vector<std::vector<float>> a, b, c;
  ASSERT_EQ(h.Audio(0, 1024, &a), HostResult::Success);
  ASSERT_EQ(h.Audio(1024, 1024, &b), HostResult::Success);
  ASSERT_EQ(h.Audio(5000, 16, &c), HostResult::Success);  // continues at 2048
  for (uint32_t j = 0; j < 16; ++j) EXPECT_EQ(c[1][j], f.reference[(2048 + j) * 2 + 1]);
  // Position 0 again: the count restarts, the decoder goes on with the next frame (the stage holds
  // the second frame, 1152..2303, which is not position 0).
  ASSERT_EQ(h.Audio(0, 16, &c), HostResult::Success);
  EXPECT_EQ(c[0][0], f.reference[2 * 2304]);
  EXPECT_EQ(h.reader.audioStage.nextPosition(), 16);
  EXPECT_EQ(h.Audio(1000000, 16, &c), HostResult::Success);  // positions are not used apart from 0
}

TEST(AudioDelivery, SilenceWhenTheDataEndsBeforeTheDuration) {
  const AudioFile f = MakeAudioFile(1, 44100, {}, 3.0);  // one second of MP3, three announced
  flvtest::ReaderHarness h;
  ASSERT_EQ(h.Open(f.bytes), HostResult::Success);
  ASSERT_EQ(h.Info(), HostResult::Success);
  ASSERT_EQ(h.info.audioDuration, 132300u);
  const std::vector<float> got = ReadAll(h, 132300, 4000);
  ASSERT_EQ(got.size(), 132300u);
  EXPECT_TRUE(std::equal(f.reference.begin(), f.reference.end(), got.begin()));
  EXPECT_TRUE(std::all_of(got.begin() + static_cast<std::ptrdiff_t>(f.reference.size()), got.end(),
                          [](float s) { return s == 0.0f; }));
}

TEST(AudioDelivery, TheEndIsPaddedWithZerosAndPastItAnswersOne) {
  const AudioFile f = MakeAudioFile(2, 44100, {}, 0.5);
  flvtest::ReaderHarness h;
  ASSERT_EQ(h.Open(f.bytes), HostResult::Success);
  ASSERT_EQ(h.Info(), HostResult::Success);
  ASSERT_EQ(h.info.audioDuration, 22050u);
  std::vector<std::vector<float>> s;
  ASSERT_EQ(h.Audio(0, 22000, &s), HostResult::Success);
  ASSERT_EQ(h.Audio(22000, 100, &s), HostResult::Success);  // 50 frames of audio, then zeros
  for (int ch = 0; ch < 2; ++ch) {
    EXPECT_EQ(s[ch][49], f.reference[(22000 + 49) * 2 + ch]);
    EXPECT_TRUE(std::all_of(s[ch].begin() + 50, s[ch].end(), [](float v) { return v == 0.0f; }));
  }
  ASSERT_EQ(h.Audio(22050, 10, &s), HostResult::Success);  // at the end: only zeros
  EXPECT_TRUE(std::all_of(s[0].begin(), s[0].end(), [](float v) { return v == 0.0f; }));
}

TEST(AudioDelivery, AFirstFrameLongerThan1024BytesNeedsTheSecondProbe) {
  const AudioFile f = MakeAudioFile(2, 32000, {}, 0.5, 320);
  ASSERT_EQ(f.mp3.frames[0].size(), 1440u);
  flvtest::ReaderHarness h;
  ASSERT_EQ(h.Open(f.bytes), HostResult::Success);
  ASSERT_EQ(h.Info(), HostResult::Success);
  EXPECT_EQ(h.reader.audioCodecState, 32);
  EXPECT_EQ(h.info.audioSampleRate, 32000.0f);
  const std::vector<float> got = ReadAll(h, 16000, 1000);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), f.reference.begin()));
}

TEST(AudioDelivery, NoFirstBlockAnswersFourAndTheRetryStartsAtTheBeginning) {
  const AudioFile f = MakeAudioFile(2, 44100, {}, 0.5);
  flvtest::ReaderHarness h;
  ASSERT_EQ(h.Open(f.bytes), HostResult::Success);
  ASSERT_EQ(h.Info(), HostResult::Success);
  std::vector<std::vector<float>> s;
  platform::testing::FailNextBlockAllocations(1);
  EXPECT_EQ(h.Audio(0, 100, &s), HostResult::OutOfMemory);
  ASSERT_EQ(h.Audio(0, 100, &s), HostResult::Success);
  for (uint32_t j = 0; j < 100; ++j) ASSERT_EQ(s[0][j], f.reference[2 * j]);
}

TEST(AudioDelivery, ABlockThatCannotGrowAnswersFourAndLosesNothing) {
  // The first tag holds one frame, the second all the others: reading it must grow the block.
  const AudioFile f = MakeAudioFile(2, 44100, {}, 0.5);
  FlvWriter w(4);
  w.Script(0, flvwriter::OnMetaData(AmfArray().Number("duration", 0.5)));
  w.Audio(0, flvwriter::AudioData(flvwriter::kMp3, f.mp3.frames[0]));
  flvwriter::Bytes rest;
  for (size_t k = 1; k < f.mp3.frames.size(); ++k) rest.insert(rest.end(), f.mp3.frames[k].begin(), f.mp3.frames[k].end());
  w.Audio(26, flvwriter::AudioData(flvwriter::kMp3, rest));
  flvtest::ReaderHarness h;
  ASSERT_EQ(h.Open(w.bytes()), HostResult::Success);
  ASSERT_EQ(h.Info(), HostResult::Success);
  std::vector<std::vector<float>> s;
  ASSERT_EQ(h.Audio(0, 100, &s), HostResult::Success);
  const char* blockBefore = h.reader.audioBytes.data;
  platform::testing::FailNextBlockAllocations(1);
  EXPECT_EQ(h.Audio(100, 2000, &s), HostResult::OutOfMemory);
  EXPECT_EQ(h.reader.audioBytes.data, blockBefore);  // kept, not leaked or emptied
  ASSERT_EQ(h.Audio(100, 2000, &s), HostResult::Success);
  for (uint32_t j = 0; j < 2000; ++j) {
    ASSERT_EQ(s[0][j], f.reference[(100 + j) * 2]) << j;
    ASSERT_EQ(s[1][j], f.reference[(100 + j) * 2 + 1]) << j;
  }
}

TEST(AudioDelivery, WithoutFileInformationThereIsNoAudioStage) {
  const AudioFile f = MakeAudioFile(2, 44100, {}, 0.5);
  flvtest::ReaderHarness h;
  ASSERT_EQ(h.Open(f.bytes), HostResult::Success);
  std::vector<std::vector<float>> s;
  EXPECT_EQ(h.Audio(0, 10, &s), HostResult::AudioDecodeFailed);
}

}  // namespace
