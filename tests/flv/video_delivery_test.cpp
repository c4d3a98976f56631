// Video delivery with the fake decoder: the nearest entry, how far back decoding starts, what a
// failure leaves behind, and the layout of the host's frame buffer.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include "fake_files.h"

#include "flv/frame_choice.h"
#include "flv/scrub_cache.h"
#include "reader_harness.h"

namespace {

using flvtest::FakeVideo;
using flvwriter::FlvWriter;
using host::HostResult;

constexpr int64_t kFrame25 = flvtest::kTickRate / 25;

class VideoDelivery : public testing::Test {
 protected:
  void Load(const FakeVideo& v) {
    fakevp6::Reset();
    ASSERT_EQ(h.Open(flvtest::FakeVideoFile(v)), HostResult::Success);
    ASSERT_EQ(h.Info(), HostResult::Success);
  }
  // The serial of the picture delivered at `ticks` (from its blue and green bytes).
  int64_t SerialAt(int64_t ticks) {
    std::vector<uint8_t> picture;
    if (h.Video(ticks, &picture) != HostResult::Success) return -1;
    return picture[0] | (picture[1] << 8);
  }
  std::vector<uint32_t> Decoded() {
    std::vector<uint32_t> d = fakevp6::DecodedSerials();
    fakevp6::Reset();
    return d;
  }
  flvtest::ReaderHarness h;
};

TEST_F(VideoDelivery, NearestEntryAtTwentyFiveFramesPerSecond) {
  Load({flvwriter::ConstantTimestamps(100, 40), 100});
  EXPECT_EQ(SerialAt(flvtest::kTickRate), 25);                // 1.00 s
  EXPECT_EQ(SerialAt(flvtest::kTickRate * 102 / 100), 26);    // 1.02 s: a tie walking forward takes the later
  EXPECT_EQ(SerialAt(flvtest::kTickRate * 1019 / 1000), 25);  // just before the middle
  EXPECT_EQ(SerialAt(-kFrame25 / 2), 0);                      // between minus one frame and 0
  EXPECT_EQ(SerialAt(-kFrame25), 0);                          // minus one frame: past every entry, then back to 0
  EXPECT_EQ(SerialAt(-50 * kFrame25), 0);
  EXPECT_EQ(SerialAt(1000 * kFrame25), 99);  // past the end of a complete walk
}

TEST_F(VideoDelivery, BackwardAndForwardWalksOverUnevenTimestamps) {
  // Entry 3 lies at 200 ms although a 40 ms frame would put it at 120.
  Load({{0, 40, 80, 200, 240, 280, 280, 280, 320}, 100});
  EXPECT_EQ(SerialAt(flvtest::kTickRate * 150 / 1000), 3);  // i = 3, d = 200 > 150: back to 2, 3 is nearer
  EXPECT_EQ(SerialAt(flvtest::kTickRate * 140 / 1000), 2);  // back to 2 with equal distances: the earlier
  EXPECT_EQ(SerialAt(flvtest::kTickRate * 390 / 1000), 8);  // i = 9 beyond the index: the last, 320
  EXPECT_EQ(SerialAt(flvtest::kTickRate * 281 / 1000), 7);  // i = 7 at 280 < 281: forward to 8 (400), 7 nearer
}

TEST_F(VideoDelivery, TimestampsGoingBackwardsStillGiveAnEntryForEveryTime) {
  // The last entry lies before the first: the span wraps to about 49 days and the estimated rate to
  // nearly nothing, which the rate table answers as 30000/1001.
  Load({{1000, 1040, 1080, 500, 20, 1200, 900}, 3});
  EXPECT_EQ(h.info.videoRateScale, 30000u);
  EXPECT_EQ(h.info.videoRateSampleSize, 1001u);
  EXPECT_EQ(h.info.videoDuration, 7u * 1001);
  EXPECT_EQ(SerialAt(0), 0);
  EXPECT_EQ(SerialAt(flvtest::kTickRate * 40 / 1000), 1);   // d(1) = 40 ms
  EXPECT_EQ(SerialAt(flvtest::kTickRate * 200 / 1000), 5);  // d(5) = 200 ms; earlier entries wrap far away
  for (int64_t ms : {-100000, -1, 1, 99, 1000, 100000000}) {
    const int64_t serial = SerialAt(flvtest::kTickRate / 1000 * ms);
    EXPECT_GE(serial, 0) << ms;
    EXPECT_LT(serial, 7) << ms;
  }
}

TEST_F(VideoDelivery, RequestsBeyondTheIndexGrowIt) {
  Load({flvwriter::ConstantTimestamps(1300, 40), 100});
  ASSERT_EQ(h.reader.videoIndex.size(), 500u);
  EXPECT_EQ(SerialAt(900 * kFrame25), 900);
  EXPECT_EQ(h.reader.videoIndex.size(), 1000u);  // grown by 500
  EXPECT_FALSE(h.reader.scanComplete);
  EXPECT_EQ(SerialAt(-kFrame25), 0);  // a huge missing count walks to the end
  EXPECT_TRUE(h.reader.scanComplete);
  EXPECT_EQ(h.reader.videoIndex.size(), 1300u);
}

TEST_F(VideoDelivery, SequentialRequestsDecodeOnePayloadEach) {
  Load({flvwriter::ConstantTimestamps(40, 40), 10});
  EXPECT_EQ(SerialAt(0), 0);
  EXPECT_EQ(SerialAt(kFrame25), 1);
  EXPECT_EQ(SerialAt(2 * kFrame25), 2);
  EXPECT_EQ(Decoded(), (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(SerialAt(kFrame25), 1);  // backwards onto a picture delivered before: a copy of it
  EXPECT_EQ(Decoded(), (std::vector<uint32_t>{}));
  EXPECT_EQ(SerialAt(kFrame25), 1);  // the same request again: again a copy
  EXPECT_EQ(Decoded(), (std::vector<uint32_t>{}));
  EXPECT_EQ(SerialAt(5 * kFrame25), 5);  // forwards in the same group: on from the frame the decoder holds
  EXPECT_EQ(Decoded(), (std::vector<uint32_t>{3, 4, 5}));
  EXPECT_EQ(SerialAt(4 * kFrame25), 4);  // backwards again: the decoder holds 5, so from the key frame
  EXPECT_EQ(Decoded(), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(SerialAt(22 * kFrame25), 22);  // into a later group: from its key frame
  EXPECT_EQ(Decoded(), (std::vector<uint32_t>{20, 21, 22}));
  for (int frame = 23; frame < 40; ++frame) ASSERT_EQ(SerialAt(frame * kFrame25), frame);
  EXPECT_EQ(Decoded().size(), 17u);
}

TEST_F(VideoDelivery, CheckpointsShortenRequestsInsideALongGroup) {
  // 640x480: a checkpoint after every sixth frame past the key frame.
  Load({flvwriter::ConstantTimestamps(100, 40), 100, 640, 480});
  ASSERT_EQ(FlvClipReader::CheckpointInterval(640, 480, 100, 0, flv::kScrubMemoryBudget), 6u);
  fakevp6::SnapshotsTaken() = 0;
  for (int frame = 0; frame <= 40; ++frame) ASSERT_EQ(SerialAt(frame * kFrame25), frame);
  EXPECT_EQ(Decoded().size(), 41u);         // sequential playback: still one payload per frame
  EXPECT_EQ(fakevp6::SnapshotsTaken(), 6);  // after 6, 12, ..., 36
  EXPECT_EQ(flv::ScrubCache::Process().CheckpointCount(h.reader.scrubOwner), 6u);

  EXPECT_EQ(SerialAt(20 * kFrame25), 20);  // from the checkpoint after 18
  EXPECT_EQ(Decoded(), (std::vector<uint32_t>{19, 20}));
  EXPECT_EQ(SerialAt(13 * kFrame25), 13);  // from the checkpoint after 12
  EXPECT_EQ(Decoded(), (std::vector<uint32_t>{13}));
  EXPECT_EQ(SerialAt(13 * kFrame25), 13);  // repeated: the picture delivered before
  EXPECT_EQ(Decoded(), (std::vector<uint32_t>{}));
  EXPECT_EQ(SerialAt(16 * kFrame25), 16);  // forwards: on from the frame held, no checkpoint past it
  EXPECT_EQ(Decoded(), (std::vector<uint32_t>{14, 15, 16}));
  EXPECT_EQ(SerialAt(50 * kFrame25), 50);  // past the last checkpoint: from 36, taking 42 and 48 on the way
  EXPECT_EQ(Decoded(), (std::vector<uint32_t>{37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50}));
  EXPECT_EQ(flv::ScrubCache::Process().CheckpointCount(h.reader.scrubOwner), 8u);
}

TEST_F(VideoDelivery, ACheckpointBeforeAPictureCutShortIsDropped) {
  // The checkpoint after 12 leaves out what only a picture cut short reads; 13 is cut short.
  FlvWriter w;
  for (uint32_t k = 0; k < 40; ++k) {
    w.Video(k * 40,
            flvwriter::Vp6Data(k == 0, k == 0 ? fakevp6::KeyPayload(0, 640, 480) : fakevp6::InterPayload(k, k == 13)));
  }
  fakevp6::Reset();
  ASSERT_EQ(h.Open(w.bytes()), HostResult::Success);
  ASSERT_EQ(h.Info(), HostResult::Success);
  ASSERT_EQ(SerialAt(20 * kFrame25), 20);
  flv::ScrubCache& cache = flv::ScrubCache::Process();
  EXPECT_TRUE(cache.HasCheckpoint(h.reader.scrubOwner, 6));
  EXPECT_FALSE(cache.HasCheckpoint(h.reader.scrubOwner, 12));
  EXPECT_TRUE(cache.HasCheckpoint(h.reader.scrubOwner, 18));
  Decoded();
  EXPECT_EQ(SerialAt(15 * kFrame25), 15);  // from the checkpoint after 6
  EXPECT_EQ(Decoded(), (std::vector<uint32_t>{7, 8, 9, 10, 11, 12, 13, 14, 15}));
}

TEST_F(VideoDelivery, PlaybackCheckpointsWaitForTheNextFrame) {
  // The checkpoint playback takes after 12 waits for 13's decode, which a jump back comes before.
  Load({flvwriter::ConstantTimestamps(40, 40), 100, 640, 480});
  for (int frame = 0; frame <= 12; ++frame) ASSERT_EQ(SerialAt(frame * kFrame25), frame);
  flv::ScrubCache& cache = flv::ScrubCache::Process();
  EXPECT_TRUE(cache.HasCheckpoint(h.reader.scrubOwner, 6));  // confirmed by 7
  EXPECT_FALSE(cache.HasCheckpoint(h.reader.scrubOwner, 12));
  Decoded();
  EXPECT_EQ(SerialAt(3 * kFrame25), 3);
  EXPECT_EQ(Decoded(), (std::vector<uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(SerialAt(14 * kFrame25), 14);  // not from 12, which nothing confirmed: from 6
  EXPECT_EQ(Decoded(), (std::vector<uint32_t>{7, 8, 9, 10, 11, 12, 13, 14}));
  EXPECT_TRUE(cache.HasCheckpoint(h.reader.scrubOwner, 12));  // taken again on the way, and confirmed
  // Playback on to 18, then a jump forwards: the run goes on from 18, so it confirms 18's checkpoint.
  for (int frame = 15; frame <= 18; ++frame) ASSERT_EQ(SerialAt(frame * kFrame25), frame);
  EXPECT_FALSE(cache.HasCheckpoint(h.reader.scrubOwner, 18));
  EXPECT_EQ(SerialAt(22 * kFrame25), 22);
  EXPECT_TRUE(cache.HasCheckpoint(h.reader.scrubOwner, 18));
  Decoded();
  EXPECT_EQ(SerialAt(20 * kFrame25), 20);
  EXPECT_EQ(Decoded(), (std::vector<uint32_t>{19, 20}));
}

// A clock that moves on one millisecond at every reading: each cost the instance measures is 1 ms.
std::uint64_t MillisecondPerReading() {
  static std::uint64_t ticks = 0;
  return ++ticks;
}

TEST_F(VideoDelivery, CheckpointSpacingFollowsTheMeasuredCosts) {
  Load({flvwriter::ConstantTimestamps(60, 40), 100, 640, 480});
  h.reader.costClock = {MillisecondPerReading, 1000};
  flv::ScrubCache& cache = flv::ScrubCache::Process();
  for (int frame = 0; frame <= 30; ++frame) ASSERT_EQ(SerialAt(frame * kFrame25), frame);
  EXPECT_DOUBLE_EQ(h.reader.decodeCosts.deliveredFrame, 0.001);
  EXPECT_DOUBLE_EQ(h.reader.decodeCosts.snapshot, 0.001);
  // Frame 0 with nothing measured yet: 6 frames apart. From frame 1 on, 1 ms a frame: 4 apart (a
  // request from a checkpoint stays inside 4 ms). Once the 1 ms snapshot after 4 is measured, it may
  // cost playback no more than its share: 13 apart.
  for (std::uint32_t frame = 1; frame <= 30; ++frame) {
    EXPECT_EQ(cache.HasCheckpoint(h.reader.scrubOwner, frame), frame == 4 || frame == 13 || frame == 26) << frame;
  }
  Decoded();
  EXPECT_EQ(SerialAt(20 * kFrame25), 20);  // backwards: from 13
  EXPECT_EQ(Decoded(), (std::vector<uint32_t>{14, 15, 16, 17, 18, 19, 20}));
  EXPECT_DOUBLE_EQ(h.reader.decodeCosts.restore, 0.001);
  EXPECT_DOUBLE_EQ(h.reader.decodeCosts.passedFrame, 0.001);
}

TEST_F(VideoDelivery, BackwardStepsDecodeEachFrameAboutOnce) {
  Load({flvwriter::ConstantTimestamps(100, 40), 100, 640, 480});
  ASSERT_EQ(SerialAt(60 * kFrame25), 60);
  Decoded();
  // Each step back either copies a picture kept by an earlier step's run or decodes a run from the
  // checkpoint before it that keeps the frames up to the target.
  for (int frame = 59; frame >= 0; --frame) ASSERT_EQ(SerialAt(frame * kFrame25), frame);
  // Runs 55..59, 49..54, ..., 7..12 and 0..6: every frame once.
  EXPECT_EQ(Decoded().size(), 60u);
  EXPECT_EQ(SerialAt(59 * kFrame25), 59);  // forwards again: that picture is gone, so from the checkpoint after 54
  EXPECT_EQ(Decoded(), (std::vector<uint32_t>{55, 56, 57, 58, 59}));
}

TEST_F(VideoDelivery, AChangedFileForgetsCheckpointsAndPictures) {
  Load({flvwriter::ConstantTimestamps(30, 40), 100, 640, 480});
  ASSERT_EQ(SerialAt(20 * kFrame25), 20);
  flv::ScrubCache& cache = flv::ScrubCache::Process();
  EXPECT_EQ(cache.CheckpointCount(h.reader.scrubOwner), 3u);
  EXPECT_EQ(cache.PictureCount(h.reader.scrubOwner), 1u);
  ASSERT_EQ(h.Close(), HostResult::Success);
  // The same timestamps with other serials: a picture kept from before would show the old serial.
  FlvWriter w;
  for (uint32_t k = 0; k < 30; ++k) {
    w.Video(k * 40,
            flvwriter::Vp6Data(k == 0, k == 0 ? fakevp6::KeyPayload(1000, 640, 480) : fakevp6::InterPayload(1000 + k)));
  }
  flvwriter::WriteBytes(h.path().string(), w.bytes());
  std::filesystem::last_write_time(h.path(), std::filesystem::last_write_time(h.path()) + std::chrono::seconds(5));
  ASSERT_EQ(h.Reopen(), HostResult::Success);
  EXPECT_EQ(cache.CheckpointCount(h.reader.scrubOwner), 0u);
  EXPECT_EQ(cache.PictureCount(h.reader.scrubOwner), 0u);
  ASSERT_EQ(h.Info(), HostResult::Success);
  EXPECT_EQ(SerialAt(20 * kFrame25), 1020);
}

TEST_F(VideoDelivery, FirstFrameToDecode) {
  using FlvClipReader::FirstFrameToDecode;
  EXPECT_EQ(FirstFrameToDecode(10, std::nullopt, 15), 10u);
  EXPECT_EQ(FirstFrameToDecode(10, 12, 15), 13u);
  EXPECT_EQ(FirstFrameToDecode(10, 14, 15), 15u);
  EXPECT_EQ(FirstFrameToDecode(10, 15, 15), 10u);  // the held frame itself
  EXPECT_EQ(FirstFrameToDecode(10, 16, 15), 10u);  // held frame past the target
  EXPECT_EQ(FirstFrameToDecode(10, 9, 15), 10u);   // held frame of an earlier group
}

TEST_F(VideoDelivery, APartlyFailedRunRestartsTheNextRequestFromTheKeyFrame) {
  fakevp6::Reset();
  FlvWriter w;
  flvtest::AddFakeVideo(w, {flvwriter::ConstantTimestamps(3, 40), 10});
  w.Video(120, flvwriter::Vp6Data(false, flvwriter::Bytes{'X', 0, 0, 0, 3}));  // rejected payload
  w.Video(160, flvwriter::Vp6Data(false, fakevp6::InterPayload(4)));
  ASSERT_EQ(h.Open(w.bytes()), HostResult::Success);
  ASSERT_EQ(h.Info(), HostResult::Success);
  EXPECT_EQ(h.Video(1 * kFrame25), HostResult::Success);
  EXPECT_EQ(h.Video(4 * kFrame25), HostResult::NoInstanceOrFrame);  // fails at entry 3
  EXPECT_FALSE(h.reader.lastDecodedIndex.has_value());
  Decoded();
  EXPECT_EQ(SerialAt(2 * kFrame25), 2);  // not "on from 1": the decoder moved past it
  EXPECT_EQ(Decoded(), (std::vector<uint32_t>{0, 1, 2}));
}

TEST_F(VideoDelivery, ShortTagsFailOnlyTheirFrame) {
  fakevp6::Reset();
  FlvWriter w;
  flvtest::AddFakeVideo(w, {flvwriter::ConstantTimestamps(2, 40), 10});
  w.Video(80, flvwriter::Bytes{0x24});  // codec byte only
  w.Video(120, flvwriter::Vp6Data(true, fakevp6::KeyPayload(3, 64, 32)));
  ASSERT_EQ(h.Open(w.bytes()), HostResult::Success);
  ASSERT_EQ(h.Info(), HostResult::Success);
  ASSERT_EQ(h.reader.videoIndex.size(), 4u);
  EXPECT_EQ(SerialAt(1 * kFrame25), 1);
  EXPECT_EQ(SerialAt(2 * kFrame25), -1);
  EXPECT_EQ(SerialAt(3 * kFrame25), 3);
}

TEST_F(VideoDelivery, AlphaPayloadsAreDecodedAndLinked) {
  Load({flvwriter::ConstantTimestamps(12, 40), 6, 32, 16, true});
  std::vector<uint8_t> picture;
  ASSERT_EQ(h.Video(7 * kFrame25, &picture), HostResult::Success);
  EXPECT_EQ(picture[0], 7);
  EXPECT_EQ(picture[3], 7);  // alpha from the alpha stream's serial
  EXPECT_EQ(Decoded(), (std::vector<uint32_t>{6, 7}));
}

TEST_F(VideoDelivery, AnAlphaOffsetPastTheTagFailsTheFrame) {
  fakevp6::Reset();
  FlvWriter w;
  flvtest::AddFakeVideo(w, {flvwriter::ConstantTimestamps(2, 40), 10, 64, 32, true});
  flvwriter::Bytes bad =
      flvwriter::Vp6AlphaData(false, fakevp6::InterPayload(2), fakevp6::InterPayload(2 | fakevp6::kAlphaSerialBit));
  bad[4] = 200;  // OffsetToAlpha beyond the tag data
  w.Video(80, bad);
  flvwriter::Bytes empty = flvwriter::Vp6AlphaData(false, fakevp6::InterPayload(2), {});
  w.Video(120, empty);  // the alpha payload would be empty
  ASSERT_EQ(h.Open(w.bytes()), HostResult::Success);
  ASSERT_EQ(h.Info(), HostResult::Success);
  EXPECT_EQ(SerialAt(1 * kFrame25), 1);
  EXPECT_EQ(SerialAt(2 * kFrame25), -1);
  EXPECT_EQ(SerialAt(3 * kFrame25), -1);
}

TEST_F(VideoDelivery, RowsAreBottomUpWithRowsRoundedToSixteenPixels) {
  Load({flvwriter::ConstantTimestamps(2, 40), 10, 100, 20});
  ASSERT_EQ(h.Video(0), HostResult::Success);
  const flvtest::HostFrame& frame = *h.frames.back();
  ASSERT_EQ(frame.width, 100);
  const size_t row = 448;  // 4 x 112
  ASSERT_EQ(frame.pixels.size(), row * 20);
  for (int y = 0; y < 20; ++y) {
    const uint8_t* bufferRow = frame.pixels.data() + (19 - y) * row;
    EXPECT_EQ(bufferRow[2], y);           // picture row y in buffer row 19 - y
    EXPECT_EQ(bufferRow[4 * 99 + 2], y);  // the last pixel of the row
    EXPECT_EQ(bufferRow[4 * 100], 0xCD);  // the padding is not written
  }
}

TEST_F(VideoDelivery, RequestsThatCannotBeServed) {
  fakevp6::Reset();
  ASSERT_EQ(h.Open(flvtest::FakeVideoFile({flvwriter::ConstantTimestamps(5, 40), 10})), HostResult::Success);
  EXPECT_EQ(h.Video(0), HostResult::NoInstanceOrFrame);  // before the file information
  ASSERT_EQ(h.Info(), HostResult::Success);
  EXPECT_EQ(h.Video(0, nullptr, 0), HostResult::NotHandled);
  EXPECT_EQ(h.Video(0, nullptr, -1), HostResult::NotHandled);
  h.pixelAddressFails = true;
  EXPECT_EQ(h.Video(0), HostResult::NoInstanceOrFrame);
  h.pixelAddressFails = false;
  EXPECT_EQ(h.Video(0), HostResult::Success);
}

TEST(FrameTime, TicksToMillisecondsDoesNotOverflow) {
  EXPECT_EQ(FlvClipReader::TicksToMs(flvtest::kTickRate, flvtest::kTickRate), 1000);
  EXPECT_EQ(FlvClipReader::TicksToMs(-flvtest::kTickRate / 2, flvtest::kTickRate), -500);
  EXPECT_EQ(FlvClipReader::TicksToMs(INT64_MAX, 1), INT64_MAX);
  EXPECT_EQ(FlvClipReader::TicksToMs(INT64_MIN, 1), INT64_MIN);
}

}  // namespace
