/*
 * Derives names, rates and reports from the raw numbers in StreamInfo. StreamInfoJson and
 * StreamInfoText both read the same accessors, so the two forms agree on codec, rate and duration.
 * Unknown ids fall back to VP6 and MP3 instead of failing.
 */
#include "stream_info.h"

#include <cmath>
#include <cstdio>
#include <numeric>

#include "codec/registry.h"
#include "time_text.h"

namespace flvhost {

const char* StreamInfo::CodecTitle() const {
  // The alpha flag outranks the stored id, as it does in CodecName, and an id of 0 is named as
  // codec 4.
  if (alpha) return codec::VideoCodecName(5);
  return codec::VideoCodecName(videoCodecId == 0 ? 4 : videoCodecId);
}

const char* StreamInfo::AudioTitle() const {
  return codec::AudioCodecName(soundFormat < 0 ? 2 : static_cast<std::uint8_t>(soundFormat));
}

const char* StreamInfo::AudioCodecName() const {
  // Indexed directly by the 4-bit FLV sound format, so the order and the 16 entries must stay; -1
  // or a value past 15 gives mp3.
  static constexpr const char* kShortNames[16] = {
      "pcm",        "adpcm",      "mp3", "pcm_le", "nellymoser_16k", "nellymoser_8k", "nellymoser", "g711_alaw",
      "g711_mulaw", "reserved_9", "aac", "speex",  "reserved_12",    "reserved_13",   "mp3_8k",     "device_specific"};
  return soundFormat >= 0 && soundFormat < 16 ? kShortNames[soundFormat] : "mp3";
}

std::string StreamInfo::RateText() const {
  // The gcd is 0 only when both numbers are 0, which would otherwise divide by zero. For 30000 and
  // 1001 it is 1, so the text is 30000/1001.
  const std::uint32_t divisor = std::gcd(rateScale, rateSampleSize);
  if (divisor == 0) return "0/0";
  return std::to_string(rateScale / divisor) + "/" + std::to_string(rateSampleSize / divisor);
}

std::int64_t StreamInfo::SampleRateHz() const { return std::llround(static_cast<double>(sampleRate)); }

std::string Counted(std::int64_t count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

nlohmann::json StreamInfoJson(const std::string& path, const StreamInfo& info) {
  nlohmann::json j;
  j["filename"] = path;
  j["has_video"] = info.hasVideo;
  if (info.hasVideo) {
    j["codec_name"] = info.CodecName();
    j["alpha"] = info.alpha;
    j["width"] = info.width;
    j["height"] = info.height;
    j["r_frame_rate"] = info.RateText();
    j["frame_rate"] = info.FrameRate();
    j["nb_frames"] = info.FrameCount();
    j["duration"] = info.VideoSeconds();
  }
  j["has_audio"] = info.hasAudio;
  if (info.hasAudio) {
    j["audio_codec_name"] = info.AudioCodecName();
    // Fixed, because the decoded samples are described as 32-bit float whatever the source format.
    j["sample_fmt"] = "flt";
    j["sample_rate"] = info.SampleRateHz();
    j["channels"] = info.channels;
    j["nb_samples"] = info.audioFrames;
    j["audio_duration"] = info.AudioSeconds();
    // The plain duration key belongs to the video when there is one; an audio-only file fills it
    // from the audio.
    if (!info.hasVideo) j["duration"] = info.AudioSeconds();
  }
  return j;
}

std::string StreamInfoText(const std::string& path, const StreamInfo& info) {
  char line[256];
  // The path is appended outside the fixed buffer, so its length cannot cut off the details that
  // snprintf writes into line.
  std::string text = path + "\n";
  if (info.hasVideo) {
    // The temporary strings behind c_str() live until the end of this whole statement, long enough
    // for snprintf.
    std::snprintf(line, sizeof line, "  video: %s, %ux%u, %.6g fps (%s), %s, %s\n", info.CodecTitle(), info.width,
                  info.height, info.FrameRate(), info.RateText().c_str(), Counted(info.FrameCount(), "frame").c_str(),
                  FormatTime(info.VideoSeconds()).c_str());
    text += line;
  } else {
    text += "  video: none\n";
  }
  if (info.hasAudio) {
    std::snprintf(line, sizeof line, "  audio: %s as 32-bit float, %s, %lld Hz, %s, %s\n", info.AudioTitle(),
                  Counted(info.channels, "channel").c_str(), static_cast<long long>(info.SampleRateHz()),
                  Counted(info.audioFrames, "sample frame").c_str(), FormatTime(info.AudioSeconds()).c_str());
    text += line;
  } else if (info.soundFormat >= 0) {
    // A sound format was seen in the file although no audio is offered, so the report names it
    // instead of claiming silence.
    text += std::string("  audio: none (") + info.AudioTitle() + ", sound format " + std::to_string(info.soundFormat) +
            ", is not decoded)\n";
  } else {
    text += "  audio: none\n";
  }
  return text;
}

}  // namespace flvhost
