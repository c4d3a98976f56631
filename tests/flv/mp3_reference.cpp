/*
 * Decodes a complete MP3 byte string to float samples in one pass: the handle is limited to float
 * output before it is opened as a feed, then gets all the bytes and is drained frame by frame.
 */
#include "mp3_reference.h"

#include <mpg123.h>

namespace flvtest {

std::vector<float> DirectMp3Decode(const std::vector<std::uint8_t>& bytes) {
  mpg123_handle* handle = mpg123_new(nullptr, nullptr);
  mpg123_param(handle, MPG123_FLAGS, MPG123_FORCE_FLOAT | MPG123_QUIET, 0.0);
  mpg123_format_none(handle);
  const long* rates = nullptr;
  size_t count = 0;
  mpg123_rates(&rates, &count);
  for (size_t i = 0; i < count; ++i) mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
  mpg123_open_feed(handle);
  mpg123_feed(handle, bytes.data(), bytes.size());
  std::vector<float> out;
  for (;;) {
    off_t frame = 0;
    unsigned char* audio = nullptr;
    size_t size = 0;
    const int r = mpg123_decode_frame(handle, &frame, &audio, &size);
    // A format notice brings no samples with it; any other result than OK, such as a request for
    // more data, ends the loop.
    if (r == MPG123_NEW_FORMAT) continue;
    if (r != MPG123_OK) break;
    const float* f = reinterpret_cast<const float*>(audio);
    out.insert(out.end(), f, f + size / sizeof(float));
  }
  mpg123_delete(handle);
  return out;
}

}  // namespace flvtest
