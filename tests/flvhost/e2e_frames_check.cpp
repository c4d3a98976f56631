#include "e2e_frames_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>

#include "e2e_support.h"
#include "png_io.h"
#include "stream_input.h"
#include "tools/testhost/test_host.h"
#include "vp6/decoder.h"
#include "vp6/decoder_internal.h"

namespace flvhost_e2e {
namespace {

// Top-down BGRA words 0xAARRGGBB, width x height.
using Bgra = std::vector<std::uint32_t>;

struct DecoderDeleter {
  void operator()(vp6::Vp6Decoder* d) const { vp6::DestroyDecoder(d); }
};
using DecoderPtr = std::unique_ptr<vp6::Vp6Decoder, DecoderDeleter>;

// The plug-in chooses each decoder's post-processing level from its own decode timing, so a
// delivered frame may come out at any level (for VP6 with alpha, any level of the picture over
// any level of the alpha plane). Post-processing never changes the reference frames, so the
// picture at each level is fixed: these are all the pictures frame `index` may be, decoded with
// the decoder library in the importer's order (alpha payload, its frame, the link, the picture).
std::map<std::int64_t, std::vector<Bgra>> PossiblePictures(const std::string& file,
                                                           const std::vector<std::int64_t>& indices, int width,
                                                           int height, bool alpha) {
  std::map<std::int64_t, std::vector<Bgra>> out;
  vp6dec::StreamInput pictures, alphas;
  std::string error;
  if (!vp6dec::LoadStream(file, vp6dec::FlvPayloadKind::Picture, pictures, error)) return out;
  if (alpha && !vp6dec::LoadStream(file, vp6dec::FlvPayloadKind::Alpha, alphas, error)) return out;
  DecoderPtr picture(vp6::CreateDecoder());
  DecoderPtr alphaDecoder(alpha ? vp6::CreateDecoder() : nullptr);
  const std::int64_t last = *std::max_element(indices.begin(), indices.end());
  const auto decode = [](vp6::Vp6Decoder* d, const vp6dec::StreamInput& input, std::int64_t i) {
    const vp6dec::PayloadSpan& span = input.payloads[static_cast<std::size_t>(i)];
    return vp6::DecodePayload(d, input.bytes.data() + span.offset, static_cast<std::uint32_t>(span.length)) ==
           vp6::Vp6Result::Ok;
  };
  for (std::int64_t i = 0; i <= last && i < static_cast<std::int64_t>(pictures.payloads.size()); ++i) {
    if (alpha && (i >= static_cast<std::int64_t>(alphas.payloads.size()) || !decode(alphaDecoder.get(), alphas, i)))
      return out;
    if (!decode(picture.get(), pictures, i)) return out;
    if (std::find(indices.begin(), indices.end(), i) == indices.end()) continue;
    std::vector<Bgra>& possible = out[i];
    for (int alphaLevel = 0; alphaLevel < (alpha ? 5 : 1); ++alphaLevel) {
      if (alpha) {
        vp6::SetFixedPostProcLevel(alphaDecoder.get(), alphaLevel);
        if (vp6::GetFrame(alphaDecoder.get(), nullptr, width, height) != vp6::Vp6Result::Ok) return out;
        vp6::LinkAlpha(picture.get(), alphaDecoder.get());
      }
      for (int level = 0; level < 5; ++level) {
        vp6::SetFixedPostProcLevel(picture.get(), level);
        Bgra bgra(static_cast<std::size_t>(width) * height);
        const vp6::BgraOutputDesc desc{3, width, height, 0, 4 * width, bgra.data()};
        if (vp6::GetFrame(picture.get(), &desc, width, height) != vp6::Vp6Result::Ok) return out;
        possible.push_back(std::move(bgra));
      }
    }
  }
  return out;
}

// Whether `pixel(x, y)` (bytes R, G, B[, A]) gives one of the possible pictures.
template <typename PixelAt>
bool IsOneOf(const std::vector<Bgra>& possible, int width, int height, bool alpha, PixelAt pixel) {
  for (const Bgra& candidate : possible) {
    bool same = true;
    for (int y = 0; y < height && same; ++y)
      for (int x = 0; x < width && same; ++x) {
        const std::uint32_t w = candidate[static_cast<std::size_t>(y) * width + x];
        std::uint8_t rgba[4] = {0, 0, 0, 0};
        pixel(x, y, rgba);
        same = rgba[0] == ((w >> 16) & 0xFF) && rgba[1] == ((w >> 8) & 0xFF) && rgba[2] == (w & 0xFF) &&
               (!alpha || rgba[3] == w >> 24);
      }
    if (same) return true;
  }
  return false;
}

std::string PngName(const std::string& folder, std::int64_t index) {
  char name[32];
  std::snprintf(name, sizeof name, "/frame_%06lld.png", static_cast<long long>(index));
  return folder + name;
}

// A PNG holds straight alpha; multiplied back it must give the premultiplied colour delivered.
bool PngIsOneOf(const std::vector<Bgra>& possible, const flvhost::Image& png, bool alpha) {
  return IsOneOf(possible, png.width, png.height, alpha, [&](int x, int y, std::uint8_t* rgba) {
    const std::uint8_t* p = png.At(x, y);
    for (int c = 0; c < 3; ++c) rgba[c] = alpha ? static_cast<std::uint8_t>((p[c] * p[3] + 127) / 255) : p[c];
    if (alpha) rgba[3] = p[3];
  });
}

// The file's size and whether it carries alpha, as the plug-in reports them.
testhost::FileInfo HostInfo(const std::string& file) {
  testhost::TestHost host;
  testhost::FileInfo info;
  EXPECT_TRUE(host.Load(testhost::BuiltPluginPath())) << host.LoadError();
  testhost::Clip clip(host);
  EXPECT_EQ(clip.Open(file), 0);
  EXPECT_EQ(clip.GetFileInfo(&info), 0);
  return info;
}

// Reads folder/frame_NNNNNN.png and checks its size, channels and pixels against the possible pictures of
// frame `index`; nothing when it is missing or no picture of the frame exists.
std::optional<flvhost::Image> ExpectPngIsFrame(const std::string& folder, std::int64_t index,
                                               const std::map<std::int64_t, std::vector<Bgra>>& possible,
                                               const testhost::FileInfo& info) {
  const bool alpha = info.alphaKind == 2;
  std::string error;
  const auto png = flvhost::ReadPng(PngName(folder, index), &error);
  const auto it = possible.find(index);
  if (!png || it == possible.end() || it->second.empty()) {
    ADD_FAILURE() << PngName(folder, index) << ": " << (png ? "the decoder gives no picture for it" : error);
    return std::nullopt;
  }
  EXPECT_EQ(png->width, static_cast<int>(info.width));
  EXPECT_EQ(png->height, static_cast<int>(info.height));
  EXPECT_EQ(png->channels, alpha ? 4 : 3);
  EXPECT_TRUE(PngIsOneOf(it->second, *png, alpha))
      << "flvhost's frame " << index << " is not the decoder's picture at any post-processing level";
  return png;
}

}  // namespace

void ExpectPngsAreCodedFrames(const std::string& file, const std::vector<std::int64_t>& indices,
                              const std::string& folder) {
  const testhost::FileInfo info = HostInfo(file);
  const bool alpha = info.alphaKind == 2;
  const auto possible =
      PossiblePictures(file, indices, static_cast<int>(info.width), static_cast<int>(info.height), alpha);
  for (const std::int64_t index : indices) ExpectPngIsFrame(folder, index, possible, info);
}

void ExpectFramesMatchHost(const std::string& file, const std::vector<std::int64_t>& indices,
                           const std::string& folder) {
  std::vector<std::string> args = {"frames", file, "--out", folder};
  for (const std::int64_t i : indices) {
    args.push_back("--index");
    args.push_back(std::to_string(i));
  }
  const RunResult run = RunFlvhost(args);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");  // no progress bar when stderr is not a terminal

  testhost::TestHost host;
  ASSERT_TRUE(host.Load(testhost::BuiltPluginPath())) << host.LoadError();
  testhost::Clip clip(host);
  ASSERT_EQ(clip.Open(file), 0);
  testhost::FileInfo info;
  ASSERT_EQ(clip.GetFileInfo(&info), 0);
  const bool alpha = info.alphaKind == 2;
  const auto possible =
      PossiblePictures(file, indices, static_cast<int>(info.width), static_cast<int>(info.height), alpha);
  for (const std::int64_t index : indices) {
    const auto png = ExpectPngIsFrame(folder, index, possible, info);
    if (!png) return;
    // The time of frame `index`: index × sample size / scale seconds, in host ticks.
    const auto ticks = static_cast<std::int64_t>(static_cast<long double>(index) * host.TickRate() *
                                                 info.rateSampleSize / info.rateScale);
    testhost::Picture picture;
    ASSERT_EQ(clip.ReadVideoFrame(ticks, &picture), 0) << index;
    ASSERT_EQ(picture.width, png->width);
    ASSERT_EQ(picture.height, png->height);
    const auto it = possible.find(index);
    EXPECT_TRUE(IsOneOf(it->second, picture.width, picture.height, alpha,
                        [&](int x, int y, std::uint8_t* rgba) {
                          const std::uint8_t* bgra = picture.Pixel(x, y);
                          rgba[0] = bgra[2];
                          rgba[1] = bgra[1];
                          rgba[2] = bgra[0];
                          rgba[3] = bgra[3];
                        }))
        << "the host's frame " << index << " is not the decoder's picture at any post-processing level";
  }
}

}  // namespace flvhost_e2e
