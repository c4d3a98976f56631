#pragma once
// 32-bit float WAV files through libsndfile, written from per-channel (planar) buffers as the host
// receives them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace flvhost {

class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Creates the file; false with libsndfile's reason in *error on failure.
  bool Open(const std::string& path, int channels, int sampleRate, std::string* error);
  // Appends `frames` sample frames taken from channels[0..channels-1].
  bool WritePlanar(const float* const* channels, std::size_t frames, std::string* error);
  // Finishes the header; called by the destructor when still open.
  bool Close(std::string* error);

  std::int64_t FramesWritten() const { return framesWritten_; }

 private:
  void* file_ = nullptr;  // SNDFILE*
  int channels_ = 0;
  std::int64_t framesWritten_ = 0;
  std::vector<float> interleaved_;
};

struct WavData {
  int channels = 0;
  int sampleRate = 0;
  bool isFloat = false;        // the file's samples are 32-bit float
  std::vector<float> samples;  // interleaved
  std::int64_t Frames() const { return channels == 0 ? 0 : static_cast<std::int64_t>(samples.size()) / channels; }
};

std::optional<WavData> ReadWav(const std::string& path, std::string* error);

}  // namespace flvhost
