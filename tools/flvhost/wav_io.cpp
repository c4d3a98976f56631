/*
 * Writes and reads WAV files through libsndfile. A WavWriter owns one open handle at a time: Open
 * starts a file, WritePlanar interleaves and appends blocks, and Close or the destructor ends it.
 * ReadWav loads a whole file into one interleaved buffer.
 */
#include "wav_io.h"

#include <sndfile.h>

namespace flvhost {

WavWriter::~WavWriter() { Close(nullptr); }

bool WavWriter::Open(const std::string& path, int channels, int sampleRate, std::string* error) {
  // Reusing the writer finishes the earlier file first; a failure of that close is not reported
  // here.
  Close(nullptr);
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) {
    // With no handle to ask, sf_strerror(nullptr) gives the reason for the failed open.
    if (error != nullptr) *error = sf_strerror(nullptr);
    return false;
  }
  file_ = file;
  channels_ = channels;
  framesWritten_ = 0;
  return true;
}

bool WavWriter::WritePlanar(const float* const* channels, std::size_t frames, std::string* error) {
  if (file_ == nullptr) {
    if (error != nullptr) *error = "no file is open";
    return false;
  }
  // The buffer is a member, so blocks of similar size reuse its memory.
  interleaved_.resize(frames * static_cast<std::size_t>(channels_));
  for (std::size_t i = 0; i < frames; ++i)
    for (int ch = 0; ch < channels_; ++ch)
      interleaved_[i * static_cast<std::size_t>(channels_) + static_cast<std::size_t>(ch)] = channels[ch][i];
  auto* file = static_cast<SNDFILE*>(file_);
  const sf_count_t written = sf_writef_float(file, interleaved_.data(), static_cast<sf_count_t>(frames));
  // sf_writef_float counts frames, not single samples, and a short write still adds what was
  // written.
  framesWritten_ += written;
  if (written != static_cast<sf_count_t>(frames)) {
    if (error != nullptr) *error = sf_strerror(file);
    return false;
  }
  return true;
}

bool WavWriter::Close(std::string* error) {
  if (file_ == nullptr) return true;
  const int rc = sf_close(static_cast<SNDFILE*>(file_));
  // The handle is gone even when closing failed, so it is cleared before the check and the
  // destructor cannot close it again.
  file_ = nullptr;
  if (rc != 0) {
    if (error != nullptr) *error = sf_error_number(rc);
    return false;
  }
  return true;
}

std::optional<WavData> ReadWav(const std::string& path, std::string* error) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    if (error != nullptr) *error = sf_strerror(nullptr);
    return std::nullopt;
  }
  WavData data;
  data.channels = info.channels;
  data.sampleRate = info.samplerate;
  // Records how the file stores its samples; sf_readf_float delivers floats in either case.
  data.isFloat = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT;
  data.samples.resize(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
  const sf_count_t got = sf_readf_float(file, data.samples.data(), info.frames);
  // Shrinks to what was really read when the header promised more frames.
  data.samples.resize(static_cast<std::size_t>(got) * static_cast<std::size_t>(info.channels));
  sf_close(file);
  return data;
}

}  // namespace flvhost
