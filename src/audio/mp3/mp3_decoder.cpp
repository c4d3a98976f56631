#include "audio/mp3/mp3_decoder.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "audio/mp3/frame_header.h"

namespace mp3 {

struct Mp3Decoder {
  mpg123_handle* handle = nullptr;
  Mp3StreamInfo info{};
  std::vector<float> pending;  // decoded samples that did not fit into the last output buffer
  size_t pendingRead = 0;
};

namespace {

// Allows float output for every rate, with the given channel choice (MPG123_MONO | MPG123_STEREO
// before initialisation, the stream's count after it so that the library converts a later change).
bool AllowFloatOutput(mpg123_handle* handle, int channelChoice) {
  if (mpg123_format_none(handle) != MPG123_OK) return false;
  const long* rates = nullptr;
  size_t count = 0;
  mpg123_rates(&rates, &count);
  for (size_t i = 0; i < count; ++i) {
    if (mpg123_format(handle, rates[i], channelChoice, MPG123_ENC_FLOAT_32) != MPG123_OK) return false;
  }
  return true;
}

// A handle that decodes whole frames as soon as they are fed, without waiting for the next one.
mpg123_handle* NewHandle(int channelChoice) {
  static std::once_flag libraryReady;
  std::call_once(libraryReady, [] { mpg123_init(); });
  int error = MPG123_OK;
  mpg123_handle* handle = mpg123_new(nullptr, &error);
  if (handle == nullptr) return nullptr;
  const bool ready =
      mpg123_param(handle, MPG123_FLAGS, MPG123_FORCE_FLOAT | MPG123_QUIET | MPG123_NO_READAHEAD, 0.0) == MPG123_OK &&
      AllowFloatOutput(handle, channelChoice) && mpg123_open_feed(handle) == MPG123_OK;
  if (!ready) {
    mpg123_delete(handle);
    return nullptr;
  }
  return handle;
}

uint32_t TakePending(Mp3Decoder* decoder, float* output, uint32_t capacity) {
  const size_t available = decoder->pending.size() - decoder->pendingRead;
  const uint32_t count = static_cast<uint32_t>(std::min<size_t>(available, capacity));
  std::memcpy(output, decoder->pending.data() + decoder->pendingRead, count * sizeof(float));
  decoder->pendingRead += count;
  if (decoder->pendingRead == decoder->pending.size()) {
    decoder->pending.clear();
    decoder->pendingRead = 0;
  }
  return count;
}

}  // namespace

Mp3Result CreateMp3Decoder(Mp3Decoder** place, int mode) {
  *place = nullptr;
  if (mode != 0) return Mp3Result::Failed;
  auto* decoder = new (std::nothrow) Mp3Decoder;
  if (decoder == nullptr) return Mp3Result::Failed;
  decoder->handle = NewHandle(MPG123_MONO | MPG123_STEREO);
  if (decoder->handle == nullptr) {
    delete decoder;
    return Mp3Result::Failed;
  }
  *place = decoder;
  return Mp3Result::Ok;
}

Mp3Result InitMp3Decoder(Mp3Decoder* decoder, const uint8_t* bytes, uint32_t length, uint32_t, uint32_t, uint32_t) {
  FrameHeader header;
  const size_t start = FindFrameHeader(bytes, length, &header);
  if (start == length || header.frameBytes > length - start) return Mp3Result::NeedMoreData;
  // Nothing has been fed, so the stream still starts at its first byte. The output format is fixed to
  // the stream's channel count from here on.
  if (!AllowFloatOutput(decoder->handle, header.channels == 1 ? MPG123_MONO : MPG123_STEREO)) {
    return Mp3Result::Failed;
  }
  const uint8_t versionBits = (bytes[start + 1] >> 3) & 3;
  decoder->info = Mp3StreamInfo{};
  decoder->info.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 3;
  decoder->info.layer = 4 - ((bytes[start + 1] >> 1) & 3);
  decoder->info.channels = static_cast<int32_t>(header.channels);
  decoder->info.sampleRate = static_cast<int32_t>(header.sampleRate);
  decoder->info.samplesPerFrame = static_cast<int32_t>(header.samplesPerChannel);
  decoder->info.firstFrameBytes = static_cast<int32_t>(header.frameBytes);
  return Mp3Result::Ok;
}

void GetMp3StreamInfo(Mp3StreamInfo* info, const Mp3Decoder* decoder) { *info = decoder->info; }

Mp3Result DecodeMp3(Mp3Decoder* decoder, const uint8_t* input, uint32_t inputLength, uint32_t* consumed, float* output,
                    int32_t outCapacity, uint32_t* produced, int32_t* outputMode, uint32_t, uint32_t,
                    uint8_t* /*ancillary*/, uint32_t* ancillaryLength) {
  *consumed = 0;
  *produced = 0;
  if (outputMode != nullptr) *outputMode = 0;
  if (ancillaryLength != nullptr) *ancillaryLength = 0;
  const uint32_t capacity = outCapacity > 0 ? static_cast<uint32_t>(outCapacity) : 0;
  if (!decoder->pending.empty()) {
    *produced = TakePending(decoder, output, capacity);
    return *produced > 0 ? Mp3Result::Ok : Mp3Result::NoOutput;
  }

  FrameHeader header;
  const size_t start = FindFrameHeader(input, inputLength, &header);
  if (start == inputLength) {
    // No header: drop the junk but keep the last three bytes, which may begin one.
    *consumed = inputLength > 3 ? inputLength - 3 : 0;
    return Mp3Result::NoOutput;
  }
  *consumed = static_cast<uint32_t>(start);
  if (header.frameBytes > inputLength - start) return Mp3Result::NoOutput;  // the frame is not complete

  *consumed = static_cast<uint32_t>(start + header.frameBytes);
  if (mpg123_feed(decoder->handle, input + start, header.frameBytes) != MPG123_OK) return Mp3Result::Failed;
  for (;;) {
    off_t frameNumber = 0;
    unsigned char* audio = nullptr;
    size_t bytes = 0;
    const int result = mpg123_decode_frame(decoder->handle, &frameNumber, &audio, &bytes);
    if (result == MPG123_NEW_FORMAT) {
      long rate = 0;
      int channels = 0;
      int encoding = 0;
      mpg123_getformat(decoder->handle, &rate, &channels, &encoding);
      if (encoding != MPG123_ENC_FLOAT_32) return Mp3Result::Failed;
      continue;
    }
    if (result == MPG123_NEED_MORE) return Mp3Result::NoOutput;  // e.g. an info frame without audio
    if (result != MPG123_OK) return Mp3Result::DecodeError;
    if (bytes == 0) return Mp3Result::NoOutput;
    const float* samples = reinterpret_cast<const float*>(audio);
    decoder->pending.assign(samples, samples + bytes / sizeof(float));
    decoder->pendingRead = 0;
    *produced = TakePending(decoder, output, capacity);
    return *produced > 0 ? Mp3Result::Ok : Mp3Result::NoOutput;
  }
}

void DestroyMp3Decoder(Mp3Decoder** place) {
  Mp3Decoder* decoder = *place;
  *place = nullptr;
  if (decoder == nullptr) return;
  mpg123_delete(decoder->handle);
  delete decoder;
}

}  // namespace mp3
