// The H.263 decoder behind the importer's interface, on its own: the tag byte is unwrapped, key and
// disposable frames are told from the picture header, pictures come out one per tag, and every
// way a call can fail answers cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "common/cpu.h"
#include "h263/decoder.h"
#include "h263/h263_video_decoder.h"
#include "h263enc/writer/encoder.h"
#include "picture/bgra_converter.h"

namespace {

using codec::VideoStatus;

// Tag data: the frame-type byte (codec 2), then the picture.
std::vector<std::uint8_t> Tag(const h263writer::EncodedPicture& p, std::uint8_t frameType) {
  std::vector<std::uint8_t> tag(1 + p.bytes.size());
  tag[0] = static_cast<std::uint8_t>(frameType << 4 | 2);
  std::copy(p.bytes.begin(), p.bytes.end(), tag.begin() + 1);
  return tag;
}

std::vector<h263writer::EncodedPicture> Stream() {
  std::vector<vp6writer::Picture> scenes;
  for (int k = 0; k < 5; ++k) scenes.push_back(vp6writer::MakeScene(vp6writer::Motion::Pan, 40, 24, k, 2));
  return h263writer::EncodeSequence(h263writer::EncoderConfig{}, scenes, 5, 100, 2);  // I P D P D
}

TEST(H263Adapter, ProbesKeyFramesAndTellsPictureTypesFromTheHeader) {
  const auto stream = Stream();
  auto decoder = h263::CreateH263VideoDecoder({});
  ASSERT_NE(decoder, nullptr);
  // The frame-type nibble says "inter" everywhere: the picture header decides.
  const std::vector<std::uint8_t> key = Tag(stream[0], 2);
  codec::PictureSize size;
  ASSERT_TRUE(decoder->Probe(key.data(), static_cast<std::uint32_t>(key.size()), &size).ok());
  EXPECT_EQ(size.width, 40u);
  EXPECT_EQ(size.height, 24u);
  const std::uint32_t n = decoder->KeyFrameProbeBytes();
  EXPECT_TRUE(decoder->IsKeyFrame(key.data(), n));
  EXPECT_FALSE(decoder->IsDisposable(key.data(), n));
  const std::vector<std::uint8_t> inter = Tag(stream[1], 2);
  const std::vector<std::uint8_t> disposable = Tag(stream[2], 2);
  EXPECT_FALSE(decoder->IsKeyFrame(inter.data(), n));
  EXPECT_FALSE(decoder->IsDisposable(inter.data(), n));
  EXPECT_TRUE(decoder->IsDisposable(disposable.data(), n));
  // Too few bytes to reach the picture type, or not a picture: neither.
  EXPECT_FALSE(decoder->IsKeyFrame(key.data(), 4));
  EXPECT_FALSE(decoder->IsDisposable(disposable.data(), 4));
  const std::vector<std::uint8_t> garbage(12, 0xFF);
  EXPECT_FALSE(decoder->IsKeyFrame(garbage.data(), n));
  EXPECT_EQ(decoder->Probe(garbage.data(), 12, &size).status, VideoStatus::Rejected);
  EXPECT_EQ(decoder->Probe(key.data(), 1, &size).status, VideoStatus::Rejected);
}

TEST(H263Adapter, EachTagGivesItsPictureAsBgra) {
  const auto stream = Stream();
  auto decoder = h263::CreateH263VideoDecoder({});
  picture::BgraConverter converter;
  picture::BuildBgraConverter(converter, common::CpuFlags());
  decoder->SetOutputSize({40, 24});
  for (std::size_t i = 0; i < stream.size(); ++i) {
    const std::vector<std::uint8_t> tag = Tag(stream[i], 1);
    ASSERT_TRUE(
        decoder->Send({tag.data(), static_cast<std::uint32_t>(tag.size()), static_cast<std::int64_t>(40 * i)}).ok());
    codec::PictureInfo info;
    ASSERT_TRUE(decoder->Receive(&info).ok());
    EXPECT_EQ(info.timeMs, static_cast<std::int64_t>(40 * i));
    EXPECT_EQ(info.key, i == 0);
    EXPECT_EQ(info.reference, stream[i].kind != h263writer::PictureKind::kDisposable);
    EXPECT_EQ(decoder->Receive(&info).status, VideoStatus::NotYet) << "one picture per tag";
    // Bottom-up, as the host's buffer: picture row 0 is the buffer's last row.
    std::vector<std::uint8_t> bottomUp(40 * 24 * 4);
    const codec::BgraTarget target{bottomUp.data() + 23 * 160, -160};
    ASSERT_TRUE(decoder->Output(&target).ok());
    // The writer's reconstruction converted top-down.
    const picture::PictureView view = h263::PictureViewOf(h263writer::DecodedViewOf(stream[i].reconstruction));
    std::vector<std::uint8_t> topDown(40 * 24 * 4);
    ASSERT_EQ(picture::ConvertToBgra(converter, view, {topDown.data(), 160, 40, 24}), picture::BgraResult::Ok);
    for (int y = 0; y < 24; ++y) {
      ASSERT_TRUE(
          std::equal(topDown.begin() + y * 160, topDown.begin() + (y + 1) * 160, bottomUp.begin() + (23 - y) * 160))
          << "picture " << i << " row " << y;
    }
  }
}

TEST(H263Adapter, FailuresAnswerCleanly) {
  const auto stream = Stream();
  auto decoder = h263::CreateH263VideoDecoder({});
  codec::PictureInfo info;
  EXPECT_EQ(decoder->Output(nullptr).status, VideoStatus::Rejected) << "no picture yet";
  const std::vector<std::uint8_t> inter = Tag(stream[1], 2);
  const codec::VideoResult first = decoder->Send({inter.data(), static_cast<std::uint32_t>(inter.size()), 0});
  EXPECT_EQ(first.status, VideoStatus::Rejected);
  EXPECT_STREQ(first.reason, "inter picture without reference");
  EXPECT_EQ(decoder->Receive(&info).status, VideoStatus::NotYet);
  const std::uint8_t onlyTheByte[1] = {0x12};
  EXPECT_EQ(decoder->Send({onlyTheByte, 1, 0}).status, VideoStatus::Rejected);

  const std::vector<std::uint8_t> key = Tag(stream[0], 1);
  ASSERT_TRUE(decoder->Send({key.data(), static_cast<std::uint32_t>(key.size()), 0}).ok());
  ASSERT_TRUE(decoder->Receive(&info).ok());
  std::vector<std::uint8_t> pixels(41 * 25 * 4);
  decoder->SetOutputSize({40, 25});  // one row more than the picture
  const codec::BgraTarget target{pixels.data(), 164};
  EXPECT_EQ(decoder->Output(&target).status, VideoStatus::OutputRefused);
  decoder->SetOutputSize({40, 24});
  EXPECT_TRUE(decoder->Output(&target).ok());
  // A cut picture is rejected; the next inter picture still predicts from the key frame.
  const std::vector<std::uint8_t> cut(inter.begin(), inter.begin() + static_cast<std::ptrdiff_t>(inter.size() / 2));
  EXPECT_EQ(decoder->Send({cut.data(), static_cast<std::uint32_t>(cut.size()), 40}).status, VideoStatus::Rejected);
  ASSERT_TRUE(decoder->Send({inter.data(), static_cast<std::uint32_t>(inter.size()), 40}).ok());
  // After a flush only a key frame decodes.
  decoder->Flush();
  EXPECT_EQ(decoder->Send({inter.data(), static_cast<std::uint32_t>(inter.size()), 40}).status, VideoStatus::Rejected);
  EXPECT_TRUE(decoder->Send({key.data(), static_cast<std::uint32_t>(key.size()), 0}).ok());
}

}  // namespace

namespace {

// The writer's picture i as top-down BGRA.
std::vector<std::uint8_t> Expected(const h263writer::EncodedPicture& p) {
  picture::BgraConverter converter;
  picture::BuildBgraConverter(converter, common::CpuFlags());
  const picture::PictureView view = h263::PictureViewOf(h263writer::DecodedViewOf(p.reconstruction));
  std::vector<std::uint8_t> bgra(static_cast<std::size_t>(view.width) * view.height * 4);
  EXPECT_EQ(picture::ConvertToBgra(converter, view, {bgra.data(), 4 * view.width, view.width, view.height}),
            picture::BgraResult::Ok);
  return bgra;
}

// Sends picture i and answers its top-down BGRA.
std::vector<std::uint8_t> DecodeTag(codec::VideoDecoder& decoder, const h263writer::EncodedPicture& p) {
  const std::vector<std::uint8_t> tag = Tag(p, 2);
  EXPECT_TRUE(decoder.Send({tag.data(), static_cast<std::uint32_t>(tag.size()), 0}).ok());
  codec::PictureInfo info;
  EXPECT_TRUE(decoder.Receive(&info).ok());
  const int w = p.reconstruction.width;
  const int h = p.reconstruction.height;
  decoder.SetOutputSize({static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)});
  std::vector<std::uint8_t> bgra(static_cast<std::size_t>(w) * h * 4);
  const codec::BgraTarget target{bgra.data(), 4 * w};
  EXPECT_TRUE(decoder.Output(&target).ok());
  return bgra;
}

TEST(H263Adapter, DecodingGoesOnFromASnapshotOfTheReference) {
  const auto stream = Stream();  // I P D P D
  auto decoder = h263::CreateH263VideoDecoder({});
  EXPECT_EQ(decoder->Snapshot(), nullptr) << "no reference yet";
  DecodeTag(*decoder, stream[0]);
  DecodeTag(*decoder, stream[1]);
  const std::unique_ptr<codec::VideoSnapshot> snapshot = decoder->Snapshot();
  ASSERT_NE(snapshot, nullptr);
  EXPECT_GE(snapshot->Bytes(), std::size_t{48 * 32 * 3 / 2});
  for (std::size_t i = 2; i < stream.size(); ++i) EXPECT_EQ(DecodeTag(*decoder, stream[i]), Expected(stream[i]));

  // In this instance after a stream of another size, and in a new instance.
  std::vector<vp6writer::Picture> other{vp6writer::MakeScene(vp6writer::Motion::Still, 100, 70, 0, 1)};
  const auto otherStream = h263writer::EncodeSequence(h263writer::EncoderConfig{}, other, 9, 10);
  DecodeTag(*decoder, otherStream[0]);
  auto fresh = h263::CreateH263VideoDecoder({});
  for (codec::VideoDecoder* d : {decoder.get(), fresh.get()}) {
    ASSERT_TRUE(d->Restore(*snapshot));
    for (std::size_t i = 2; i < stream.size(); ++i) EXPECT_EQ(DecodeTag(*d, stream[i]), Expected(stream[i])) << i;
  }
}

}  // namespace
