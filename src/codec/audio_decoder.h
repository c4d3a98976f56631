#pragma once
// The importer's view of an audio decoder: one interface for every FLV sound format.
//
// The importer hands over whole audio tag data (the first byte with format, rate, size and channel
// bits included, so each codec reads what its own header bytes say), one tag per Send, in file
// order. Decoded samples come out through Receive as 32-bit floats, channels interleaved, full scale
// 1.0, at the rate and channel count Probe reported; "not yet" is a normal answer (the decoder wants
// the next tag). A tag that fails to decode is answered Rejected, and the decoder then gives that
// tag's length of silence through Receive where it can tell the length, so the audio keeps its
// timing.
#include <cstdint>

namespace codec {

// FLV sound formats (the high nibble of an audio tag's first data byte).
enum class SoundFormat : std::uint8_t {
  LinearPcm = 0,  // in the encoder's byte order; taken as little-endian
  Adpcm = 1,
  Mp3 = 2,
  LinearPcmLittleEndian = 3,
  Nellymoser16kMono = 4,
  Nellymoser8kMono = 5,
  Nellymoser = 6,
  G711ALaw = 7,
  G711MuLaw = 8,
  Aac = 10,
  Speex = 11,
  Mp3At8k = 14,
  DeviceSpecific = 15,
};

// The sound format of an audio tag's first data byte.
inline constexpr std::uint8_t SoundFormatOf(std::uint8_t firstByte) { return firstByte >> 4; }

enum class AudioStatus : std::uint8_t {
  Ok = 0,
  NotYet,       // Probe: the next tag is needed; Receive: no samples are held
  Rejected,     // the tag's data was rejected (bad header, bad configuration, failed decode)
  Unsupported,  // a stream feature the decoder does not handle
  NoMemory,
};

// A result with a short reason for diagnostics ("" when there is nothing to say).
struct AudioResult {
  AudioStatus status = AudioStatus::Ok;
  const char* reason = "";

  bool ok() const { return status == AudioStatus::Ok; }
  static AudioResult Fail(AudioStatus status, const char* reason) { return {status, reason}; }
};

// One tag's data, first byte included.
struct AudioPacket {
  const std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
  std::int64_t timeMs = 0;  // the tag's timestamp
};

// What the decoder delivers, learnt by Probe.
struct AudioFormat {
  double sampleRate = 0;              // Hz (5512.5 for the lowest FLV rate)
  std::uint32_t channels = 0;         // channels of every block Receive gives
  std::uint32_t samplesPerFrame = 0;  // per channel, of one codec frame (1 for sample-wise formats)
};

class AudioDecoder {
 public:
  virtual ~AudioDecoder() = default;

  // Learns the delivered format from the stream's first tags, handed over one per call in file order
  // (the first with data first): Ok with *format filled, NotYet when the next tag is needed, another
  // status when the stream cannot be decoded. Probing leaves the decoder as Reset does: decoding then
  // starts again with the first tag.
  virtual AudioResult Probe(const AudioPacket& packet, AudioFormat* format) = 0;

  // Decodes one tag (after a successful Probe). Ok, or Rejected with silence of the tag's length to
  // come out through Receive; tags that carry no samples (codec configuration) answer Ok.
  virtual AudioResult Send(const AudioPacket& packet) = 0;
  // Writes up to `capacityFrames` frames of interleaved samples and reports how many: Ok when some
  // were written, NotYet when none are held (send the next tag).
  virtual AudioResult Receive(float* samples, std::uint32_t capacityFrames, std::uint32_t* frames) = 0;
  // Forgets every byte and sample held and the codec's running state, keeping what Probe learnt:
  // decoding goes on as at the start of the stream (before a jump).
  virtual void Reset() = 0;

  // Samples per channel of one codec frame at the delivered rate (timing tolerances depend on it).
  virtual std::uint32_t SamplesPerFrame() const = 0;
};

}  // namespace codec
