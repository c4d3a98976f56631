// Fuzz target: the H.263 decoder through the importer's video decoder interface, as the importer
// drives it.
//
// Input: one option byte, then pictures (bare, without the FLV tag byte), each preceded by its
// length (32-bit little-endian; a length past the end takes the rest of the input).
//   option byte, bit 0: reference block routines only (else every level the CPU has)
//                bit 1: write every picture into a BGRA buffer (bottom-up), else pass over it
//                bit 2: ask for one row more than the picture has now and then (must be refused)
//                bits 4-7: the FLV frame-type nibble put before each picture
// A picture larger than kMaxArea ends the input, so that one input cannot spend seconds on a
// 4096 x 4096 picture of garbage.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "h263/h263_video_decoder.h"
#include "h263/picture_header.h"

namespace {

constexpr std::int64_t kMaxArea = 720 * 576;
constexpr int kMaxPictures = 24;

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t options = data[0];
  codec::VideoSettings settings;
  settings.cpuMask = (options & 1) ? 0u : ~0u;
  std::unique_ptr<codec::VideoDecoder> decoder = h263::CreateH263VideoDecoder(settings);
  Check(decoder != nullptr);
  std::size_t at = 1;
  for (int n = 0; n < kMaxPictures && at + 4 <= size; ++n) {
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length |= static_cast<std::uint32_t>(data[at + i]) << (8 * i);
    at += 4;
    if (length > size - at) length = static_cast<std::uint32_t>(size - at);
    // The tag data of exactly its length, so that a read past its end is caught.
    std::vector<std::uint8_t> tag(1 + length);
    tag[0] = static_cast<std::uint8_t>((options & 0xF0) | 2);
    for (std::uint32_t i = 0; i < length; ++i) tag[1 + i] = data[at + i];
    at += length;

    codec::PictureSize size16{};
    const bool probed = decoder->Probe(tag.data(), static_cast<std::uint32_t>(tag.size()), &size16).ok();
    if (probed) {
      Check(size16.width >= 1 && size16.height >= 1 && size16.width <= h263::kMaxPictureDimension &&
            size16.height <= h263::kMaxPictureDimension);
      if (std::int64_t{size16.width} * size16.height > kMaxArea) return 0;
    }
    const std::uint32_t probeBytes = decoder->KeyFrameProbeBytes();
    const std::uint32_t prefix = probeBytes < tag.size() ? probeBytes : static_cast<std::uint32_t>(tag.size());
    const bool key = decoder->IsKeyFrame(tag.data(), prefix);
    const bool disposable = decoder->IsDisposable(tag.data(), prefix);
    Check(!(key && disposable));

    const codec::VideoResult sent = decoder->Send({tag.data(), static_cast<std::uint32_t>(tag.size()), n * 40});
    codec::PictureInfo info;
    const codec::VideoResult received = decoder->Receive(&info);
    if (!sent.ok()) {
      Check(sent.status == codec::VideoStatus::Rejected || sent.status == codec::VideoStatus::NoMemory);
      Check(received.status == codec::VideoStatus::NotYet);
      continue;
    }
    Check(probed && received.ok());
    Check(info.key == key && info.reference == !disposable);
    const bool tooTall = (options & 4) && n % 3 == 2;
    const codec::PictureSize out{size16.width, size16.height + (tooTall ? 1 : 0)};
    decoder->SetOutputSize(out);
    if (options & 2) {
      const std::size_t rowBytes = 4 * static_cast<std::size_t>(out.width);
      std::vector<std::uint8_t> pixels(rowBytes * out.height);
      const codec::BgraTarget target{pixels.data() + rowBytes * (out.height - 1),
                                     -static_cast<std::ptrdiff_t>(rowBytes)};
      const codec::VideoResult output = decoder->Output(&target);
      Check(tooTall ? output.status == codec::VideoStatus::OutputRefused : output.ok());
    } else {
      Check(decoder->Output(nullptr).ok());
    }
  }
  return 0;
}
