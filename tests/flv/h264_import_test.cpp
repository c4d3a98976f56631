// H.264 files through the importer with the real decoder: libx264 streams against the encoder's own
// reconstruction after the BGRA conversion, frames in presentation order for sequential and random
// requests, each tag decoded once in playback, refused streams with their reasons, damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/cpu.h"
#include "h264fixture/h264_fixture.h"
#include "picture/bgra_converter.h"
#include "reader_harness.h"

namespace {

using flvtest::ReaderHarness;
using host::HostResult;

// The defaults are deliberately demanding: B-pictures, some of them used as references, make
// decoding order differ from presentation order, and a key frame interval of 10 gives short
// streams several places to start from. Tests that need bit-exact pictures throughout switch the
// B-pictures off.
h264fixture::Options FixtureOptions(std::vector<h264fixture::Segment> segments) {
  h264fixture::Options o;
  o.segments = std::move(segments);
  o.profile = "high";
  o.bframes = 3;
  o.bPyramid = 2;
  o.refs = 3;
  o.weightP = 2;
  o.keyint = 10;
  o.workFolder = std::filesystem::temp_directory_path().string();
  return o;
}

h264fixture::Fixture MakeFixture(const h264fixture::Options& o) {
  h264fixture::Fixture f;
  const std::string error = h264fixture::MakeFixture(o, &f);
  // A function that returns a value cannot use ASSERT, so after an encoder error the test is
  // marked failed but carries on with whatever the fixture holds.
  EXPECT_EQ(error, "");
  return f;
}

// The encoder's picture as BGRA at the output size (top-left; black outside a smaller picture).
std::vector<std::uint8_t> ExpectedBgra(const h264fixture::ReconPicture& p, int width, int height,
                                       picture::ColourSpace space) {
  // The expected picture goes through the project's own converter, so these tests compare the
  // decoding and the choice of colour space; an error inside the conversion would appear on both
  // sides and stay unseen here.
  picture::BgraConverter converter{};
  picture::BuildBgraConverter(converter, common::CpuFlags(), space);
  // Chroma planes have half the size, rounded up, so an odd width of 5 has 3 chroma columns. The
  // three planes lie one behind the other in yuv without padding, which is why the strides equal
  // the widths.
  const int cw = (p.width + 1) / 2;
  const int ch = (p.height + 1) / 2;
  picture::PictureView view;
  view.y = p.yuv.data();
  view.u = p.yuv.data() + p.width * p.height;
  view.v = view.u + cw * ch;
  view.yStride = p.width;
  view.chromaStride = cw;
  view.width = p.width;
  view.height = p.height;
  std::vector<std::uint8_t> out(static_cast<size_t>(width) * height * 4);
  // The area the picture does not cover keeps these values: zero colour with full alpha, which is
  // opaque black.
  for (size_t i = 0; i < out.size(); i += 4) out[i + 3] = 0xFF;
  // Only the common area is converted. A 64x48 picture in a 96x64 output fills the top-left
  // corner; a picture larger than the output is cropped.
  const picture::BgraTarget target{out.data(), width * 4, std::min(width, p.width), std::min(height, p.height)};
  EXPECT_EQ(picture::ConvertToBgra(converter, view, target), picture::BgraResult::Ok);
  return out;
}

// Both buffers must have the same size. Equal buffers would divide by zero, so they score 99. A
// difference of 1 in every byte gives about 48 dB, and the limit of 30 dB used below is a mean
// squared error of about 65. The alpha bytes count as well.
double Psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

// Which pictures must be exact: those without B-slices with no reference B-picture before them
// since the last IDR picture (libopenh264's B-pictures are close to libx264's, not equal).
std::vector<bool> ExactPictures(const std::vector<h264fixture::ReconPicture>& pictures) {
  std::vector<bool> exact;
  bool referenceB = false;
  for (const auto& p : pictures) {
    if (p.type == 'I') referenceB = false;
    exact.push_back(p.type != 'B' && p.type != 'b' && !referenceB);
    if (p.type == 'B') referenceB = true;
  }
  return exact;
}

// Needs Info to have succeeded, as the output size comes from h.info. A failed ASSERT ends only
// this helper, not the test that called it, so a loop goes on with the next frame.
void ExpectFrame(ReaderHarness& h, const h264fixture::Fixture& f, size_t frame, const std::vector<bool>& exact,
                 picture::ColourSpace space = picture::kBt601VideoRange) {
  std::vector<std::uint8_t> got;
  ASSERT_EQ(h.Video(h.FrameTime(static_cast<std::int64_t>(frame)), &got), HostResult::Success) << frame;
  const auto want =
      ExpectedBgra(f.pictures[frame], static_cast<int>(h.info.width), static_cast<int>(h.info.height), space);
  if (exact[frame]) {
    EXPECT_TRUE(got == want) << "frame " << frame << " (" << f.pictures[frame].type << "), PSNR " << Psnr(got, want);
  } else {
    EXPECT_GT(Psnr(got, want), 30.0) << "frame " << frame << " (" << f.pictures[frame].type << ")";
    // Nearer to its own picture than to its neighbours': the frame is the right one.
    for (size_t other : {frame - 1, frame + 1}) {
      // For frame 0, frame - 1 wraps round to the largest size_t and is caught by the range test.
      // A neighbour of another width belongs to another segment and says nothing about the order.
      if (other >= f.pictures.size() || f.pictures[other].width != f.pictures[frame].width) continue;
      const auto near =
          ExpectedBgra(f.pictures[other], static_cast<int>(h.info.width), static_cast<int>(h.info.height), space);
      EXPECT_GT(Psnr(got, want), Psnr(got, near)) << "frame " << frame << " against " << other;
    }
  }
}

TEST(H264Import, InfoCountsFramesByPresentationTime) {
  h264fixture::Options o = FixtureOptions({{100, 58, 36}});
  o.sarWidth = 4;
  o.sarHeight = 3;
  const auto f = MakeFixture(o);
  ReaderHarness h;
  ASSERT_EQ(h.Open(f.file), HostResult::Success);
  ASSERT_EQ(h.Info(), HostResult::Success);
  EXPECT_EQ(h.info.hasVideo, 1);
  EXPECT_EQ(h.info.width, 100u);  // coded 112x64, cropped
  EXPECT_EQ(h.info.height, 58u);
  EXPECT_EQ(h.info.aspectNumerator, 4u);
  EXPECT_EQ(h.info.aspectDenominator, 3u);
  EXPECT_EQ(h.info.videoRateScale, 25u);
  EXPECT_EQ(h.info.videoRateSampleSize, 1u);
  EXPECT_EQ(h.info.videoDuration, 36u);
  ASSERT_EQ(h.reader.FrameCount(), 36u);
  // The fixture's pictures are in presentation order while the tags are in decoding order, so
  // equal times at each index show that the importer sorted its frames. An index in tag order
  // would fail at the first B-picture.
  for (std::uint32_t k = 0; k < 36; ++k) {
    EXPECT_EQ(h.reader.FrameEntry(k).presentation, static_cast<std::uint32_t>(f.pictures[k].timeMs)) << k;
  }
}

TEST(H264Import, SequentialPlaybackGivesTheEncodersPicturesAndDecodesEachTagOnce) {
  const auto f = MakeFixture(FixtureOptions({{96, 64, 40}}));
  ReaderHarness h;
  ASSERT_EQ(h.Open(f.file), HostResult::Success);
  ASSERT_EQ(h.Info(), HostResult::Success);
  const auto exact = ExactPictures(f.pictures);
  for (size_t k = 0; k < f.pictures.size(); ++k) ExpectFrame(h, f, k, exact);
  // With B-pictures a later tag has to be decoded before an earlier frame can be shown. The count
  // equals the number of tags only if those pictures are kept until they are asked for, rather
  // than decoded again.
  EXPECT_EQ(h.reader.payloadsDecoded, f.pictures.size());
  // The frame already held is written again without decoding.
  ExpectFrame(h, f, f.pictures.size() - 1, exact);
  EXPECT_EQ(h.reader.payloadsDecoded, f.pictures.size());
}

TEST(H264Import, RandomRequestsGiveTheSamePictures) {
  const auto f = MakeFixture(FixtureOptions({{96, 64, 40}}));
  ReaderHarness h;
  ASSERT_EQ(h.Open(f.file), HostResult::Success);
  ASSERT_EQ(h.Info(), HostResult::Success);
  const auto exact = ExactPictures(f.pictures);
  std::vector<size_t> order(f.pictures.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  // The fixed seed gives the same sequence of random numbers on each run, so a failure can be
  // repeated.
  std::mt19937 rng(3);
  std::shuffle(order.begin(), order.end(), rng);
  for (size_t k : order) ExpectFrame(h, f, k, exact);
  // Backwards, one by one: every request starts again from a key frame.
  for (size_t k = f.pictures.size(); k-- > 30;) ExpectFrame(h, f, k, exact);
}

TEST(H264Import, AMidStreamSequenceHeaderChangesThePictureSize) {
  h264fixture::Options o = FixtureOptions({{96, 64, 20}, {64, 48, 20}});
  // Without the pyramid no B-picture serves as a reference, so the P-pictures stay exact in both
  // segments and any error at the change of size shows as an unequal byte.
  o.bPyramid = 0;
  const auto f = MakeFixture(o);
  ReaderHarness h;
  ASSERT_EQ(h.Open(f.file), HostResult::Success);
  ASSERT_EQ(h.Info(), HostResult::Success);
  // The output size stays that of the first segment. Frames 20 to 39 are coded as 64x48, and
  // ExpectedBgra puts them in the top-left corner of the 96x64 output.
  EXPECT_EQ(h.info.width, 96u);
  EXPECT_EQ(h.info.height, 64u);
  ASSERT_EQ(h.reader.FrameCount(), 40u);
  const auto exact = ExactPictures(f.pictures);
  for (size_t k = 0; k < 40; ++k) ExpectFrame(h, f, k, exact);
  // Each step but the last two crosses some distance in the file: 25 and 39 lie in the second
  // segment, 5 in the first, and 19 and 20 are the two sides of the change. Going back needs the
  // first sequence header again.
  for (size_t k : {25u, 5u, 39u, 19u, 20u}) ExpectFrame(h, f, k, exact);
}

TEST(H264Import, SignalledColourSpaceIsHonoured) {
  h264fixture::Options o = FixtureOptions({{64, 48, 12}});
  o.colourMatrix = 1;  // BT.709
  o.fullRange = true;
  // With no B-pictures every frame must match exactly, so converting with the default BT.601 video
  // range would be noticed at once.
  o.bframes = 0;
  const auto f = MakeFixture(o);
  ReaderHarness h;
  ASSERT_EQ(h.Open(f.file), HostResult::Success);
  ASSERT_EQ(h.Info(), HostResult::Success);
  const std::vector<bool> exact(f.pictures.size(), true);
  for (size_t k = 0; k < f.pictures.size(); ++k) ExpectFrame(h, f, k, exact, {picture::ColourMatrix::Bt709, true});
}

TEST(H264Import, RefusedStreamsAnswerUnsupportedWithAReason) {
  struct Case {
    const char* what;
    h264fixture::Options options;
    const char* reason;
  };
  std::vector<Case> cases;
  // One set of options is changed from case to case and copied into the list. Each property is
  // switched back before the next is set, so a stream has a single reason to be refused; the bit
  // depth comes last and needs no reset.
  h264fixture::Options o = FixtureOptions({{64, 48, 4}});
  o.bframes = 0;
  o.interlaced = true;
  cases.push_back({"interlaced", o, "interlaced"});
  o.interlaced = false;
  o.chroma422 = true;
  cases.push_back({"4:2:2", o, "4:2:2"});
  o.chroma422 = false;
  o.bitDepth = 10;
  cases.push_back({"10 bits", o, "8 bits"});
  for (const Case& c : cases) {
    const auto f = MakeFixture(c.options);
    ReaderHarness h;
    // Opening has to succeed even for these streams: the refusal belongs to Info, which also
    // leaves the text in videoFailure.
    ASSERT_EQ(h.Open(f.file), HostResult::Success) << c.what;
    EXPECT_EQ(h.Info(), HostResult::UnsupportedVideoCodec) << c.what;
    // Only a part of the message is compared, so its wording may change as long as the reason is
    // named.
    EXPECT_NE(h.reader.videoFailure.find(c.reason), std::string::npos) << c.what << ": " << h.reader.videoFailure;
  }
}

TEST(H264Import, PicturesWithoutASequenceHeaderAnswerUnsupported) {
  const auto f = MakeFixture(FixtureOptions({{64, 48, 6}}));
  flvwriter::FlvWriter w(1);
  for (const auto& tag : flvwriter::ReadTags(f.file)) {
    // The second byte of an AVC video tag is its packet type; the size test keeps shorter tags
    // from being indexed past their end. Everything but the sequence headers is copied unchanged,
    // so the pictures are there but the decoder's parameters are not.
    if (tag.type == flvwriter::kVideoTag && tag.data.size() > 1 && tag.data[1] == flvwriter::kAvcSequenceHeader)
      continue;
    w.Tag(tag.type, tag.timestampMs, tag.data);
  }
  ReaderHarness h;
  ASSERT_EQ(h.Open(w.bytes()), HostResult::Success);
  EXPECT_EQ(h.Info(), HostResult::UnsupportedVideoCodec);
  EXPECT_NE(h.reader.videoFailure.find("sequence header"), std::string::npos) << h.reader.videoFailure;
}

TEST(H264Import, TagsWithoutASliceAreNoFrames) {
  h264fixture::Options o = FixtureOptions({{64, 48, 10}});
  const auto f = MakeFixture(o);
  // Before every picture tag, a tag of units holding only a message (user data, type 5).
  flvwriter::FlvWriter w(1);
  // Unit type 6 is a supplemental message: payload type 5, length 1, one byte of content and the
  // closing 0x80. It is valid H.264 without any picture data.
  const flvwriter::Bytes message = flvwriter::AvcUnits({{0x06, 0x05, 0x01, 0x00, 0x80}}, 4);
  for (const auto& tag : flvwriter::ReadTags(f.file)) {
    if (tag.type == flvwriter::kVideoTag && tag.data.size() > 1 && tag.data[1] == flvwriter::kAvcUnits) {
      // The extra tag looks like an inter frame from the outside and has the timestamp of the
      // picture after it. Only a look at its units shows that it is no frame.
      w.Video(tag.timestampMs, flvwriter::AvcData(flvwriter::kInterFrame, flvwriter::kAvcUnits, 0, message));
    }
    w.Tag(tag.type, tag.timestampMs, tag.data);
  }
  ReaderHarness h;
  ASSERT_EQ(h.Open(w.bytes()), HostResult::Success);
  ASSERT_EQ(h.Info(), HostResult::Success);
  // The file now holds two unit tags per picture, so an importer that counted tags would answer
  // 20.
  ASSERT_EQ(h.reader.FrameCount(), 10u);
  const auto exact = ExactPictures(f.pictures);
  for (size_t k = 0; k < f.pictures.size(); ++k) ExpectFrame(h, f, k, exact);
}

// Cut at every point of a small stream, and with bytes of its pictures changed: clean answers only
// (the sanitizer build checks the reads and writes).
TEST(H264Import, TruncatedAndDamagedFilesGiveCleanAnswers) {
  h264fixture::Options o = FixtureOptions({{48, 32, 12}});
  // Twelve pictures with a key frame at least every five, so that cuts and damage also fall behind
  // a later key frame.
  o.keyint = 5;
  const auto f = MakeFixture(o);
  const size_t total = f.file.size();
  // The step keeps the number of cuts near 300 whatever the encoder produced: a file of 6000 bytes
  // is cut at every 20th byte, one under 600 at every byte. Length 0 tries the empty file.
  for (size_t length = 0; length <= total; length += std::max<size_t>(1, total / 300)) {
    ReaderHarness h;
    flvwriter::Bytes cut(f.file.begin(), f.file.begin() + static_cast<std::ptrdiff_t>(length));
    // A cut too early for the file to be recognised may already be refused here, and that is an
    // acceptable answer.
    if (h.Open(cut) != HostResult::Success) continue;
    const HostResult info = h.Info();
    EXPECT_TRUE(info == HostResult::Success || info == HostResult::FileError || info == HostResult::NoStreams ||
                info == HostResult::UnsupportedVideoCodec)
        << length;
    if (info == HostResult::Success) {
      // The results are ignored on purpose: a frame behind the cut may fail, but asking for it
      // must not crash or read outside the data.
      for (int frame = 0; frame < 12; ++frame) h.Video(h.FrameTime(frame));
    }
  }
  std::mt19937 rng(9);
  const auto tags = flvwriter::ReadTags(f.file);
  for (int trial = 0; trial < 40; ++trial) {
    // Each trial starts from the intact file, so damage does not add up from one trial to the
    // next.
    flvwriter::Bytes damaged = f.file;
    for (const auto& tag : tags) {
      if (tag.type != flvwriter::kVideoTag || tag.data.size() < 8) continue;
      // The first five bytes of the data, which are the frame and codec byte, the packet type and
      // the composition time, stay as they are. A tag of 8 bytes can be hit at offsets 5 to 7. The
      // tag structure is therefore intact and Open must succeed. A sequence header that is long
      // enough is damaged too, which is why Info may fail.
      const size_t at = tag.dataOffset + 5 + rng() % (tag.data.size() - 5);
      damaged[at] = static_cast<std::uint8_t>(rng());
    }
    ReaderHarness h;
    ASSERT_EQ(h.Open(damaged), HostResult::Success);
    if (h.Info() != HostResult::Success) continue;
    // The order jumps forwards and backwards, so the reader also has to start again and go on
    // after a frame that failed to decode.
    for (int frame : {0, 3, 7, 11, 2, 10}) h.Video(h.FrameTime(frame));
  }
}

}  // namespace
