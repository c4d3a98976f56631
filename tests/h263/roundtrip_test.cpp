// Round trips through the test-stream writer: every picture decodes bit-identical to the writer's
// own reconstruction (all macroblock-aligned samples, not only the picture area), at every CPU
// level, and stays above a PSNR floor against the source; each case checks that it exercised the
// syntax it is about.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "flvwriter/flv_writer.h"
#include "h263/decoder.h"
#include "h263enc/writer/encoder.h"
#include "picture_input.h"
#include "test_support.h"

namespace {

using h263writer::EncodedPicture;
using h263writer::EncoderConfig;
using h263writer::PictureKind;
using vp6writer::Motion;

// Whether the decoder's planes equal the writer's, margin included.
::testing::AssertionResult SamePlanes(const h263::DecodedPicture& d, const h263writer::Frame& f) {
  // Pairs each decoder plane with the writer's, so one loop covers luma and chroma despite their
  // different strides. The plane is held by reference, which is fine as the table lives no longer
  // than the call.
  const struct {
    const std::uint8_t* data;
    std::ptrdiff_t stride;
    const h263writer::Plane& plane;
    const char* name;
  } planes[] = {{d.y, d.lumaStride, f.y, "Y"}, {d.u, d.chromaStride, f.u, "U"}, {d.v, d.chromaStride, f.v, "V"}};
  for (const auto& p : planes) {
    // The bounds come from the writer's plane, not from the decoder's picture size. That is what
    // brings the margin into the comparison: a 33x17 picture is checked beyond column 32 and row
    // 16.
    for (int y = 0; y < p.plane.height; ++y) {
      for (int x = 0; x < p.plane.width; ++x) {
        if (p.data[y * p.stride + x] != p.plane.At(x, y)) {
          // The unary plus promotes the 8-bit samples to int; without it the stream would print
          // them as characters.
          return ::testing::AssertionFailure() << p.name << " differs at (" << x << ", " << y << "): decoder "
                                               << +p.data[y * p.stride + x] << ", writer " << +p.plane.At(x, y);
        }
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Decodes every picture at every CPU level and compares it with the writer's reconstruction.
void ExpectRoundTrip(const std::vector<EncodedPicture>& pictures) {
  for (const std::uint32_t flags : h263test::DistinctCpuLevels()) {
    // A new decoder for each level, so no reference carries over from the level before. The first
    // picture of the list therefore has to be an intra picture.
    h263::Decoder decoder(flags);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      // A failed ASSERT leaves only this helper, not the test that called it, so the caller's
      // later checks still run after a mismatch.
      ASSERT_EQ(decoder.Decode(pictures[i].bytes.data(), pictures[i].bytes.size()), h263::DecodeError::kNone)
          << "picture " << i << " (cpu flags " << flags << ")";
      const h263::DecodedPicture d = decoder.Picture();
      ASSERT_EQ(d.width, static_cast<std::uint32_t>(pictures[i].reconstruction.width));
      ASSERT_EQ(d.height, static_cast<std::uint32_t>(pictures[i].reconstruction.height));
      ASSERT_TRUE(SamePlanes(d, pictures[i].planes)) << "picture " << i << " (cpu flags " << flags << ")";
    }
  }
}

// Only the frame number changes from scene to scene; motion, size and seed stay the same, so the
// pictures form one moving sequence that an inter picture can predict from.
std::vector<vp6writer::Picture> Scenes(Motion motion, int width, int height, int frames, std::uint32_t seed = 3) {
  std::vector<vp6writer::Picture> out;
  for (int k = 0; k < frames; ++k) out.push_back(vp6writer::MakeScene(motion, width, height, k, seed));
  return out;
}

// Adds up the writer's counters over a whole stream for the expectUsed checks. The fields are
// listed by hand: a counter added to PictureStats has to be added here too, or a check on it would
// not see what the pictures counted.
h263writer::PictureStats Total(const std::vector<EncodedPicture>& pictures) {
  h263writer::PictureStats t;
  for (const EncodedPicture& p : pictures) {
    const h263writer::PictureStats& s = p.stats;
    t.skipped += s.skipped;
    t.intra += s.intra;
    t.inter += s.inter;
    t.fourVector += s.fourVector;
    t.quantiserChanges += s.quantiserChanges;
    t.stuffing += s.stuffing;
    t.longVectors += s.longVectors;
    t.wrappedVectors += s.wrappedVectors;
    t.outsideVectors += s.outsideVectors;
    t.events.tableCodes += s.events.tableCodes;
    t.events.escapes7 += s.events.escapes7;
    t.events.escapes8 += s.events.escapes8;
    t.events.escapes11 += s.events.escapes11;
  }
  return t;
}

// One stream to write and decode: the scene, the encoder's settings and a check on what the stream
// contained. The two functions may be null, and the test body looks before calling them, since
// calling an empty std::function throws.
struct StreamCase {
  const char* name;
  int width;
  int height;
  Motion motion;
  int quantiser;
  // The streams have 8 pictures, so 100 means that only the first is a key frame, while 4 gives
  // key frames at pictures 0 and 4.
  int keyInterval;
  int disposableEvery;
  std::function<void(EncoderConfig&)> configure;
  std::function<void(const h263writer::PictureStats&)> expectUsed;
};

class H263RoundTrip : public ::testing::TestWithParam<StreamCase> {};

TEST_P(H263RoundTrip, DecodesToTheWritersPictures) {
  const StreamCase& c = GetParam();
  EncoderConfig config;
  if (c.configure) c.configure(config);
  const auto pictures = h263writer::EncodeSequence(config, Scenes(c.motion, c.width, c.height, 8), c.quantiser,
                                                   c.keyInterval, c.disposableEvery);
  ExpectRoundTrip(pictures);
  // Bit-identical output alone would also pass if the writer never produced the syntax in
  // question. The totals show that the case really reached it.
  if (c.expectUsed) c.expectUsed(Total(pictures));
}

const StreamCase kStreams[] = {
    {"Plain", 176, 144, Motion::Pan, 6, 100, 0, nullptr,
     [](const h263writer::PictureStats& s) { EXPECT_GT(s.inter, 0); }},
    {"Version0Escapes", 176, 144, Motion::MovingObject, 3, 4, 0,
     [](EncoderConfig& c) {
       c.version = 0;
       c.escapeEvery = 3;
     },
     [](const h263writer::PictureStats& s) {
       EXPECT_GT(s.events.escapes8, 100);
       // The counts cannot be negative, so a zero sum means that neither of the other two escape
       // forms appeared in a version 0 stream.
       EXPECT_EQ(s.events.escapes7 + s.events.escapes11, 0);
     }},
    {"Version1EscapesOfBothForms", 160, 120, Motion::MovingObject, 1, 4, 0, [](EncoderConfig& c) { c.escapeEvery = 2; },
     [](const h263writer::PictureStats& s) {
       EXPECT_GT(s.events.escapes7, 100);
       EXPECT_GT(s.events.escapes11, 100);
     }},
    {"QuantiserChanges", 176, 144, Motion::Pan, 12, 4, 0, [](EncoderConfig& c) { c.dquantEvery = 3; },
     [](const h263writer::PictureStats& s) { EXPECT_GT(s.quantiserChanges, 100); }},
    {"FourVectors", 176, 144, Motion::MovingObject, 5, 100, 0, [](EncoderConfig& c) { c.fourVectorEvery = 2; },
     [](const h263writer::PictureStats& s) { EXPECT_GT(s.fourVector, 100); }},
    {"RandomVectorsFarOutsideAndWrapped", 96, 80, Motion::Pan, 8, 100, 0,
     [](EncoderConfig& c) {
       // Vectors that don't follow the scene's motion reach far beyond this small picture.
       // Prediction from there must match the writer's as exactly as anywhere else.
       c.randomVectors = true;
       c.fourVectorEvery = 3;
     },
     [](const h263writer::PictureStats& s) {
       EXPECT_GT(s.longVectors, 50);
       EXPECT_GT(s.wrappedVectors, 20);
       EXPECT_GT(s.outsideVectors, 50);
     }},
    {"Disposable", 128, 96, Motion::MovingObject, 7, 100, 2, nullptr, nullptr},
    {"SkippedMacroblocks", 176, 144, Motion::Still, 10, 100, 0, nullptr,
     [](const h263writer::PictureStats& s) { EXPECT_GT(s.skipped, 400); }},
    // Whole rows of 46 skipped macroblocks: runs longer than one 32-bit look at the COD bits.
    {"LongSkippedRuns", 736, 48, Motion::Still, 10, 100, 0, nullptr,
     [](const h263writer::PictureStats& s) { EXPECT_GT(s.skipped, 600); }},
    {"StuffingBeforeSkippedMacroblocks", 176, 144, Motion::Still, 10, 100, 0,
     [](EncoderConfig& c) { c.stuffingEvery = 3; },
     [](const h263writer::PictureStats& s) {
       EXPECT_GT(s.stuffing, 100);
       // 176x144 is 11 x 9 = 99 macroblocks, so the seven pictures after the key frame hold 693.
       // More than 400 skipped ones means the stuffing really sits in a stream made mostly of
       // skips.
       EXPECT_GT(s.skipped, 400);
     }},
    {"IntraMacroblocksInInterPictures", 176, 144, Motion::Zoom, 9, 100, 0, [](EncoderConfig& c) { c.intraEvery = 4; },
     [](const h263writer::PictureStats& s) { EXPECT_GT(s.intra, 200); }},
    {"StuffingAndExtraInformation", 128, 96, Motion::Pan, 6, 3, 0,
     [](EncoderConfig& c) {
       c.stuffingEvery = 5;
       // No counter is checked for these header bytes or for the flag below. They are covered by
       // the round trip itself: a parser that lost step on them would not reproduce the planes.
       c.extraInfoBytes = 3;
       c.deblockingFlag = true;
     },
     [](const h263writer::PictureStats& s) { EXPECT_GT(s.stuffing, 50); }},
    {"Custom8BitOddSize", 33, 17, Motion::Pan, 4, 100, 0, nullptr, nullptr},
    {"Custom8BitLargest", 255, 200, Motion::MovingObject, 8, 100, 0, nullptr, nullptr},
    {"Custom8BitSample", 96, 54, Motion::Pan, 2, 100, 0, nullptr, nullptr},
    {"Custom16Bit", 420, 314, Motion::Pan, 5, 100, 0, nullptr, nullptr},
    {"Custom16BitNarrowAndTall", 17, 300, Motion::Pan, 5, 100, 0, nullptr, nullptr},
    {"Custom16BitForSmallSize", 64, 48, Motion::Pan, 5, 100, 0,
     [](EncoderConfig& c) { c.sizeCoding = h263writer::SizeCoding::kCustom16; }, nullptr},
    {"Size352x288", 352, 288, Motion::Pan, 8, 100, 0, nullptr, nullptr},
    {"Size176x144", 176, 144, Motion::Zoom, 8, 100, 0, nullptr, nullptr},
    {"Size128x96", 128, 96, Motion::Pan, 8, 100, 0, nullptr, nullptr},
    {"Size320x240", 320, 240, Motion::MovingObject, 8, 100, 0, nullptr, nullptr},
    {"Size160x120", 160, 120, Motion::SceneCut, 8, 100, 0, nullptr, nullptr},
};

// The case name becomes part of the test name, so GoogleTest needs it to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Streams, H263RoundTrip, ::testing::ValuesIn(kStreams),
                         [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// Every quantiser from 1 to 31, on intra and inter pictures: bit-identical, and close enough to the
// source for the quantiser.
TEST(H263RoundTripQuantisers, EveryQuantiserStaysAboveItsFloor) {
  // One encoder runs through all 62 pictures, so each inter picture is predicted from the intra
  // picture just before it, coded with the same quantiser.
  h263writer::Encoder encoder(EncoderConfig{});
  std::vector<EncodedPicture> pictures;
  std::vector<vp6writer::Picture> sources;
  for (int q = 1; q <= 31; ++q) {
    for (int k = 0; k < 2; ++k) {
      sources.push_back(vp6writer::MakeScene(Motion::MovingObject, 176, 144, 2 * q + k, 5));
      pictures.push_back(encoder.Encode(sources.back(), {k == 0 ? PictureKind::kIntra : PictureKind::kInter, q}));
    }
  }
  ExpectRoundTrip(pictures);
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    // Undoes the order of the loop above, two pictures per quantiser: indices 0 and 1 give 1,
    // indices 60 and 61 give 31.
    const int q = static_cast<int>(i / 2) + 1;
    const double floor = q == 1 ? 50.0 : q == 2 ? 46.0 : q <= 5 ? 40.0 : q <= 10 ? 35.0 : q <= 20 ? 31.0 : 29.0;
    // Measures the writer's reconstruction rather than decoder output. ExpectRoundTrip has already
    // tied the two together, so the floor holds for the decoder as well.
    EXPECT_GT(vp6writer::Psnr(pictures[i].reconstruction, sources[i]), floor) << "quantiser " << q << ", picture " << i;
  }
}

// Intra pictures of another size re-dimension the decoder; an inter picture of another size is
// rejected and changes nothing.
TEST(H263RoundTripSizes, IntraPicturesChangeTheSizeInterPicturesCannot) {
  h263writer::Encoder encoder(EncoderConfig{});
  std::vector<EncodedPicture> pictures;
  const struct {
    int width, height;
    PictureKind kind;
  } steps[] = {{176, 144, PictureKind::kIntra}, {176, 144, PictureKind::kInter},   {96, 54, PictureKind::kIntra},
               {96, 54, PictureKind::kInter},   {352, 288, PictureKind::kIntra},   {352, 288, PictureKind::kInter},
               {33, 17, PictureKind::kIntra},   {33, 17, PictureKind::kDisposable}};
  int k = 0;
  for (const auto& s : steps) {
    pictures.push_back(encoder.Encode(vp6writer::MakeScene(Motion::Pan, s.width, s.height, k++, 9), {s.kind, 6}));
  }
  // The sizes go down, up and down again, from 176x144 to 96x54, 352x288 and 33x17, so the decoder
  // has to both shrink and grow. The last step also decodes a disposable picture straight after a
  // size change.
  ExpectRoundTrip(pictures);

  // A second stream's inter picture at 96x54 after the first stream's 176x144 pictures.
  h263writer::Encoder other(EncoderConfig{});
  // The result is dropped, as only the encoder's reference matters: it makes the next picture a
  // proper inter picture at 96x54, whose one fault for the decoder below is its size.
  other.Encode(vp6writer::MakeScene(Motion::Pan, 96, 54, 0, 9), {PictureKind::kIntra, 6});
  const EncodedPicture foreign =
      other.Encode(vp6writer::MakeScene(Motion::Pan, 96, 54, 1, 9), {PictureKind::kInter, 6});
  h263::Decoder decoder(~0u);
  ASSERT_EQ(decoder.Decode(pictures[0].bytes.data(), pictures[0].bytes.size()), h263::DecodeError::kNone);
  EXPECT_EQ(decoder.Decode(foreign.bytes.data(), foreign.bytes.size()), h263::DecodeError::kSizeChange);
  EXPECT_TRUE(SamePlanes(decoder.Picture(), pictures[0].planes)) << "the picture shown is still the last good one";
  // Picture 1 is predicted from picture 0, so it can match only if the refused picture left the
  // reference untouched.
  ASSERT_EQ(decoder.Decode(pictures[1].bytes.data(), pictures[1].bytes.size()), h263::DecodeError::kNone);
  EXPECT_TRUE(SamePlanes(decoder.Picture(), pictures[1].planes)) << "the reference was kept";
}

// A disposable picture is no reference: leaving it out changes nothing after it.
TEST(H263RoundTripDisposable, LeavingOutDisposablePicturesChangesNothingAfterThem) {
  const auto pictures =
      h263writer::EncodeSequence(EncoderConfig{}, Scenes(Motion::MovingObject, 128, 96, 9), 6, 100, 2);
  h263::Decoder decoder(~0u);
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    if (i % 2 == 0 && i > 0) continue;  // pictures 2, 4, 6, 8 are disposable
    ASSERT_EQ(decoder.Decode(pictures[i].bytes.data(), pictures[i].bytes.size()), h263::DecodeError::kNone) << i;
    // Also guards the index rule above: if the writer placed its disposable pictures elsewhere,
    // one would be decoded here and its type would not match.
    EXPECT_EQ(decoder.Picture().type, i == 0 ? h263::PictureType::kIntra : h263::PictureType::kInter);
    EXPECT_TRUE(SamePlanes(decoder.Picture(), pictures[i].planes)) << i;
  }
}

// Every truncation of a writer stream's pictures is rejected and leaves the reference as it was.
TEST(H263RoundTripTruncation, EveryCutIsRejectedAndTheStreamGoesOn) {
  // Four-vector macroblocks, quantiser changes and escapes are mixed in, so that the cuts below
  // also fall within these longer codes.
  EncoderConfig config;
  config.fourVectorEvery = 3;
  config.dquantEvery = 4;
  config.escapeEvery = 5;
  // A picture of 3 x 2 macroblocks keeps this affordable, since each picture is decoded once for
  // nearly every byte of its length.
  const auto pictures = h263writer::EncodeSequence(config, Scenes(Motion::MovingObject, 48, 32, 4), 4, 100, 0);
  h263::Decoder decoder(~0u);
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const std::vector<std::uint8_t>& bytes = pictures[i].bytes;
    // The longest cut drops two bytes: for 10 bytes the lengths run from 0 to 8. A cut of the last
    // byte alone isn't tried, as that byte may hold only padding, and the picture would then
    // decode. Adding to length rather than subtracting from size also avoids wrapping below zero
    // on an empty picture.
    for (std::size_t length = 0; length + 1 < bytes.size(); ++length) {
      const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
      EXPECT_EQ(decoder.Decode(cut.data(), cut.size()), h263::DecodeError::kTruncated) << i << " cut to " << length;
    }
    // The whole picture is decoded only after all its cuts, on the same decoder. Any cut that had
    // altered the reference would show in the planes compared next.
    ASSERT_EQ(decoder.Decode(bytes.data(), bytes.size()), h263::DecodeError::kNone) << i;
    EXPECT_TRUE(SamePlanes(decoder.Picture(), pictures[i].planes)) << i;
  }
}

}  // namespace

namespace {

// h263dec's inputs: the writer's elementary stream, and an FLV file of codec-2 tags (with a frame
// type 5 tag and an empty tag, which carry no picture), give the writer's pictures in order.
TEST(H263RoundTripContainers, ElementaryStreamAndFlvGiveThePicturesInOrder) {
  const auto pictures = h263writer::EncodeSequence(EncoderConfig{}, Scenes(Motion::Pan, 64, 48, 5), 6, 3, 2);
  h263dec::PictureInput elementary;
  elementary.bytes = h263writer::ElementaryStream(pictures);
  h263dec::SplitElementaryPictures(elementary);
  EXPECT_TRUE(elementary.warnings.empty());

  flvwriter::FlvWriter flv(1);
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    // The two extra tags are timed between their neighbours, 70 between 40 and 80 and 110 between
    // 80 and 120, so timestamps in the file still rise.
    if (i == 2) flv.Video(70, flvwriter::VideoData(flvwriter::kInfoFrame, flvwriter::kH263, flvwriter::Bytes{0}));
    if (i == 3) flv.Video(110, flvwriter::VideoData(flvwriter::kInterFrame, flvwriter::kH263, flvwriter::Bytes{}));
    // Every tag says inter, even those holding key pictures, so the pictures must come out right
    // without help from the tag's frame type.
    flv.Video(static_cast<std::uint32_t>(40 * i),
              flvwriter::VideoData(flvwriter::kInterFrame, flvwriter::kH263, pictures[i].bytes));
  }
  h263dec::PictureInput fromFlv;
  fromFlv.bytes = flv.bytes();
  h263dec::SplitFlvPictures(fromFlv);
  // The tags without a picture are passed over silently, not reported as damage.
  EXPECT_TRUE(fromFlv.warnings.empty());

  for (const h263dec::PictureInput* input : {&elementary, &fromFlv}) {
    // Stops before the loop if the counts differ: a missing picture would make the index run past
    // the spans, and an extra one means that a tag without a picture was taken for one.
    ASSERT_EQ(input->pictures.size(), pictures.size());
    h263::Decoder decoder(~0u);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      const h263dec::PictureSpan& span = input->pictures[i];
      // Spans are offsets into the bytes of their own input, so the two inputs cannot share them
      // even though they hold the same pictures.
      ASSERT_EQ(decoder.Decode(input->bytes.data() + span.offset, span.length), h263::DecodeError::kNone) << i;
      EXPECT_TRUE(SamePlanes(decoder.Picture(), pictures[i].planes)) << i;
    }
  }
}

}  // namespace
