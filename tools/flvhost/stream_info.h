#pragma once
// The stream description the plug-in reports for a file, and its text and JSON forms.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace flvhost {

struct StreamInfo {
  bool hasVideo = false;
  bool hasAudio = false;
  bool alpha = false;             // VP6 with an alpha channel
  std::uint8_t videoCodecId = 0;  // FLV codec id of the video (read from the file); 0 unknown
  int soundFormat = -1;           // FLV sound format of the first audio tag (read from the file); -1 none
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t rateScale = 0;  // frames per second = rateScale / rateSampleSize
  std::uint32_t rateSampleSize = 0;
  std::uint32_t videoDuration = 0;  // frame count × rateSampleSize
  std::uint32_t channels = 0;
  float sampleRate = 0;
  std::int64_t audioFrames = 0;  // audio duration in sample frames

  std::int64_t FrameCount() const { return rateSampleSize == 0 ? 0 : videoDuration / rateSampleSize; }
  double FrameRate() const { return rateSampleSize == 0 ? 0.0 : static_cast<double>(rateScale) / rateSampleSize; }
  double FrameSeconds() const { return rateScale == 0 ? 0.0 : static_cast<double>(rateSampleSize) / rateScale; }
  double VideoSeconds() const { return rateScale == 0 ? 0.0 : static_cast<double>(videoDuration) / rateScale; }
  double AudioSeconds() const { return sampleRate > 0 ? static_cast<double>(audioFrames) / sampleRate : 0.0; }
  // "num/den" of the frame rate in lowest terms ("10/1" for 2000/200).
  std::string RateText() const;
  // The sample rate in whole hertz.
  std::int64_t SampleRateHz() const;
  // Short name for JSON: "h263", "vp6", "vp6_alpha", "h264"; VP6 when the id is unknown.
  const char* CodecName() const {
    if (alpha || videoCodecId == 5) return "vp6_alpha";
    switch (videoCodecId) {
      case 2: return "h263";
      case 7: return "h264";
      default: return "vp6";
    }
  }
  // The codec's name for people ("H.263", "VP6", "VP6 with alpha", ...).
  const char* CodecTitle() const;
  // The audio format's name for people ("MP3", "AAC", "Nellymoser", ...; MP3 when unknown) and its
  // short name for JSON ("mp3", "aac", "g711_alaw", ...).
  const char* AudioTitle() const;
  const char* AudioCodecName() const;
};

// One object with media-probe key names: width, height, nb_frames, duration, r_frame_rate ("num/den"), ...
nlohmann::json StreamInfoJson(const std::string& path, const StreamInfo& info);

// A few readable lines, the file name first.
std::string StreamInfoText(const std::string& path, const StreamInfo& info);

// "1 frame", "2 frames": the count and the noun, made plural unless the count is 1.
std::string Counted(std::int64_t count, const std::string& noun);

}  // namespace flvhost
