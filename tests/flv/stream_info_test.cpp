// Stream information: the frame-rate check and table, frame counts, durations and the record.
#include <gtest/gtest.h>

#include <cmath>

#include "fake_files.h"
#include "flv/stream_info.h"
#include "flvwriter/mp3_fixture.h"
#include "reader_harness.h"

namespace {

using flvtest::FakeVideo;
using flvwriter::AmfArray;
using flvwriter::FlvWriter;
using host::HostResult;

TEST(FrameRateTable, MapsRatesToScaleSampleSizeAndRateCode) {
  struct Case {
    double rate;
    uint32_t scale, sampleSize;
    int32_t code;
  };
  const Case cases[] = {
      {0, 30000, 1001, 4},
      {29.97, 30000, 1001, 4},
      {23.976, 24000, 1001, 1},
      {24, 24, 1, 2},
      {25, 25, 1, 3},
      {30, 30, 1, 5},
      {50, 50, 1, 6},
      {59.94, 60000, 1001, 7},
      {60, 60, 1, 8},
      {12.5, 12500, 1000, 0},
      {10.526, 10526, 1000, 0},
      {29.9701, 30000, 1001, 4},
      {std::nan(""), 30000, 1001, 4},
      {1e300, 30000, 1001, 4},
  };
  for (const Case& c : cases) {
    const FlvClipReader::RateEntry e = FlvClipReader::LookUpFrameRate(c.rate);
    EXPECT_EQ(e.scale, c.scale) << c.rate;
    EXPECT_EQ(e.sampleSize, c.sampleSize) << c.rate;
    EXPECT_EQ(e.hostRateCode, c.code) << c.rate;
  }
}

TEST(FrameRateCheck, TheEstimateReplacesARateOffByMoreThanFivePercent) {
  using FlvClipReader::CheckedFrameRate;
  EXPECT_EQ(CheckedFrameRate(25, 500, 499 * 40), 25);
  EXPECT_EQ(CheckedFrameRate(0, 500, 499 * 40), 25);
  EXPECT_EQ(CheckedFrameRate(15, 500, 499 * 40), 25);
  EXPECT_EQ(CheckedFrameRate(26, 500, 499 * 40), 26);     // 4 % off: kept
  EXPECT_EQ(CheckedFrameRate(29.97, 500, 16633), 29.97);  // 33/34 ms steps
  EXPECT_EQ(CheckedFrameRate(30, 1, 0), 30);              // one entry: no estimate
  EXPECT_EQ(CheckedFrameRate(0, 1, 0), 0);
  EXPECT_EQ(CheckedFrameRate(30, 10, 0), 30);  // all at the same time
  EXPECT_EQ(CheckedFrameRate(-3, 500, 499 * 40), 25);
  EXPECT_EQ(CheckedFrameRate(std::nan(""), 500, 499 * 40), 25);  // a rate that is no number
}

struct RateCase {
  const char* what;
  bool withRate;
  double metaRate;
  std::vector<uint32_t> timestamps;
  uint32_t scale, sampleSize;
  int32_t code;  // 0: frame ticks from the tick rate
};

TEST(StreamInfo, FrameRateFromMetadataAndTimestamps) {
  const RateCase cases[] = {
      {"25 fps as announced", true, 25, flvwriter::ConstantTimestamps(50, 40), 25, 1, 3},
      {"29.97 with 33/34 ms steps", true, 29.97, flvwriter::NtscTimestamps(500), 30000, 1001, 4},
      {"no rate, 40 ms steps", false, 0, flvwriter::ConstantTimestamps(50, 40), 25, 1, 3},
      {"15 announced, 40 ms steps", true, 15, flvwriter::ConstantTimestamps(50, 40), 25, 1, 3},
      {"12.5 fps", true, 12.5, flvwriter::ConstantTimestamps(50, 80), 12500, 1000, 0},
      {"one frame, no rate", false, 0, {0}, 30000, 1001, 4},
  };
  for (const RateCase& c : cases) {
    AmfArray meta;
    if (c.withRate) meta.Number("framerate", c.metaRate);
    flvtest::ReaderHarness h;
    ASSERT_EQ(h.Open(flvtest::FakeVideoFile({c.timestamps, 10}, &meta)), HostResult::Success);
    ASSERT_EQ(h.Info(), HostResult::Success) << c.what;
    EXPECT_EQ(h.info.videoRateScale, c.scale) << c.what;
    EXPECT_EQ(h.info.videoRateSampleSize, c.sampleSize) << c.what;
    EXPECT_EQ(h.reader.ticksPerSecond, flvtest::kTickRate);
    if (c.code != 0) {
      EXPECT_EQ(h.rateCodesAsked, std::vector<int32_t>{c.code}) << c.what;
      EXPECT_EQ(h.reader.frameTicks, flvtest::ReaderHarness::FrameTicksOf(c.code)) << c.what;
    } else {
      EXPECT_TRUE(h.rateCodesAsked.empty()) << c.what;
      EXPECT_EQ(h.reader.frameTicks, flvtest::kTickRate / c.scale * c.sampleSize) << c.what;
    }
    // The walk completed: the frame count is the number of entries.
    EXPECT_EQ(h.info.videoDuration, c.timestamps.size() * c.sampleSize) << c.what;
  }
}

TEST(StreamInfo, FillsTheRecordForVideo) {
  flvtest::ReaderHarness h;
  FakeVideo v{flvwriter::ConstantTimestamps(10, 40), 5, 96, 48, true};
  ASSERT_EQ(h.Open(flvtest::FakeVideoFile(v)), HostResult::Success);
  ASSERT_EQ(h.Info(), HostResult::Success);
  const flvtest::InfoFields& r = h.info;
  EXPECT_EQ(r.hasVideo, 1);
  EXPECT_EQ(r.hasAudio, 0);
  EXPECT_EQ(r.width, 96u);
  EXPECT_EQ(r.height, 48u);
  EXPECT_EQ(r.pixelDepth, 32);
  EXPECT_EQ(r.fileType, 0x464C5620u);
  EXPECT_EQ(r.alphaKind, 2);
  EXPECT_EQ(r.aspectNumerator, 1u);
  EXPECT_EQ(r.aspectDenominator, 1u);
  EXPECT_EQ(r.one54, 1u);
  EXPECT_EQ(r.zero70, 0u);
  EXPECT_EQ(fakevp6::LiveDecoders(), 2);  // picture and alpha
}

// 600 video tags 40 ms apart, then a last video tag at 10000 ms: the walk of 500 tags does not
// reach the end, and the duration comes from the last timestamp.
FlvWriter TenSecondsByTheLastTimestamp(bool withAudio) {
  FlvWriter w;
  w.Script(0, flvwriter::OnMetaData(AmfArray().Number("framerate", 25).Number("duration", 99)));
  if (withAudio) {
    flvwriter::AddMp3Tags(w, flvwriter::EncodeMp3(flvwriter::SinePcm(44100 / 2, 2, 44100), 2, 44100));
  }
  flvtest::AddFakeVideo(w, {flvwriter::ConstantTimestamps(600, 40), 50});
  w.Video(10000, flvwriter::Vp6Data(false, fakevp6::InterPayload(600)));
  return w;
}

TEST(StreamInfo, FrameCountAndAudioDurationFromTheLastVideoTimestamp) {
  flvtest::ReaderHarness h;
  ASSERT_EQ(h.Open(TenSecondsByTheLastTimestamp(true).bytes()), HostResult::Success);
  EXPECT_EQ(h.reader.lastVideoTimestamp, 10000u);
  ASSERT_EQ(h.Info(), HostResult::Success);
  EXPECT_FALSE(h.reader.scanComplete);
  EXPECT_EQ(h.reader.videoIndex.size(), 500u);
  EXPECT_DOUBLE_EQ(h.reader.durationSeconds, 10.04);
  EXPECT_EQ(h.info.videoDuration, 251u);  // 250.99999999999997 rounded up
  EXPECT_EQ(h.info.hasAudio, 1);
  EXPECT_EQ(h.info.audioChannels, 2u);
  EXPECT_EQ(h.info.audioSampleRate, 44100.0f);
  EXPECT_EQ(h.info.audioSampleType, 12u);
  EXPECT_EQ(h.info.audioDuration, 442763u);  // 442763.99999999994 truncated
  EXPECT_EQ(h.info.one194, 1u);
}

TEST(StreamInfo, AFileShorterThanTheFirstWalkCountsItsEntries) {
  flvtest::ReaderHarness h;
  const AmfArray meta = AmfArray().Number("framerate", 25).Number("duration", 500);
  ASSERT_EQ(h.Open(flvtest::FakeVideoFile({flvwriter::ConstantTimestamps(77, 40), 10}, &meta)), HostResult::Success);
  ASSERT_EQ(h.Info(), HostResult::Success);
  EXPECT_TRUE(h.reader.scanComplete);
  EXPECT_EQ(h.info.videoDuration, 77u);
}

TEST(StreamInfo, AFileThatDoesNotEndWithAWholeTagIsWalkedToItsEnd) {
  // A broken last back pointer (as in a file cut short or still being written) hides the last video
  // timestamp and says nothing about the metadata duration: the walk goes to the end and counts.
  FlvWriter w;
  w.Script(0, flvwriter::OnMetaData(AmfArray().Number("duration", 99)));
  flvtest::AddFakeVideo(w, {flvwriter::ConstantTimestamps(700, 40), 50});
  w.CorruptLastBackPointer(0xFFFFFFF0u);
  flvtest::ReaderHarness h;
  ASSERT_EQ(h.Open(w.bytes()), HostResult::Success);
  EXPECT_EQ(h.reader.lastVideoTimestamp, 0u);
  ASSERT_EQ(h.Info(), HostResult::Success);
  EXPECT_TRUE(h.reader.scanComplete);
  EXPECT_EQ(h.info.videoDuration, 700u);
}

TEST(StreamInfo, AClosedFileIsDescribedFromItsCompleteIndex) {
  flvtest::ReaderHarness h;
  ASSERT_EQ(h.Open(flvtest::FakeVideoFile({flvwriter::ConstantTimestamps(20, 40), 10})), HostResult::Success);
  ASSERT_EQ(h.Info(), HostResult::Success);
  ASSERT_TRUE(h.reader.scanComplete);
  ASSERT_EQ(h.Close(), HostResult::Success);
  h.info = {};
  EXPECT_EQ(h.Info(), HostResult::Success);  // the index is complete: nothing needs the file
  EXPECT_EQ(h.info.hasVideo, 1);
  EXPECT_EQ(h.info.videoDuration, 20u);
}

TEST(StreamInfo, AClosedFileWithAnIncompleteIndexFailsAndKeepsItForTheNextOpen) {
  flvtest::ReaderHarness h;
  ASSERT_EQ(h.Open(flvtest::FakeVideoFile({flvwriter::ConstantTimestamps(1200, 40), 100})), HostResult::Success);
  ASSERT_EQ(h.Info(), HostResult::Success);
  ASSERT_FALSE(h.reader.scanComplete);
  ASSERT_EQ(h.Close(), HostResult::Success);
  EXPECT_EQ(h.Info(), HostResult::FileError);
  EXPECT_FALSE(h.reader.scanComplete);  // not given up: a reopened file walks on
  ASSERT_EQ(h.Reopen(), HostResult::Success);
  EXPECT_EQ(h.Info(), HostResult::Success);
  EXPECT_EQ(h.reader.videoIndex.size(), 1000u);
}

TEST(StreamInfo, AudioOnlyFile) {
  FlvWriter w(4);
  const auto mp3 = flvwriter::EncodeMp3(flvwriter::SinePcm(22050, 1, 22050), 1, 22050);
  flvwriter::AddMp3Tags(w, mp3);
  flvtest::ReaderHarness h;
  ASSERT_EQ(h.Open(w.bytes()), HostResult::Success);
  ASSERT_EQ(h.Info(), HostResult::Success);
  EXPECT_EQ(h.info.hasVideo, 0);
  EXPECT_EQ(h.info.hasAudio, 1);
  EXPECT_EQ(h.info.audioChannels, 1u);
  EXPECT_EQ(h.info.audioSampleRate, 22050.0f);
  // Without a metadata duration the length covers the samples: the last tag's time and its length, within
  // one frame (576 samples at 22.05 kHz) of the decoded stream.
  const int64_t decoded = static_cast<int64_t>(mp3.frames.size()) * 576;
  EXPECT_NEAR(static_cast<double>(h.info.audioDuration), static_cast<double>(decoded), 576);
  EXPECT_EQ(h.Video(0), HostResult::NoInstanceOrFrame);
}

}  // namespace
