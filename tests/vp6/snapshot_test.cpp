// Snapshots of the decoder's state through the importer's video decoder interface: the pictures
// after restoring a snapshot equal, bit for bit, those decoded on without it, for streams that use
// golden refreshes, model and scan updates, Huffman tokens, abandoned frames and alpha, also after
// another picture size was decoded in between, and in another decoder with the same settings.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "vp6/vp6_video_decoder.h"
#include "vp6enc/writer/encoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct StreamCase {
  const char* name;
  int width, height, frames, keyInterval, goldenInterval;
  bool alpha, huffman, randomSyntax;
  int outOfLimitsEvery;  // random syntax: every n-th inter frame has a vector past the limits (frame abandoned)
  int postProcLevel;
};

// Whole tag data for each frame: codec byte, adjustment byte, (alpha offset, ) payload(s).
std::vector<Bytes> EncodeTags(const StreamCase& c) {
  vp6writer::EncoderConfig config;
  config.huffman = c.huffman;
  config.reorder = vp6writer::ReorderUpdates::Adaptive;
  config.modeUpdates = vp6writer::ModeUpdates::Both;
  config.modeVariety = true;
  config.randomSyntax = c.randomSyntax;
  config.seed = 3;
  vp6writer::Encoder encoder(config), alphaEncoder(config);
  std::vector<Bytes> tags;
  for (int k = 0; k < c.frames; ++k) {
    vp6writer::FrameControl control;
    control.keyFrame = k % c.keyInterval == 0;
    control.goldenRefresh = !control.keyFrame && c.goldenInterval > 0 && k % c.goldenInterval == 0;
    control.vectorOutOfLimits = c.randomSyntax && c.outOfLimitsEvery > 0 && k % c.outOfLimitsEvery == 1;
    const vp6writer::Payload picture =
        encoder.Encode(vp6writer::MakeScene(vp6writer::Motion::SceneCut, c.width, c.height, k), control);
    Bytes tag{static_cast<std::uint8_t>((control.keyFrame ? 0x10 : 0x20) | (c.alpha ? 5 : 4)), 0};
    if (c.alpha) {
      const vp6writer::Payload alpha = alphaEncoder.Encode(vp6writer::MakeAlphaScene(c.width, c.height, k), control);
      const auto offset = static_cast<std::uint32_t>(picture.size());
      tag.insert(tag.end(), {static_cast<std::uint8_t>(offset >> 16), static_cast<std::uint8_t>(offset >> 8),
                             static_cast<std::uint8_t>(offset)});
      tag.insert(tag.end(), picture.begin(), picture.end());
      tag.insert(tag.end(), alpha.begin(), alpha.end());
    } else {
      tag.insert(tag.end(), picture.begin(), picture.end());
    }
    tags.push_back(std::move(tag));
  }
  return tags;
}

std::unique_ptr<codec::VideoDecoder> NewDecoder(const StreamCase& c, const Bytes& keyTag) {
  codec::VideoSettings settings;
  settings.fixedPostProcLevel = c.postProcLevel;
  std::unique_ptr<codec::VideoDecoder> decoder = vp6::CreateVp6VideoDecoder(c.alpha, settings);
  codec::PictureSize size;
  EXPECT_TRUE(decoder->Probe(keyTag.data(), static_cast<std::uint32_t>(keyTag.size()), &size).ok());
  decoder->SetOutputSize(size);
  return decoder;
}

Bytes Decode(codec::VideoDecoder& decoder, const Bytes& tag, const StreamCase& c) {
  EXPECT_TRUE(decoder.Send({tag.data(), static_cast<std::uint32_t>(tag.size()), 0}).ok());
  codec::PictureInfo info;
  EXPECT_TRUE(decoder.Receive(&info).ok());
  Bytes bgra(static_cast<size_t>(c.width) * c.height * 4);
  const codec::BgraTarget target{bgra.data(), static_cast<std::ptrdiff_t>(c.width) * 4};
  EXPECT_TRUE(decoder.Output(&target).ok());
  return bgra;
}

class Snapshots : public testing::TestWithParam<StreamCase> {};

TEST_P(Snapshots, RestoringGivesThePicturesOfDecodingOn) {
  const StreamCase& c = GetParam();
  const std::vector<Bytes> tags = EncodeTags(c);
  std::unique_ptr<codec::VideoDecoder> decoder = NewDecoder(c, tags[0]);
  std::vector<Bytes> pictures;
  std::vector<std::pair<int, std::unique_ptr<codec::VideoSnapshot>>> snapshots;
  std::unique_ptr<codec::VideoSnapshot> light;  // a lighter one, kept when the next picture comes out whole
  int cutShort = 0;
  for (int k = 0; k < c.frames; ++k) {
    pictures.push_back(Decode(*decoder, tags[static_cast<size_t>(k)], c));
    cutShort += !decoder->LastPictureWhole();
    if (light && decoder->LastPictureWhole()) snapshots.emplace_back(k - 1, std::move(light));
    light.reset();
    if (k % 5 == 3) {
      snapshots.emplace_back(k, decoder->Snapshot());
      ASSERT_NE(snapshots.back().second, nullptr);
      // The three frames' pictures: at least three luma planes, the golden frame's as a shared part.
      const codec::VideoSnapshot& snapshot = *snapshots.back().second;
      EXPECT_GT(snapshot.Bytes() + snapshot.Shared(0).bytes, static_cast<size_t>(3 * c.width * c.height));
      EXPECT_GE(snapshot.Shared(0).bytes, static_cast<size_t>(c.width * c.height));
      EXPECT_EQ(snapshot.Shared(1).identity != nullptr, c.alpha);
    } else if (k % 5 == 1 || k % 5 == 0) {
      light = decoder->SnapshotForWholePicture();
      ASSERT_NE(light, nullptr);
      EXPECT_LT(light->Bytes(), decoder->Snapshot()->Bytes());  // without the current frame
    }
  }
  EXPECT_EQ(cutShort > 0, c.outOfLimitsEvery > 0);
  // Latest first, so that each restore goes back over frames decoded since.
  for (auto it = snapshots.rbegin(); it != snapshots.rend(); ++it) {
    const int from = it->first;
    ASSERT_TRUE(decoder->Restore(*it->second)) << from;
    for (int k = from + 1; k < c.frames; ++k) {
      ASSERT_EQ(Decode(*decoder, tags[static_cast<size_t>(k)], c), pictures[static_cast<size_t>(k)])
          << "from the snapshot after " << from << ": frame " << k;
    }
  }
}

TEST_P(Snapshots, AnUnchangedGoldenFrameIsSharedWithTheSnapshotBefore) {
  const StreamCase& c = GetParam();
  const std::vector<Bytes> tags = EncodeTags(c);
  std::unique_ptr<codec::VideoDecoder> decoder = NewDecoder(c, tags[0]);
  std::vector<std::unique_ptr<codec::VideoSnapshot>> snapshots;  // after each frame, all kept
  for (int k = 0; k < c.frames; ++k) {
    Decode(*decoder, tags[static_cast<size_t>(k)], c);
    snapshots.push_back(decoder->Snapshot());
    ASSERT_NE(snapshots.back(), nullptr);
  }
  int shared = 0;
  for (int k = 1; k < c.frames; ++k) {
    const bool refreshed = k % c.keyInterval == 0 || (c.goldenInterval > 0 && k % c.goldenInterval == 0);
    for (int part = 0; part < (c.alpha ? 2 : 1); ++part) {
      const void* before = snapshots[static_cast<size_t>(k - 1)]->Shared(part).identity;
      const void* now = snapshots[static_cast<size_t>(k)]->Shared(part).identity;
      ASSERT_NE(now, nullptr);
      if (refreshed && !c.randomSyntax) {
        EXPECT_NE(now, before) << k;  // a new golden frame, a new copy
      }
      shared += now == before;
    }
  }
  EXPECT_GT(shared, 0);
}

TEST_P(Snapshots, RestoringAfterAnotherPictureSizeAndIntoAnotherDecoder) {
  const StreamCase& c = GetParam();
  const std::vector<Bytes> tags = EncodeTags(c);
  StreamCase other = c;
  other.width = c.width + 32;
  other.height = c.height + 16;
  other.frames = 1;
  const std::vector<Bytes> otherTags = EncodeTags(other);

  std::unique_ptr<codec::VideoDecoder> decoder = NewDecoder(c, tags[0]);
  std::vector<Bytes> pictures;
  std::unique_ptr<codec::VideoSnapshot> snapshot;
  for (int k = 0; k < c.frames; ++k) {
    pictures.push_back(Decode(*decoder, tags[static_cast<size_t>(k)], c));
    if (k == 2) snapshot = decoder->Snapshot();
  }
  ASSERT_NE(snapshot, nullptr);
  // Another decoder with the same settings takes this one's state: one that has only probed the stream,
  // and one that decoded other pictures (the last of the stream, then the other size) before. The state
  // stays the snapshot's after the decoder that made it has gone.
  std::unique_ptr<codec::VideoDecoder> fresh = NewDecoder(c, tags[0]);
  std::unique_ptr<codec::VideoDecoder> used = NewDecoder(c, tags[0]);
  Decode(*used, tags[0], c);
  Decode(*used, tags[1], c);
  used->SetOutputSize({static_cast<std::uint32_t>(other.width), static_cast<std::uint32_t>(other.height)});
  Decode(*used, otherTags[0], other);
  used->SetOutputSize({static_cast<std::uint32_t>(c.width), static_cast<std::uint32_t>(c.height)});
  std::unique_ptr<codec::VideoDecoder> maker = std::move(decoder);
  decoder = NewDecoder(c, tags[0]);
  for (int k = 0; k < c.frames; ++k) Decode(*decoder, tags[static_cast<size_t>(k)], c);
  maker.reset();
  for (codec::VideoDecoder* into : {fresh.get(), used.get()}) {
    ASSERT_TRUE(into->Restore(*snapshot));
    for (int k = 3; k < c.frames; ++k) {
      ASSERT_EQ(Decode(*into, tags[static_cast<size_t>(k)], c), pictures[static_cast<size_t>(k)]) << k;
    }
  }
  // A snapshot with alpha does not go into a decoder without, nor the other way round.
  StreamCase otherKind = c;
  otherKind.alpha = !c.alpha;
  EXPECT_FALSE(NewDecoder(otherKind, EncodeTags(otherKind)[0])->Restore(*snapshot));

  // A key frame of another size re-dimensions the decoder; the restore makes its buffers again.
  decoder->SetOutputSize({static_cast<std::uint32_t>(other.width), static_cast<std::uint32_t>(other.height)});
  Decode(*decoder, otherTags[0], other);
  decoder->SetOutputSize({static_cast<std::uint32_t>(c.width), static_cast<std::uint32_t>(c.height)});
  ASSERT_TRUE(decoder->Restore(*snapshot));
  for (int k = 3; k < c.frames; ++k) {
    ASSERT_EQ(Decode(*decoder, tags[static_cast<size_t>(k)], c), pictures[static_cast<size_t>(k)]) << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, Snapshots,
                         testing::Values(StreamCase{"golden", 96, 64, 24, 12, 4, false, false, false, 0, 0},
                                         StreamCase{"postprocessed", 96, 64, 16, 16, 5, false, false, false, 0, 4},
                                         StreamCase{"deblocked", 96, 64, 16, 16, 5, false, false, false, 0, 1},
                                         StreamCase{"huffman", 80, 48, 16, 16, 3, false, true, false, 0, 2},
                                         StreamCase{"abandoned", 64, 48, 20, 20, 0, false, false, true, 3, 0},
                                         StreamCase{"alpha", 64, 48, 16, 16, 4, true, false, false, 0, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
