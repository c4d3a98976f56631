/*
 * Turns AAC packets into interleaved float samples by way of libfaad2. Probe takes packets until a
 * configuration and a decodable frame have fixed the output format; Send then decodes each raw
 * frame into queue_, and Receive empties that queue. Probe, Send and Reset all go through Open,
 * which builds a library instance from config_, and a null handle_ means there is no usable
 * configuration. A frame that fails in Send is replaced by silence, so later audio keeps its
 * position in time.
 */
#include "audio/aac/aac_decoder.h"

#include <neaacdec.h>

#include <algorithm>
#include <new>
#include <vector>

#include "audio/aac/audio_specific_config.h"
#include "audio/common/sample_queue.h"

namespace audio {

using codec::AudioResult;
using codec::AudioStatus;

namespace {

constexpr std::uint8_t kSequenceHeader = 0;
constexpr std::uint8_t kRawFrame = 1;
// Raw frames the probe tries before it gives up on a stream none of whose frames decodes.
constexpr int kProbeFrames = 8;
// Zero bytes after a frame's copy: the library may look a little past a damaged frame's end.
constexpr std::size_t kPadding = 64;

class AacDecoder final : public codec::AudioDecoder {
 public:
  ~AacDecoder() override { Close(); }

  // Byte 0 of a packet is skipped, byte 1 is the packet type and the AAC data starts at byte 2, so
  // two bytes or fewer carry nothing to decode.
  AudioResult Probe(const codec::AudioPacket& packet, codec::AudioFormat* format) override {
    if (packet.size <= 2) return AudioResult::Fail(AudioStatus::NotYet, "tag without AAC data");
    const std::uint8_t type = packet.data[1];
    if (type == kSequenceHeader) {
      // Only a configuration that opened counts as repeated. After a failed Open the handle is
      // null, so the same bytes are tried again.
      if (handle_ != nullptr && SameConfig(packet))
        return AudioResult::Fail(AudioStatus::NotYet, "repeated configuration");
      config_.assign(packet.data + 2, packet.data + packet.size);
      if (!Open()) return AudioResult::Fail(AudioStatus::Rejected, "bad AudioSpecificConfig");
      return AudioResult::Fail(AudioStatus::NotYet, "configuration read");
    }
    if (type != kRawFrame || handle_ == nullptr) {
      return AudioResult::Fail(AudioStatus::Rejected, "no AudioSpecificConfig before the first frame");
    }
    NeAACDecFrameInfo info;
    const void* samples = DecodeFrame(packet, &info);
    // Failed frames 1 to 7 answer NotYet and the eighth answers Rejected. Reset leaves the count
    // alone.
    if (samples == nullptr || info.error != 0 || info.samples == 0 || info.channels == 0) {
      // The first frame gives no samples (the library's one-frame delay); a damaged one neither.
      return AudioResult::Fail(++probedFrames_ < kProbeFrames ? AudioStatus::NotYet : AudioStatus::Rejected,
                               "no AAC frame decoded");
    }
    format_.sampleRate = static_cast<double>(info.samplerate);
    // The library reports a mono stream as two channels. Without parametric stereo they are
    // copies, so the format says 1; with it they differ, and both are kept.
    format_.channels = monoConfig_ && info.channels == 2 && info.ps == 0 ? 1 : info.channels;
    // info.samples counts all channels together: 2048 samples in 2 channels are 1024 frames.
    format_.samplesPerFrame = static_cast<std::uint32_t>(info.samples / info.channels);
    queue_.SetChannels(format_.channels);
    *format = format_;
    // The probed samples were never queued. Reopening also drops the history the instance
    // gathered, so the first Send starts from a fresh decoder.
    Reset();
    return {};
  }

  AudioResult Send(const codec::AudioPacket& packet) override {
    if (format_.channels == 0) return AudioResult::Fail(AudioStatus::Rejected, "no AAC stream");
    if (packet.size <= 2) return {};
    const std::uint8_t type = packet.data[1];
    if (type == kSequenceHeader) {
      // A repeated header must not reopen the library: a new instance gives no samples for its
      // first frame, which would leave a gap.
      if (SameConfig(packet)) return {};
      config_.assign(packet.data + 2, packet.data + packet.size);
      // On failure handle_ stays null, and the raw frames that follow become silence until a
      // configuration opens.
      if (!Open()) {
        return AudioResult::Fail(AudioStatus::Rejected, "bad AudioSpecificConfig");
      }
      return {};
    }
    if (type != kRawFrame) return AudioResult::Fail(AudioStatus::Rejected, "unknown AAC packet type");
    if (handle_ == nullptr) return Lost("no valid configuration for this frame");
    NeAACDecFrameInfo info;
    const auto* samples = static_cast<const float*>(DecodeFrame(packet, &info));
    if (samples == nullptr || info.error != 0) return Lost(NeAACDecGetErrorMessage(info.error));
    // A frame without samples is not an error here. A newly opened instance answers its first
    // frame this way, and nothing is queued for it.
    if (info.samples == 0 || info.channels == 0) return {};
    const std::size_t frames = info.samples / info.channels;
    // The queue holds a single rate. For example, 1024 frames at 22050 Hz in a 44100 Hz stream
    // become 1024 * 44100 / 22050 = 2048 frames of silence.
    if (static_cast<double>(info.samplerate) != format_.sampleRate) {
      // A frame at another rate (a new configuration) cannot be delivered: its duration of silence.
      const double silence = static_cast<double>(frames) * format_.sampleRate / static_cast<double>(info.samplerate);
      if (!queue_.AppendSilence(static_cast<std::size_t>(silence))) return NoMemory();
      return AudioResult::Fail(AudioStatus::Rejected, "the sample rate changed within the stream");
    }
    // A duplicated mono channel gives its first copy.
    const std::uint32_t channels = format_.channels == 1 && info.ps == 0 ? 1 : info.channels;
    // With parametric stereo in a mono stream the counts stay equal here, and AppendFitted
    // averages the two channels into one.
    if (channels == info.channels) {
      if (!queue_.AppendFitted(samples, frames, channels)) return NoMemory();
    } else {
      // The queue has one channel in this branch, so Extend gives room for exactly `frames`
      // floats. From two-channel input the loop takes samples 0, 2, 4 and so on.
      float* out = queue_.Extend(frames);
      if (out == nullptr) return NoMemory();
      for (std::size_t i = 0; i < frames; ++i) out[i] = samples[i * info.channels];
    }
    return {};
  }

  AudioResult Receive(float* samples, std::uint32_t capacityFrames, std::uint32_t* frames) override {
    return queue_.Take(samples, capacityFrames, frames);
  }

  void Reset() override {
    queue_.Clear();
    // Reopening clears the library's overlap between frames, so audio from before the reset cannot
    // leak into what follows. Before any configuration has arrived there is nothing to open.
    if (!config_.empty()) Open();
  }

  std::uint32_t SamplesPerFrame() const override { return format_.samplesPerFrame; }

 private:
  // The four-iterator std::equal also compares lengths, so a configuration that merely begins with
  // the same bytes differs. Callers have checked that the packet is longer than 2 bytes.
  bool SameConfig(const codec::AudioPacket& packet) const {
    return std::equal(config_.begin(), config_.end(), packet.data + 2, packet.data + packet.size);
  }

  void Close() {
    if (handle_ != nullptr) NeAACDecClose(handle_);
    handle_ = nullptr;
  }

  // A new library instance for config_; false (and no instance) when the library rejects it.
  bool Open() {
    // The old instance goes first, so every failure below leaves handle_ null, the state Probe and
    // Send test for.
    Close();
    AudioSpecificConfigHead head;
    if (!ReadAudioSpecificConfigHead(config_.data(), config_.size(), &head)) return false;
    handle_ = NeAACDecOpen();
    if (handle_ == nullptr) return false;
    NeAACDecConfigurationPtr settings = NeAACDecGetCurrentConfiguration(handle_);
    settings->outputFormat = FAAD_FMT_FLOAT;
    settings->downMatrix = 0;
    settings->dontUpSampleImplicitSBR = 1;
    unsigned long rate = 0;
    unsigned char channels = 0;
    // The two calls report failure differently: 0 from the first, a negative value from the
    // second. The settings must be in place before NeAACDecInit2. Its rate and channels are not
    // used, because Probe takes both from a decoded frame.
    if (NeAACDecSetConfiguration(handle_, settings) == 0 ||
        NeAACDecInit2(handle_, config_.data(), static_cast<unsigned long>(config_.size()), &rate, &channels) < 0) {
      Close();
      return false;
    }
    // Taken from the stream's own bits, since the library would report 2 channels for mono.
    monoConfig_ = head.channelConfiguration == 1;
    return true;
  }

  // Decodes one raw frame from a padded copy (the library takes a writable buffer).
  void* DecodeFrame(const codec::AudioPacket& packet, NeAACDecFrameInfo* info) {
    *info = NeAACDecFrameInfo{};
    // Needs packet.size > 2, which both callers check; a smaller size would wrap around.
    const std::size_t size = packet.size - 2;
    try {
      frame_.assign(packet.data + 2, packet.data + packet.size);
      frame_.resize(size + kPadding, 0);
    } catch (const std::bad_alloc&) {
      // info was zeroed above, so the caller sees null with error 0 and treats the frame as
      // undecodable.
      return nullptr;
    }
    // The length passed leaves out the padding. The returned samples belong to the library and
    // last only until its next call, so Send copies them into the queue at once.
    return NeAACDecDecode(handle_, info, frame_.data(), static_cast<unsigned long>(size));
  }

  // A frame that cannot be decoded: one frame of silence keeps the later frames in place.
  AudioResult Lost(const char* reason) {
    if (!queue_.AppendSilence(format_.samplesPerFrame)) return NoMemory();
    return AudioResult::Fail(AudioStatus::Rejected, reason);
  }

  static AudioResult NoMemory() { return AudioResult::Fail(AudioStatus::NoMemory, "no memory for decoded samples"); }

  NeAACDecHandle handle_ = nullptr;
  // Kept after Open because Reset needs it again and SameConfig compares against it.
  std::vector<std::uint8_t> config_;  // the AudioSpecificConfig in use
  bool monoConfig_ = false;
  int probedFrames_ = 0;
  // Set by a successful Probe and fixed from then on; later frames are fitted to it.
  codec::AudioFormat format_;
  SampleQueue queue_;
  std::vector<std::uint8_t> frame_;
};

}  // namespace

std::unique_ptr<codec::AudioDecoder> CreateAacDecoder() {
  return std::unique_ptr<codec::AudioDecoder>(new (std::nothrow) AacDecoder);
}

}  // namespace audio
