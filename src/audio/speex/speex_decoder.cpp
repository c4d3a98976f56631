/*
 * Decodes each tag as one self-contained Speex packet into a sample queue, which Receive then
 * empties. Probe has to succeed first, since it creates the codec state that Send requires; it
 * looks only at the packet's size, so the first tag must be sent again to be heard. One codec
 * state runs across packets until Reset replaces it and empties the queue.
 */
#include "audio/speex/speex_decoder.h"

#include <speex/speex.h>

#include <algorithm>
#include <new>

#include "audio/common/sample_queue.h"

namespace audio {

using codec::AudioResult;
using codec::AudioStatus;

namespace {

constexpr double kSpeexRate = 16000.0;
constexpr std::uint32_t kMaxFrameSamples = 640;  // ultra-wideband frames, should a packet switch mode

class SpeexDecoder final : public codec::AudioDecoder {
 public:
  SpeexDecoder() { speex_bits_init(&bits_); }
  ~SpeexDecoder() override {
    if (state_ != nullptr) speex_decoder_destroy(state_);
    speex_bits_destroy(&bits_);
  }

  AudioResult Probe(const codec::AudioPacket& packet, codec::AudioFormat* format) override {
    if (packet.size <= 1) return AudioResult::Fail(AudioStatus::NotYet, "tag without a Speex packet");
    if (!Start()) return AudioResult::Fail(AudioStatus::NoMemory, "the Speex library failed to start");
    format_.sampleRate = kSpeexRate;
    format_.channels = 1;
    format_.samplesPerFrame = frameSize_;
    queue_.SetChannels(1);
    *format = format_;
    return {};
  }

  AudioResult Send(const codec::AudioPacket& packet) override {
    if (state_ == nullptr) return AudioResult::Fail(AudioStatus::Rejected, "no Speex stream");
    if (packet.size <= 1) return {};
    // Loading a packet replaces the bits the last one left unread, so a packet abandoned midway
    // cannot spill into the next.
    speex_bits_read_from(&bits_, reinterpret_cast<const char*>(packet.data + 1), static_cast<int>(packet.size - 1));
    // Every frame takes at least the few bits of its mode: a packet holds no more frames than that allows.
    const int maxFrames = static_cast<int>((packet.size - 1) * 8 / 5 + 1);
    int decoded = 0;
    // A 10-byte payload allows at most 80 / 5 + 1 = 17 passes.
    for (; decoded < maxFrames && speex_bits_remaining(&bits_) > 0; ++decoded) {
      const int result = speex_decode(state_, &bits_, frame_);
      if (result == -1) break;  // the packet's end or its terminator
      if (result != 0) {
        // Silence stands in for one frame, and only when the packet's first frame fails; after a
        // later failure the frames already queued stay and nothing is added.
        if (decoded == 0 && !queue_.AppendSilence(frameSize_)) {
          return AudioResult::Fail(AudioStatus::NoMemory, "no memory for silence");
        }
        return AudioResult::Fail(AudioStatus::Rejected, "a Speex frame failed to decode");
      }
      float* out = queue_.Extend(frameSize_);
      if (out == nullptr) return AudioResult::Fail(AudioStatus::NoMemory, "no memory for decoded samples");
      // libspeex gives floats on the 16-bit scale: 16384 becomes 0.5, and peaks beyond full scale
      // are clipped.
      for (std::uint32_t i = 0; i < frameSize_; ++i) out[i] = std::clamp(frame_[i] * (1.0f / 32768), -1.0f, 1.0f);
    }
    return {};
  }

  AudioResult Receive(float* samples, std::uint32_t capacityFrames, std::uint32_t* frames) override {
    return queue_.Take(samples, capacityFrames, frames);
  }

  void Reset() override {
    queue_.Clear();
    if (state_ != nullptr) Start();
  }

  std::uint32_t SamplesPerFrame() const override { return frameSize_; }

 private:
  // Also serves as a restart: the old state is freed first, so after a failure state_ is null and
  // Send answers Rejected.
  bool Start() {
    if (state_ != nullptr) speex_decoder_destroy(state_);
    state_ = speex_decoder_init(speex_lib_get_mode(SPEEX_MODEID_WB));
    if (state_ == nullptr) return false;
    int size = 0;
    speex_decoder_ctl(state_, SPEEX_GET_FRAME_SIZE, &size);
    // Send reads this many samples out of frame_, so the size must not exceed that array.
    frameSize_ = static_cast<std::uint32_t>(std::clamp<int>(size, 1, kMaxFrameSamples));
    return true;
  }

  void* state_ = nullptr;
  SpeexBits bits_{};
  std::uint32_t frameSize_ = 320;
  codec::AudioFormat format_;
  SampleQueue queue_;
  float frame_[kMaxFrameSamples] = {};
};

}  // namespace

std::unique_ptr<codec::AudioDecoder> CreateSpeexDecoder() {
  return std::unique_ptr<codec::AudioDecoder>(new (std::nothrow) SpeexDecoder);
}

}  // namespace audio
