// The audio stage: sequential positions, stage refills, the end of the audio, channel splitting.
#include <gtest/gtest.h>

#include <vector>

#include "flv/audio_handler.h"

namespace {

// A fill routine that produces `frameSize` frames per call whose samples count up: frame k of the
// stream, channel c holds k * 10 + c.
struct RampSource {
  uint32_t channels;
  uint32_t frameSize;
  // Stream position carried over from call to call, so the value of a sample shows which frame it
  // came from: 11520 in channel 0 is frame 1152.
  int64_t next = 0;
  int calls = 0;
  // The call, counted from 1, that fails; -1 never matches, so by default no call fails.
  int failAt = -1;
  int operator()(uint32_t capacity, float* raw, uint32_t* produced) {
    ++calls;
    // Returns before `next` moves or `raw` is written, so the call after a failure produces the
    // frames the failed one would have, without a gap.
    if (calls == failAt) return 11;
    const uint32_t n = std::min(capacity, frameSize);
    for (uint32_t k = 0; k < n; ++k, ++next) {
      for (uint32_t c = 0; c < channels; ++c) raw[k * channels + c] = static_cast<float>(next * 10 + c);
    }
    *produced = n;
    return 0;
  }
};

// Output channels start at -1, a value neither the ramp nor the zero padding produces, so samples
// left unwritten stand out. `pointers` refers into `data`, whose vectors must not be resized
// afterwards.
struct Buffers {
  std::vector<std::vector<float>> data;
  std::vector<float*> pointers;
  Buffers(uint32_t channels, uint32_t frames) : data(channels, std::vector<float>(frames, -1.0f)) {
    for (auto& d : data) pointers.push_back(d.data());
  }
};

TEST(AudioHandler, StageCapacityIs32768BytesOfFloats) {
  // 32768 bytes hold 8192 floats: 4096 frames in stereo, 8192 in mono. The total of 100000 frames
  // does not enlarge the stage.
  flv::AudioHandler stage;
  stage.SetUp(2, 100000, [](uint32_t, float*, uint32_t*) { return 0; });
  EXPECT_EQ(stage.capacityFrames(), 4096u);
  stage.SetUp(1, 100000, [](uint32_t, float*, uint32_t*) { return 0; });
  EXPECT_EQ(stage.capacityFrames(), 8192u);
}

TEST(AudioHandler, DeliversSequentiallyAcrossFills) {
  RampSource source{2, 1152};
  std::vector<uint32_t> capacities;
  flv::AudioHandler stage;
  stage.SetUp(2, 1000000, [&](uint32_t capacity, float* raw, uint32_t* produced) {
    capacities.push_back(capacity);
    return source(capacity, raw, produced);
  });
  Buffers first(2, 1024);
  ASSERT_EQ(stage.Deliver(0, 1024, first.pointers.data()), 0);
  EXPECT_EQ(source.calls, 1);  // one MPEG-1 frame of 1152 covers the first 1024
  EXPECT_EQ(capacities[0], 4096u);
  Buffers second(2, 1024);
  ASSERT_EQ(stage.Deliver(1024, 1024, second.pointers.data()), 0);
  // 128 + 896 frames make up the 1024, which leaves 256 of the second fill in the stage for the
  // third request.
  EXPECT_EQ(source.calls, 2);  // the remaining 128, then one more fill
  for (uint32_t j = 0; j < 1024; ++j) {
    for (uint32_t c = 0; c < 2; ++c) {
      ASSERT_EQ(first.data[c][j], j * 10.0f + c);
      ASSERT_EQ(second.data[c][j], (1024 + j) * 10.0f + c);
    }
  }
  // The requested position is not used: a request "at 5000" continues at 2048.
  Buffers third(2, 16);
  ASSERT_EQ(stage.Deliver(5000, 16, third.pointers.data()), 0);
  EXPECT_EQ(third.data[0][0], 2048 * 10.0f);
  EXPECT_EQ(stage.nextPosition(), 2064);
}

TEST(AudioHandler, PositionZeroRestartsTheCountAndRedeliversTheFirstFrame) {
  RampSource source{1, 1152};
  // Passed by `std::ref` so that the calls are counted in this `source` and not in a copy.
  flv::AudioHandler stage;
  stage.SetUp(1, 1000000, std::ref(source));
  Buffers a(1, 100), b(1, 100);
  ASSERT_EQ(stage.Deliver(0, 100, a.pointers.data()), 0);
  ASSERT_EQ(stage.Deliver(0, 100, b.pointers.data()), 0);
  EXPECT_EQ(a.data, b.data);  // the stage still holds position 0
  // The source cannot rewind, so a second fill would have delivered frame 1152 onwards instead of
  // frame 0.
  EXPECT_EQ(source.calls, 1);
}

TEST(AudioHandler, AFirstRequestAwayFromZeroStartsAtTheBeginning) {
  RampSource source{1, 1152};
  flv::AudioHandler stage;
  stage.SetUp(1, 1000000, std::ref(source));
  Buffers a(1, 10);
  ASSERT_EQ(stage.Deliver(777, 10, a.pointers.data()), 0);
  EXPECT_EQ(a.data[0][0], 0.0f);
  EXPECT_EQ(a.data[0][9], 90.0f);
  EXPECT_EQ(stage.nextPosition(), 10);
}

TEST(AudioHandler, PadsWithZerosAtTheEndAndAnswersOnePastIt) {
  RampSource source{2, 1152};
  flv::AudioHandler stage;
  // The source could go on past 1500, so the total alone ends the audio. The second request takes
  // the 152 frames left in the stage and 348 from a new fill, then pads 500.
  stage.SetUp(2, 1500, std::ref(source));
  Buffers a(2, 1000), b(2, 1000), c(2, 10);
  ASSERT_EQ(stage.Deliver(0, 1000, a.pointers.data()), 0);
  ASSERT_EQ(stage.Deliver(1000, 1000, b.pointers.data()), 0);
  for (uint32_t ch = 0; ch < 2; ++ch) {
    EXPECT_EQ(b.data[ch][499], 1499 * 10.0f + ch);
    for (uint32_t j = 500; j < 1000; ++j) ASSERT_EQ(b.data[ch][j], 0.0f);
  }
  // Padding does not advance the position: it stops at the total, not at 2000.
  EXPECT_EQ(stage.nextPosition(), 1500);
  ASSERT_EQ(stage.Deliver(1500, 10, c.pointers.data()), 0);  // at the end: only zeros
  for (uint32_t ch = 0; ch < 2; ++ch) EXPECT_EQ(c.data[ch], std::vector<float>(10, 0.0f));
}

TEST(AudioHandler, APositionBeyondTheTotalAnswersOne) {
  RampSource source{1, 1152};
  flv::AudioHandler stage;
  stage.SetUp(1, 0, std::ref(source));
  Buffers a(1, 4);
  EXPECT_EQ(stage.Deliver(0, 4, a.pointers.data()), 0);  // p = total: zeros only
  EXPECT_EQ(a.data[0], std::vector<float>(4, 0.0f));
  // With a total of -5 even position 0 lies beyond the end, while a total of 0 above makes it the
  // end itself.
  stage.SetUp(1, -5, std::ref(source));
  EXPECT_EQ(stage.Deliver(0, 4, a.pointers.data()), 1);
}

TEST(AudioHandler, AFailedFillEndsTheRequestAndKeepsThePosition) {
  RampSource source{1, 1152};
  source.failAt = 2;
  flv::AudioHandler stage;
  stage.SetUp(1, 1000000, std::ref(source));
  Buffers a(1, 2000);
  EXPECT_EQ(stage.Deliver(0, 2000, a.pointers.data()), 11);
  EXPECT_EQ(a.data[0][1151], 11510.0f);  // copied before the failure
  // The 1152 frames already copied are not counted, so the position stays at the start of the
  // failed request.
  EXPECT_EQ(stage.nextPosition(), 0);
}

TEST(AudioHandler, AFailedFillLeavesNoStaleSamplesInTheStage) {
  RampSource source{1, 1152};
  source.failAt = 2;
  flv::AudioHandler stage;
  stage.SetUp(1, 1000000, std::ref(source));
  Buffers a(1, 1152), b(1, 10), c(1, 10);
  // Takes exactly one fill, so the stage is used up and the next request must call the source,
  // whose second call fails.
  ASSERT_EQ(stage.Deliver(0, 1152, a.pointers.data()), 0);
  EXPECT_EQ(stage.Deliver(1152, 10, b.pointers.data()), 11);
  // The retry decodes again instead of handing out the first frame's samples as frames 1152...
  ASSERT_EQ(stage.Deliver(1152, 10, c.pointers.data()), 0);
  // The third call continues at frame 1152; a leftover first frame would give 0 here.
  EXPECT_EQ(c.data[0][0], 11520.0f);
}

TEST(AudioHandler, AFillWithoutSamplesFailsInsteadOfLooping) {
  flv::AudioHandler stage;
  stage.SetUp(2, 1000, [](uint32_t, float*, uint32_t* produced) {
    *produced = 0;
    // Reports success with no frames, so the 11 expected below comes from the stage itself, not
    // from the source.
    return 0;
  });
  Buffers a(2, 10);
  EXPECT_EQ(stage.Deliver(0, 10, a.pointers.data()), 11);
}

}  // namespace
