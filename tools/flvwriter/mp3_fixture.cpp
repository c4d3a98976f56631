/*
 * Makes test tones, encodes them with LAME and puts the result into FLV audio tags. SinePcm yields
 * interleaved floats, EncodeMp3 turns them into a Mp3Stream whose bytes are split at frame
 * borders, and AddMp3Tags hands those frames, or pieces cut without regard to them, to an
 * FlvWriter. The frame sizes, samples per frame and rate stored while splitting are what the tags'
 * timestamps are later worked out from.
 */
#include "flvwriter/mp3_fixture.h"

#include <lame/lame.h>

#include <cmath>
#include <numbers>

#include "audio/mp3/frame_header.h"

namespace flvwriter {

Bytes Mp3Stream::Joined() const {
  Bytes out;
  for (const Bytes& frame : frames) out.insert(out.end(), frame.begin(), frame.end());
  return out;
}

std::vector<float> SinePcm(uint32_t frames, uint32_t channels, uint32_t sampleRate) {
  std::vector<float> pcm(size_t{frames} * channels);
  for (uint32_t i = 0; i < frames; ++i) {
    for (uint32_t c = 0; c < channels; ++c) {
      const double phase = 2.0 * std::numbers::pi * 440.0 * (c + 1) * i / sampleRate;
      pcm[size_t{i} * channels + c] = static_cast<float>(0.5 * std::sin(phase));
    }
  }
  return pcm;
}

// Failure shows only as a stream without frames, so callers look at frames rather than at an error
// code. The encoder is closed on each path once lame_init has succeeded.
Mp3Stream EncodeMp3(std::span<const float> interleaved, uint32_t channels, uint32_t sampleRate, uint32_t kbps) {
  Mp3Stream stream;
  lame_global_flags* lame = lame_init();
  if (lame == nullptr) return stream;
  lame_set_num_channels(lame, static_cast<int>(channels));
  lame_set_in_samplerate(lame, static_cast<int>(sampleRate));
  lame_set_out_samplerate(lame, static_cast<int>(sampleRate));
  lame_set_mode(lame, channels == 1 ? MONO : JOINT_STEREO);
  lame_set_brate(lame, static_cast<int>(kbps));
  lame_set_bWriteVbrTag(lame, 0);
  lame_set_quality(lame, 7);
  if (lame_init_params(lame) < 0) {
    lame_close(lame);
    return stream;
  }
  const uint32_t frames = static_cast<uint32_t>(interleaved.size() / channels);
  std::vector<float> left(frames), right(frames);
  for (uint32_t i = 0; i < frames; ++i) {
    left[i] = interleaved[size_t{i} * channels];
    // With one channel, channels - 1 is 0 and right repeats left.
    right[i] = interleaved[size_t{i} * channels + (channels - 1)];
  }
  // LAME's worst case for one call is 1.25 × samples + 7200 bytes; the second 7200 leaves room for
  // what the flush adds.
  Bytes encoded(frames * 5 / 4 + 7200 + 7200);
  int written = lame_encode_buffer_ieee_float(lame, left.data(), right.data(), static_cast<int>(frames), encoded.data(),
                                              static_cast<int>(encoded.size()));
  if (written >= 0) {
    const int flushed = lame_encode_flush(lame, encoded.data() + written, static_cast<int>(encoded.size()) - written);
    written = flushed >= 0 ? written + flushed : -1;
  }
  lame_close(lame);
  if (written < 0) return stream;
  encoded.resize(static_cast<size_t>(written));

  size_t at = 0;
  mp3::FrameHeader header;
  // Stops at the first bytes that do not parse as a header or at a frame running past the end, so
  // only whole frames are kept.
  while (at + 4 <= encoded.size() && mp3::ParseFrameHeader(encoded.data() + at, &header) &&
         at + header.frameBytes <= encoded.size()) {
    stream.frames.emplace_back(encoded.begin() + static_cast<std::ptrdiff_t>(at),
                               encoded.begin() + static_cast<std::ptrdiff_t>(at + header.frameBytes));
    stream.sampleRate = header.sampleRate;
    stream.channels = header.channels;
    stream.samplesPerFrame = header.samplesPerChannel;
    at += header.frameBytes;
  }
  return stream;
}

void AddMp3Tags(FlvWriter& writer, const Mp3Stream& stream, std::span<const size_t> pieceBytes, uint32_t startMs) {
  // Byte position of each frame's start, to time a piece by the frame its first byte belongs to.
  std::vector<size_t> frameStarts;
  size_t total = 0;
  for (const Bytes& frame : stream.frames) {
    frameStarts.push_back(total);
    total += frame.size();
  }
  const auto timeOfByte = [&](size_t byte) {
    size_t frame = 0;
    while (frame + 1 < frameStarts.size() && frameStarts[frame + 1] <= byte) ++frame;
    // Multiplies in 64 bits before dividing, so rounding does not add up over frames: frame 3 of
    // 1152 samples at 44100 Hz gives 3456000 / 44100 = 78 ms.
    return startMs + static_cast<uint32_t>(uint64_t{frame} * stream.samplesPerFrame * 1000 / stream.sampleRate);
  };
  if (pieceBytes.empty()) {
    for (size_t k = 0; k < stream.frames.size(); ++k) {
      writer.Audio(timeOfByte(frameStarts[k]), AudioData(kMp3, stream.frames[k]));
    }
    return;
  }
  const Bytes joined = stream.Joined();
  size_t at = 0;
  for (const Bytes& piece : SplitBytes(joined, pieceBytes)) {
    writer.Audio(timeOfByte(at), AudioData(kMp3, piece));
    at += piece.size();
  }
}

}  // namespace flvwriter
