// Fuzz target: the VP6 decoder through its six operations, as the importer drives them.
//
// Input: two option bytes, then payloads, each preceded by its length (32-bit little-endian; a
// length past the end takes the rest of the input).
//   option byte 0, bit 0:    alpha pair: payloads alternate alpha, picture (VP6 with alpha)
//                  bits 1-3: output: 0 none, 1 bottom-up, 2 top-down, 3 negative stride,
//                            4 tight rows (stride 4 x width), 5 refused format; 6, 7 as 1, 2
//                  bit 4:    crop the request by option byte 1 (low nibble across, high down)
//                  bit 5:    ask for one row more than the picture now and then (must answer 7)
//                  bit 6:    call GetFrame twice for each payload
// Before every key frame the payload is probed; a picture larger than kMaxArea ends the input, so
// that one input cannot spend seconds on a 4080 x 4080 frame of garbage.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cpu_option.h"
#include "vp6/decoder.h"

namespace {

constexpr std::int64_t kMaxArea = 416 * 304;
constexpr int kMaxPayloads = 24;

struct Payload {
  const std::uint8_t* data;
  std::uint32_t length;
};

std::vector<Payload> SplitPayloads(const std::uint8_t* data, std::size_t size) {
  std::vector<Payload> payloads;
  std::size_t at = 0;
  while (at + 4 <= size && payloads.size() < static_cast<std::size_t>(kMaxPayloads)) {
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length |= static_cast<std::uint32_t>(data[at + i]) << (8 * i);
    at += 4;
    const std::size_t rest = size - at;
    if (length > rest) length = static_cast<std::uint32_t>(rest);
    payloads.push_back({data + at, length});
    at += length;
  }
  return payloads;
}

// A private copy of the payload of exactly its length, so that a read past its end is caught.
std::vector<std::uint8_t> Copy(const Payload& payload) {
  return std::vector<std::uint8_t>(payload.data, payload.data + payload.length);
}

void Check(bool condition) {
  if (!condition) std::abort();
}

struct Stream {
  vp6::Vp6Decoder* decoder = nullptr;
  std::int32_t width = 0, height = 0;  // the last probed size
};

// Probes key frames, then decodes. Answers false when the input should end here.
bool Decode(Stream& stream, const Payload& payload, vp6::Vp6Result* result) {
  std::vector<std::uint8_t> bytes = Copy(payload);
  const bool keyFrame = payload.length > 0 && (bytes[0] & 0x80) == 0;
  if (keyFrame) {
    std::int32_t width = -1, height = -1;
    const vp6::Vp6Result probe = vp6::ProbeDimensions(stream.decoder, bytes.data(), payload.length, &width, &height);
    Check(probe == vp6::Vp6Result::Ok || probe == vp6::Vp6Result::ProbeRejected);
    if (probe == vp6::Vp6Result::Ok) {
      Check(width >= 0 && height >= 0 && width % 16 == 0 && height % 16 == 0);
      if (static_cast<std::int64_t>(width) * height > kMaxArea) return false;
      stream.width = width;
      stream.height = height;
    }
  }
  *result = vp6::DecodePayload(stream.decoder, bytes.empty() ? nullptr : bytes.data(), payload.length);
  Check(*result == vp6::Vp6Result::Ok || *result == vp6::Vp6Result::PayloadRejected);
  return true;
}

vp6::Vp6Result GetFrameInto(vp6::Vp6Decoder* decoder, int outputMode, std::int32_t width, std::int32_t height,
                            bool alphaLinked) {
  if (outputMode == 0 || width <= 0 || height <= 0) return vp6::GetFrame(decoder, nullptr, width, height);
  const std::int32_t rowPixels = outputMode == 4 ? width : (width + 15) / 16 * 16;
  const std::size_t rowBytes = 4 * static_cast<std::size_t>(rowPixels);
  std::vector<std::uint8_t> buffer(rowBytes * static_cast<std::size_t>(height));
  vp6::BgraOutputDesc desc{};
  desc.format = outputMode == 5 ? 2 : 3;
  desc.width = width;
  desc.height = height;
  desc.bottomUp = (outputMode == 1 || outputMode == 6) ? 1 : 0;
  desc.stride = static_cast<std::int32_t>(rowBytes);
  desc.pixels = buffer.data();
  if (outputMode == 3) {
    desc.stride = -desc.stride;
    desc.pixels = buffer.data() + rowBytes * static_cast<std::size_t>(height - 1);
  }
  const vp6::Vp6Result result = vp6::GetFrame(decoder, &desc, width, height);
  Check(result == vp6::Vp6Result::Ok || result == vp6::Vp6Result::OutputRefused ||
        result == vp6::Vp6Result::PayloadRejected);
  if (outputMode == 5) Check(result != vp6::Vp6Result::Ok);
  // Without a linked alpha plane every pixel written is opaque; rows are whole in every layout.
  if (result == vp6::Vp6Result::Ok && !alphaLinked) {
    for (std::int32_t row = 0; row < height; ++row) {
      const std::uint8_t* pixel = buffer.data() + rowBytes * static_cast<std::size_t>(row);
      for (std::int32_t x = 0; x < width; ++x) Check(pixel[4 * x + 3] == 255);
    }
  }
  return result;
}

}  // namespace

// --cpu=LEVEL runs the decoders at that CPU level.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzsupport::TakeCpuOption(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t options = data[0];
  const std::uint8_t crop = data[1];
  const bool alphaPair = options & 1;
  const int outputMode = (options >> 1) & 7;
  const bool cropRequest = options & 0x10;
  const bool oversizeRequest = options & 0x20;
  const bool twice = options & 0x40;
  const std::vector<Payload> payloads = SplitPayloads(data + 2, size - 2);

  Stream picture, alpha;
  picture.decoder = vp6::CreateDecoder();
  if (alphaPair) alpha.decoder = vp6::CreateDecoder();
  Check(picture.decoder != nullptr && (!alphaPair || alpha.decoder != nullptr));

  // The size asked for: the stream's coded size (for a pair the smaller of the two, as the
  // importer keeps the smallest size it has seen), then cropped or made too tall as the options say.
  const auto request = [&](std::int32_t width, std::int32_t height, std::size_t k, std::int32_t* w, std::int32_t* h) {
    *w = width;
    *h = height;
    if (cropRequest) {
      *w -= crop & 15;
      *h -= crop >> 4;
    }
    if (oversizeRequest && k % 3 == 2) *h = height + 1;
  };

  for (std::size_t k = 0; k < payloads.size(); ++k) {
    std::int32_t width = 0, height = 0;
    if (alphaPair) {
      // The importer's order: alpha payload, its frame without a target, the link, then the
      // picture; a failure on the way fails the frame, and the picture is not decoded.
      vp6::Vp6Result decoded = vp6::Vp6Result::Ok;
      if (!Decode(alpha, payloads[k], &decoded)) break;
      if (++k == payloads.size()) break;
      if (decoded != vp6::Vp6Result::Ok) continue;
      request(std::min(alpha.width, picture.width == 0 ? alpha.width : picture.width),
              std::min(alpha.height, picture.height == 0 ? alpha.height : picture.height), k, &width, &height);
      const vp6::Vp6Result got = vp6::GetFrame(alpha.decoder, nullptr, width, height);
      Check(got == vp6::Vp6Result::Ok || got == vp6::Vp6Result::PayloadRejected);
      if (got != vp6::Vp6Result::Ok) continue;
      vp6::LinkAlpha(picture.decoder, alpha.decoder);
      if (!Decode(picture, payloads[k], &decoded)) break;
      if (decoded != vp6::Vp6Result::Ok) continue;
    } else {
      vp6::Vp6Result decoded = vp6::Vp6Result::Ok;
      if (!Decode(picture, payloads[k], &decoded)) break;
      request(picture.width, picture.height, k, &width, &height);
      if (decoded != vp6::Vp6Result::Ok) {
        Check(GetFrameInto(picture.decoder, outputMode, width, height, false) == vp6::Vp6Result::PayloadRejected);
        continue;
      }
    }
    const vp6::Vp6Result got = GetFrameInto(picture.decoder, outputMode, width, height, alphaPair);
    if (height > picture.height || width > picture.width) Check(got == vp6::Vp6Result::PayloadRejected);
    if (twice) GetFrameInto(picture.decoder, (outputMode + 1) & 7, width, height, alphaPair);
  }

  vp6::DestroyDecoder(alpha.decoder);
  vp6::DestroyDecoder(picture.decoder);
  return 0;
}
