#include "audio/mp3/mp3_stream_decoder.h"

#include <new>
#include <vector>

#include "audio/common/sample_queue.h"
#include "audio/mp3/mp3_decoder.h"

namespace audio {

using codec::AudioResult;
using codec::AudioStatus;

namespace {

// A stream whose first complete frame is not within this many payload bytes is not MP3.
constexpr std::uint32_t kProbeBytes = 4096;
// One frame of the largest kind: 1152 samples per channel, two channels.
constexpr std::uint32_t kFrameSamples = 1152 * 2;
constexpr std::uint32_t kAncillaryBytes = 4096;

class Mp3StreamDecoder final : public codec::AudioDecoder {
 public:
  ~Mp3StreamDecoder() override { mp3::DestroyMp3Decoder(&decoder_); }

  AudioResult Probe(const codec::AudioPacket& packet, codec::AudioFormat* format) override {
    if (packet.size <= 1) return AudioResult::Fail(AudioStatus::NotYet, "tag without MP3 bytes");
    const std::uint32_t take = std::min(packet.size - 1, kProbeBytes - static_cast<std::uint32_t>(probeBytes_.size()));
    probeBytes_.insert(probeBytes_.end(), packet.data + 1, packet.data + 1 + take);
    // Each attempt starts from a new instance.
    mp3::DestroyMp3Decoder(&decoder_);
    const mp3::Mp3Result result = StartDecoder();
    if (result == mp3::Mp3Result::NeedMoreData) {
      if (probeBytes_.size() < kProbeBytes) return AudioResult::Fail(AudioStatus::NotYet, "no complete frame yet");
      return AudioResult::Fail(AudioStatus::Rejected, "no complete MP3 frame in the first 4096 bytes");
    }
    if (result != mp3::Mp3Result::Ok)
      return AudioResult::Fail(AudioStatus::NoMemory, "the MP3 library failed to start");
    mp3::Mp3StreamInfo info;
    mp3::GetMp3StreamInfo(&info, decoder_);
    format_.sampleRate = info.sampleRate;
    format_.channels = static_cast<std::uint32_t>(info.channels);
    format_.samplesPerFrame = static_cast<std::uint32_t>(info.samplesPerFrame);
    queue_.SetChannels(format_.channels);
    *format = format_;
    return {};
  }

  AudioResult Send(const codec::AudioPacket& packet) override {
    if (decoder_ == nullptr) return AudioResult::Fail(AudioStatus::Rejected, "no MP3 stream");
    if (packet.size <= 1) return {};
    try {
      held_.insert(held_.end(), packet.data + 1, packet.data + packet.size);
    } catch (const std::bad_alloc&) {
      return AudioResult::Fail(AudioStatus::NoMemory, "no memory for MP3 bytes");
    }
    AudioResult outcome;
    std::size_t start = 0;
    for (;;) {
      // Whole frames of what is held, in order: a tag may carry several, or the end of one.
      std::uint32_t consumed = 0;
      std::uint32_t produced = 0;
      std::int32_t outputMode = 0;
      std::uint32_t ancillaryLength = 0;
      const mp3::Mp3Result result = mp3::DecodeMp3(
          decoder_, held_.data() + start, static_cast<std::uint32_t>(held_.size() - start), &consumed, frame_,
          static_cast<std::int32_t>(kFrameSamples), &produced, &outputMode, 0, 0, ancillary_, &ancillaryLength);
      start += consumed;
      if (result == mp3::Mp3Result::Ok) {
        if (!queue_.AppendFitted(frame_, produced / format_.channels, format_.channels)) {
          outcome = AudioResult::Fail(AudioStatus::NoMemory, "no memory for decoded samples");
          break;
        }
      } else if (result == mp3::Mp3Result::NoOutput) {
        if (consumed == 0) break;  // the next frame is not complete yet
      } else {
        // The frame is lost: its length of silence keeps the later frames in place.
        if (!queue_.AppendSilence(format_.samplesPerFrame)) {
          outcome = AudioResult::Fail(AudioStatus::NoMemory, "no memory for silence");
          break;
        }
        outcome = AudioResult::Fail(AudioStatus::Rejected, "an MP3 frame failed to decode");
        if (consumed == 0) break;
      }
    }
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(start));
    return outcome;
  }

  AudioResult Receive(float* samples, std::uint32_t capacityFrames, std::uint32_t* frames) override {
    return queue_.Take(samples, capacityFrames, frames);
  }

  void Reset() override {
    held_.clear();
    queue_.Clear();
    if (decoder_ == nullptr) return;
    mp3::DestroyMp3Decoder(&decoder_);
    StartDecoder();
  }

  std::uint32_t SamplesPerFrame() const override { return format_.samplesPerFrame; }

 private:
  mp3::Mp3Result StartDecoder() {
    mp3::Mp3Result result = mp3::CreateMp3Decoder(&decoder_, 0);
    if (result == mp3::Mp3Result::Ok) {
      result =
          mp3::InitMp3Decoder(decoder_, probeBytes_.data(), static_cast<std::uint32_t>(probeBytes_.size()), 0, 0, 0);
    }
    if (result != mp3::Mp3Result::Ok) mp3::DestroyMp3Decoder(&decoder_);
    return result;
  }

  mp3::Mp3Decoder* decoder_ = nullptr;
  codec::AudioFormat format_;
  std::vector<std::uint8_t> probeBytes_;  // the payload bytes the stream's format was learnt from
  std::vector<std::uint8_t> held_;        // payload bytes not yet decoded (the start of a frame)
  SampleQueue queue_;
  float frame_[kFrameSamples] = {};
  std::uint8_t ancillary_[kAncillaryBytes] = {};
};

}  // namespace

std::unique_ptr<codec::AudioDecoder> CreateMp3StreamDecoder() {
  return std::unique_ptr<codec::AudioDecoder>(new (std::nothrow) Mp3StreamDecoder);
}

}  // namespace audio
