/*
 * Runs decoders whose tags each carry their own format in the first byte. Probe fixes the
 * delivered rate and channels from one tag, and Send decodes later tags through the subclass's
 * Decode and fits them to that format. Probe has to come before Send, which compares each tag's
 * rate with the one stored there.
 */
#include "audio/common/tag_format_decoder.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace audio {

using codec::AudioResult;
using codec::AudioStatus;

namespace {
// More silence than this for one tag is not made (a 16 MiB tag of 8-bit mono PCM at the lowest
// rate, delivered at the highest, stays below it).
constexpr std::uint64_t kMaxSilenceFrames = std::uint64_t{1} << 28;
}  // namespace

// Only the header byte is read; the tag's audio is neither decoded nor queued.
AudioResult TagFormatDecoder::Probe(const codec::AudioPacket& packet, codec::AudioFormat* format) {
  if (packet.size == 0) return AudioResult::Fail(AudioStatus::NotYet, "tag without data");
  const TagHeader header = ReadTagHeader(packet.data[0]);
  // Asked through RateOf so that a subclass can override the header's rate, as G.711 does.
  format_.sampleRate = RateOf(header);
  format_.channels = header.channels;
  format_.samplesPerFrame = SamplesPerFrame();
  queue_.SetChannels(header.channels);
  queue_.Clear();
  *format = format_;
  return {};
}

AudioResult TagFormatDecoder::Send(const codec::AudioPacket& packet) {
  if (packet.size == 0) return {};
  const TagHeader header = ReadTagHeader(packet.data[0]);
  const std::uint8_t* payload = packet.data + 1;
  const std::uint32_t size = packet.size - 1;
  const double rate = RateOf(header);
  if (rate != format_.sampleRate) {
    // FramesIn gives the length without decoding. For example, 4096 frames at 22050 Hz in a 44100
    // Hz stream become 8192 frames of silence.
    const double frames = std::round(static_cast<double>(FramesIn(payload, size, header)) * format_.sampleRate / rate);
    if (!queue_.AppendSilence(static_cast<std::size_t>(std::min<double>(frames, kMaxSilenceFrames)))) {
      return AudioResult::Fail(AudioStatus::NoMemory, "no memory for silence");
    }
    return AudioResult::Fail(AudioStatus::Rejected, "the sample rate changed within the stream");
  }
  try {
    // Clearing keeps the capacity, so tags of similar size reuse the allocation.
    decoded_.clear();
    Decode(payload, size, header, &decoded_);
  } catch (const std::bad_alloc&) {
    return AudioResult::Fail(AudioStatus::NoMemory, "no memory for decoded samples");
  }
  // decoded_ counts samples of all channels, hence the division; ReadTagHeader gives 1 or 2
  // channels, never 0.
  if (!queue_.AppendFitted(decoded_.data(), decoded_.size() / header.channels, header.channels)) {
    return AudioResult::Fail(AudioStatus::NoMemory, "no memory for decoded samples");
  }
  return {};
}

}  // namespace audio
