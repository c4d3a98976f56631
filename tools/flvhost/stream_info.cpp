#include "stream_info.h"

#include <cstdio>

#include "time_text.h"

namespace flvhost {

nlohmann::json StreamInfoJson(const std::string& path, const StreamInfo& info) {
  nlohmann::json j;
  j["filename"] = path;
  j["has_video"] = info.hasVideo;
  if (info.hasVideo) {
    j["codec_name"] = info.CodecName();
    j["alpha"] = info.alpha;
    j["width"] = info.width;
    j["height"] = info.height;
    j["r_frame_rate"] = std::to_string(info.rateScale) + "/" + std::to_string(info.rateSampleSize);
    j["frame_rate"] = info.FrameRate();
    j["nb_frames"] = info.FrameCount();
    j["duration"] = info.VideoSeconds();
  }
  j["has_audio"] = info.hasAudio;
  if (info.hasAudio) {
    j["audio_codec_name"] = "mp3";
    j["sample_fmt"] = "flt";
    j["sample_rate"] = static_cast<double>(info.sampleRate);
    j["channels"] = info.channels;
    j["nb_samples"] = info.audioFrames;
    j["audio_duration"] = info.AudioSeconds();
    if (!info.hasVideo) j["duration"] = info.AudioSeconds();
  }
  return j;
}

std::string StreamInfoText(const std::string& path, const StreamInfo& info) {
  char line[256];
  std::string text = path + "\n";
  if (info.hasVideo) {
    std::snprintf(line, sizeof line, "  video: %s, %ux%u, %.6g fps (%u/%u), %lld frame%s, %s\n",
                  info.alpha ? "VP6 with alpha" : "VP6", info.width, info.height, info.FrameRate(), info.rateScale,
                  info.rateSampleSize, static_cast<long long>(info.FrameCount()), info.FrameCount() == 1 ? "" : "s",
                  FormatTime(info.VideoSeconds()).c_str());
    text += line;
  } else {
    text += "  video: none\n";
  }
  if (info.hasAudio) {
    std::snprintf(line, sizeof line, "  audio: MP3 as 32-bit float, %u channel%s, %.6g Hz, %lld sample frames, %s\n",
                  info.channels, info.channels == 1 ? "" : "s", static_cast<double>(info.sampleRate),
                  static_cast<long long>(info.audioFrames), FormatTime(info.AudioSeconds()).c_str());
    text += line;
  } else {
    text += "  audio: none\n";
  }
  return text;
}

}  // namespace flvhost
