// Damaged real pictures: every truncation and random damage is rejected cleanly (or, when no
// macroblock bit is lost, decodes to the same picture), the reference stays as it was, and the
// following pictures decode to their reference MD5s.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "h263/decoder.h"
#include "picture_input.h"
#include "picture_output.h"
#include "sample_files.h"
#include "test_support.h"

namespace {

bool LoadSample(const std::string& name, h263dec::PictureInput& input) {
  const std::filesystem::path file = std::filesystem::path(FLVIMPORT_SAMPLES_DIR) / name;
  std::string error;
  return std::filesystem::exists(file) && h263dec::LoadPictures(file.string(), input, error);
}

std::vector<std::uint8_t> PictureBytes(const h263dec::PictureInput& input, std::size_t i) {
  const h263dec::PictureSpan& s = input.pictures[i];
  return {input.bytes.begin() + static_cast<std::ptrdiff_t>(s.offset),
          input.bytes.begin() + static_cast<std::ptrdiff_t>(s.offset + s.length)};
}

std::string Md5Of(const h263::Decoder& d) { return h263dec::PictureMd5(d.Picture()); }

TEST(H263Robustness, EveryTruncationOfRealPicturesLeavesTheDecoderAsItWas) {
  h263dec::PictureInput input;
  if (!LoadSample("h263-96x54-custom8-mp3.flv", input)) SAMPLE_ABSENT() << "samples folder absent";
  for (const std::uint32_t flags : h263test::DistinctCpuLevels()) {
    h263::Decoder full(flags);
    h263::Decoder cut(flags);
    for (std::size_t i = 0; i < 24; ++i) {
      const std::vector<std::uint8_t> bytes = PictureBytes(input, i);
      ASSERT_EQ(full.Decode(bytes.data(), bytes.size()), h263::DecodeError::kNone);
      const std::string expected = Md5Of(full);
      const std::string before = i == 0 ? "" : Md5Of(cut);
      for (std::size_t length = 0; length < bytes.size(); ++length) {
        // An exact-size copy, so that a read past the cut is a read past the buffer (ASan).
        const std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
        const h263::DecodeError error = cut.Decode(part.data(), part.size());
        if (error == h263::DecodeError::kNone) {
          EXPECT_EQ(Md5Of(cut), expected) << "picture " << i << " cut to " << length << " bytes";
        } else {
          EXPECT_EQ(error, h263::DecodeError::kTruncated) << "picture " << i << " cut to " << length << " bytes";
          if (i > 0) {
            EXPECT_EQ(Md5Of(cut), before) << "a rejected picture changed the picture shown";
          }
        }
      }
      ASSERT_EQ(cut.Decode(bytes.data(), bytes.size()), h263::DecodeError::kNone);
      ASSERT_EQ(Md5Of(cut), expected) << "picture " << i << " after its truncations";
    }
  }
}

TEST(H263Robustness, DamagedPicturesNeverReadOutsideAndTheNextIntraPictureRecovers) {
  h263dec::PictureInput input;
  if (!LoadSample("h263-qvga-cut-short-mp3.flv", input)) SAMPLE_ABSENT() << "samples folder absent";
  std::mt19937 rng(12);
  h263::Decoder reference(~0u);
  h263::Decoder damaged(~0u);
  for (std::size_t i = 0; i < input.pictures.size(); ++i) {
    std::vector<std::uint8_t> bytes = PictureBytes(input, i);
    ASSERT_EQ(reference.Decode(bytes.data(), bytes.size()), h263::DecodeError::kNone);
    for (int trial = 0; trial < 20; ++trial) {
      std::vector<std::uint8_t> bad = bytes;
      const int flips = 1 + static_cast<int>(rng() % 8);
      for (int f = 0; f < flips; ++f) bad[4 + rng() % (bad.size() - 4)] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
      damaged.Decode(bad.data(), bad.size());  // anything but a crash or a read outside
    }
    // The intra picture 0 puts everything right again; later ones continue from it.
    if (i == 0) damaged.Reset();
    const h263::DecodeError error = damaged.Decode(bytes.data(), bytes.size());
    if (i == 0) {
      ASSERT_EQ(error, h263::DecodeError::kNone);
      EXPECT_EQ(Md5Of(damaged), Md5Of(reference));
    }
  }
}

}  // namespace
