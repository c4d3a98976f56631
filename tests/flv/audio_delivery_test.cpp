// Audio delivery through the importer: samples equal libmpg123's own decode of the same bytes,
// however the MP3 frames are cut into tags; positions, the end of the audio, memory failures.
#include <gtest/gtest.h>

#include "fake_files.h"
#include "flvwriter/mp3_fixture.h"
#include "flvwriter/pcm_fixture.h"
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

INSTANTIATE_TEST_SUITE_P(Cuts, AudioSplit,
                         testing::Values(SplitCase{2, {}}, SplitCase{1, {}}, SplitCase{2, {300}},
                                         SplitCase{1, {150, 700}}, SplitCase{2, {1000}},
                                         SplitCase{2, {417 * 3}}));  // the last: three frames per tag

TEST(AudioDelivery, EveryRequestIsServedAtItsPosition) {
  const AudioFile f = MakeAudioFile(2, 44100, {}, 0.9);
  flvtest::ReaderHarness h;
  ASSERT_EQ(h.Open(f.bytes), HostResult::Success);
  ASSERT_EQ(h.Info(), HostResult::Success);
  // Forward, backward, repeated, at 0 again, and past the end (silence).
  const int64_t positions[] = {0, 1024, 5000, 5000, 100, 30000, 2048, 0, 39000};
  for (const int64_t at : positions) {
    std::vector<std::vector<float>> c;
    ASSERT_EQ(h.Audio(at, 512, &c), HostResult::Success) << at;
    for (uint32_t j = 0; j < 512 && at + j < 39690; ++j) {
      ASSERT_EQ(c[0][j], f.reference[static_cast<size_t>(at + j) * 2]) << at << " " << j;
      ASSERT_EQ(c[1][j], f.reference[static_cast<size_t>(at + j) * 2 + 1]) << at << " " << j;
    }
  }
  std::vector<std::vector<float>> past;
  ASSERT_EQ(h.Audio(1000000, 16, &past), HostResult::Success);
  for (float v : past[0]) EXPECT_EQ(v, 0.0f);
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
  for (size_t k = 1; k < f.mp3.frames.size(); ++k)
    rest.insert(rest.end(), f.mp3.frames[k].begin(), f.mp3.frames[k].end());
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

namespace {

// Audio whose tag timestamps do not follow its samples: each case stamps MP3 frame j (one per tag) with
// its own time, drops some frames, and the video starts at `videoStartMs`.
struct TimingCase {
  const char* what;
  uint32_t videoStartMs;
  double (*frameMs)(size_t j);  // the timestamp of frame j
  bool (*dropped)(size_t j);
};

constexpr double kFrameMs = 1152 * 1000.0 / 44100;

TEST(AudioTiming, SamplesSitWithinOneFrameOfTheirTimestamps) {
  const flvwriter::Mp3Stream mp3 =
      flvwriter::EncodeMp3(flvwriter::SinePcm(44100 * 4, 2, 44100), 2, 44100);  // four seconds
  const std::vector<float> reference = flvtest::DirectMp3Decode(mp3.Joined());
  const TimingCase cases[] = {
      {"late first audio", 0, [](size_t j) { return 400 + j * kFrameMs; }, [](size_t) { return false; }},
      {"audio before the first video tag", 700, [](size_t j) { return j * kFrameMs; }, [](size_t) { return false; }},
      {"a dropped run", 0, [](size_t j) { return j * kFrameMs; }, [](size_t j) { return j >= 40 && j < 55; }},
      {"timestamps 2 % fast", 0, [](size_t j) { return j * kFrameMs * 1.02; }, [](size_t) { return false; }},
      {"timestamps 2 % slow", 0, [](size_t j) { return j * kFrameMs * 0.98; }, [](size_t) { return false; }},
  };
  for (const TimingCase& c : cases) {
    FlvWriter w;
    flvtest::AddFakeVideo(w, {flvwriter::ConstantTimestamps(100, 40, c.videoStartMs), 10});
    std::vector<size_t> kept;
    for (size_t j = 0; j < mp3.frames.size(); ++j) {
      if (c.dropped(j)) continue;
      w.Audio(static_cast<uint32_t>(c.frameMs(j)), flvwriter::AudioData(flvwriter::kMp3, mp3.frames[j]));
      kept.push_back(j);
    }
    flvtest::ReaderHarness h;
    ASSERT_EQ(h.Open(w.bytes()), HostResult::Success) << c.what;
    ASSERT_EQ(h.Info(), HostResult::Success) << c.what;
    const uint64_t total = h.info.audioDuration;
    const std::vector<float> got = ReadAll(h, total, 1000);
    // The length covers the last frame at its time.
    EXPECT_GE(static_cast<double>(total) + 1152, (c.frameMs(kept.back()) - c.videoStartMs) * 44.1 + 1152) << c.what;

    // Each frame's last 256 samples (left channel) are found within one frame of where its timestamp puts
    // it. Frames right after a dropped run decode differently (the bit reservoir) and are not looked for.
    size_t checked = 0;
    for (size_t k = 0; k < kept.size(); ++k) {
      const size_t j = kept[k];
      if (k > 0 && kept[k - 1] + 1 != j) continue;
      if (k > 1 && kept[k - 2] + 2 != j) continue;
      if (k + 1 == kept.size()) continue;  // the stream's last frame
      const double expectedStart = (c.frameMs(j) - c.videoStartMs) * 44.1;
      if (expectedStart < 0) continue;  // before time 0: dropped
      const auto tail = [&](size_t at) { return reference[(j * 1152 + 896 + at) * 2]; };
      bool found = false;
      const int64_t lo = std::max<int64_t>(0, static_cast<int64_t>(expectedStart) - 1152);
      const int64_t hi = static_cast<int64_t>(expectedStart) + 1152;
      for (int64_t s = lo; s <= hi && !found; ++s) {
        const size_t base = static_cast<size_t>(s) + 896;
        if ((base + 256) * 2 > got.size()) break;
        bool same = true;
        for (size_t a = 0; a < 256 && same; ++a) same = got[(base + a) * 2] == tail(a);
        found = same;
      }
      EXPECT_TRUE(found) << c.what << ": frame " << j << " is not within one frame of " << expectedStart;
      ++checked;
    }
    EXPECT_GT(checked, kept.size() / 2) << c.what;
    // Before the first audio (late first audio): silence.
    if (c.frameMs(0) > c.videoStartMs + 2 * kFrameMs) {
      for (size_t i = 0; i < 44100 * 300 / 1000; ++i) ASSERT_EQ(got[i * 2], 0.0f) << c.what << " " << i;
    }
  }
}

TEST(AudioTiming, RandomPositionsEqualTheSequentialDecode) {
  const flvwriter::Mp3Stream mp3 = flvwriter::EncodeMp3(flvwriter::SinePcm(44100 * 3, 2, 44100), 2, 44100);
  FlvWriter w;
  flvtest::AddFakeVideo(w, {flvwriter::ConstantTimestamps(75, 40), 10});
  for (size_t j = 0; j < mp3.frames.size(); ++j) {
    if (j >= 50 && j < 60) continue;  // a dropped run, so that silence is part of the timeline
    w.Audio(static_cast<uint32_t>(200 + j * kFrameMs), flvwriter::AudioData(flvwriter::kMp3, mp3.frames[j]));
  }
  flvtest::ReaderHarness sequential;
  ASSERT_EQ(sequential.Open(w.bytes()), HostResult::Success);
  ASSERT_EQ(sequential.Info(), HostResult::Success);
  const uint64_t total = sequential.info.audioDuration;
  const std::vector<float> whole = ReadAll(sequential, total, 4096);

  flvtest::ReaderHarness h;
  ASSERT_EQ(h.Open(w.bytes()), HostResult::Success);
  ASSERT_EQ(h.Info(), HostResult::Success);
  uint32_t state = 7;
  for (int request = 0; request < 200; ++request) {
    state = state * 1664525u + 1013904223u;
    const int64_t at = static_cast<int64_t>(state % total);
    const uint32_t count = 1 + (state >> 8) % 3000;
    std::vector<std::vector<float>> c;
    ASSERT_EQ(h.Audio(at, count, &c), HostResult::Success) << at;
    for (uint32_t j = 0; j < count && static_cast<uint64_t>(at) + j < total; ++j) {
      ASSERT_EQ(c[0][j], whole[(static_cast<size_t>(at) + j) * 2]) << "request " << request << " at " << at + j;
      ASSERT_EQ(c[1][j], whole[(static_cast<size_t>(at) + j) * 2 + 1]) << "request " << request << " at " << at + j;
    }
    // Every fifth request is repeated, and the next one continues it.
    if (request % 5 == 0) {
      std::vector<std::vector<float>> again;
      ASSERT_EQ(h.Audio(at, count, &again), HostResult::Success);
      EXPECT_EQ(again, c);
    }
  }
}

// A tag of another sound format than the stream's keeps the audio's length as silence until the next
// tag, and is counted, never fatal (a tag the decoder rejects is its own length of silence: the
// decoders' tests).
TEST(AudioDelivery, ATagOfAnotherFormatBecomesSilenceAndIsCounted) {
  std::vector<int16_t> pcm(4 * 1024, 0x2000);
  FlvWriter w(4);
  w.Script(0, flvwriter::OnMetaData(AmfArray().Number("duration", 4 * 1024 / 44100.0 + 0.00001)));
  for (uint32_t k = 0; k < 4; ++k) {
    const flvwriter::Bytes payload = flvwriter::EncodePcm(std::span(pcm).subspan(k * 1024, 1024), 16);
    // Tag 2 claims G.711: another format than the stream's.
    const flvwriter::SoundFormat format = k == 2 ? flvwriter::kALaw : flvwriter::kPcmLittleEndian;
    w.Audio(k * 1024 * 1000 / 44100, flvwriter::AudioData(format, payload, 0x0E));
  }
  flvtest::ReaderHarness h;
  ASSERT_EQ(h.Open(w.bytes()), HostResult::Success);
  ASSERT_EQ(h.Info(), HostResult::Success);
  ASSERT_EQ(h.info.audioChannels, 1u);
  ASSERT_EQ(h.info.audioDuration, 4096u);
  const std::vector<float> got = ReadAll(h, 4096, 1000);
  EXPECT_EQ(h.reader.audioDecodeFailures, 1u);
  // Tags 0, 1 and 3 at 0.25; tag 2's place (23 ms until tag 3: 1014 frames) silent; the end padded.
  for (size_t i = 0; i < 2048; ++i) ASSERT_EQ(got[i], 0.25f) << i;
  for (size_t i = 2048; i < 2048 + 1014; ++i) ASSERT_EQ(got[i], 0.0f) << i;
  for (size_t i = 2048 + 1014; i < 3 * 1024 + 1014; ++i) ASSERT_EQ(got[i], 0.25f) << i;
  for (size_t i = 3 * 1024 + 1014; i < 4096; ++i) ASSERT_EQ(got[i], 0.0f) << i;
}

// Silence of hours (a tag whose timestamp jumps far ahead, a metadata duration far past the last tag) is
// jumped over, not decoded fill by fill: a request in the middle of it is zeros, and the tag behind the
// gap still sits at its timestamp.
TEST(AudioTiming, ARequestFarInsideASilentStretchIsSilenceAndTheTagBehindItKeepsItsPlace) {
  constexpr uint32_t kRate = 44100;
  constexpr uint32_t kGapMs = 1000u * 3600 * 1000;  // a thousand hours
  std::vector<int16_t> pcm(1024, 0x2000);
  const flvwriter::Bytes payload = flvwriter::EncodePcm(std::span(pcm), 16);
  FlvWriter w(4);
  w.Script(0, flvwriter::OnMetaData(AmfArray().Number("duration", 2.0 * kGapMs / 1000)));
  w.Audio(0, flvwriter::AudioData(flvwriter::kPcmLittleEndian, payload, 0x0E));
  w.Audio(23, flvwriter::AudioData(flvwriter::kPcmLittleEndian, payload, 0x0E));
  w.Audio(kGapMs, flvwriter::AudioData(flvwriter::kPcmLittleEndian, payload, 0x0E));
  flvtest::ReaderHarness h;
  ASSERT_EQ(h.Open(w.bytes()), HostResult::Success);
  ASSERT_EQ(h.Info(), HostResult::Success);
  const int64_t gapStart = 2048;
  const int64_t behindGap = int64_t{kGapMs} / 1000 * kRate;
  ASSERT_GT(static_cast<int64_t>(h.info.audioDuration), behindGap + 1024);
  struct Request {
    int64_t at;
    float expected;  // every sample of the request
  };
  const Request requests[] = {
      {behindGap / 2, 0.0f},      // in the middle of the gap
      {behindGap - 500, 0.0f},    // just before the tag behind it
      {behindGap, 0.25f},         // the tag itself
      {behindGap * 3 / 2, 0.0f},  // far past the last tag, inside the metadata duration
      {gapStart + 10, 0.0f},      // back into the gap, near its start
      {0, 0.25f},                 // and back to the first tag
  };
  for (const Request& r : requests) {
    std::vector<std::vector<float>> samples;
    ASSERT_EQ(h.Audio(r.at, 400, &samples), HostResult::Success) << r.at;
    for (size_t j = 0; j < 400; ++j) ASSERT_EQ(samples[0][j], r.expected) << r.at << " + " << j;
  }
}

}  // namespace
