/*
 * Turns coded frames and MP3 frames into FLV tags. The header flags and metadata are written
 * first, then a merge of the two streams picks the earlier timestamp at each step. Each stream's
 * times come from its own index, so rounding errors don't add up.
 */
#include "flv_assembly.h"

#include <cmath>

namespace demogen {
namespace {

flvwriter::Bytes VideoTagData(const FlvContent& content, const CodedFrame& frame) {
  switch (content.codec) {
    case flvwriter::kVp6: return flvwriter::Vp6Data(frame.key, frame.picture);
    case flvwriter::kVp6Alpha: return flvwriter::Vp6AlphaData(frame.key, frame.picture, frame.alpha);
    default:
      return flvwriter::VideoData(frame.key ? flvwriter::kKeyFrame : flvwriter::kInterFrame, content.codec,
                                  frame.picture);
  }
}

}  // namespace

flvwriter::Bytes AssembleFlv(const FlvContent& content) {
  const bool hasAudio = content.audio != nullptr && !content.audio->frames.empty();
  // In the FLV header, flag 1 announces video and flag 4 audio; an empty MP3 stream counts as no
  // audio.
  flvwriter::FlvWriter writer(static_cast<std::uint8_t>((content.video.empty() ? 0 : 1) | (hasAudio ? 4 : 0)));

  // Video sets the duration whenever there is any; the MP3 sample count is used only for a file
  // with sound alone.
  const double seconds = content.video.empty() && hasAudio
                             ? static_cast<double>(content.audio->frames.size()) * content.audio->samplesPerFrame /
                                   content.audio->sampleRate
                             : static_cast<double>(content.video.size()) / content.frameRate;
  flvwriter::AmfArray meta;
  meta.Number("duration", seconds);
  if (!content.video.empty()) {
    meta.Number("width", content.width)
        .Number("height", content.height)
        .Number("framerate", content.frameRate)
        .Number("videocodecid", content.codec);
  }
  if (hasAudio) {
    meta.Number("audiocodecid", flvwriter::kMp3)
        .Number("audiosamplerate", content.audio->sampleRate)
        .Boolean("stereo", content.audio->channels == 2);
  }
  writer.Script(0, flvwriter::OnMetaData(meta));

  // At 30 fps, frames 1, 2 and 3 get 33, 66 and 100 ms.
  const auto videoTime = [&](std::size_t k) {
    return static_cast<std::uint32_t>(std::floor(static_cast<double>(k) * 1000.0 / content.frameRate));
  };
  // The product is 64-bit because, at 1152 samples per frame, 32 bits would overflow from frame
  // 3729 on. Must not be called without audio, as it reads through the pointer.
  const auto audioTime = [&](std::size_t j) {
    return static_cast<std::uint32_t>(std::uint64_t{j} * content.audio->samplesPerFrame * 1000 /
                                      content.audio->sampleRate);
  };
  const std::size_t audioFrames = hasAudio ? content.audio->frames.size() : 0;
  std::size_t k = 0, j = 0;
  while (k < content.video.size() || j < audioFrames) {
    // The order of the tests matters: each index is checked before its time is computed. On equal
    // times video goes first.
    const bool videoNext = j >= audioFrames || (k < content.video.size() && videoTime(k) <= audioTime(j));
    if (videoNext) {
      writer.Video(videoTime(k), VideoTagData(content, content.video[k]));
      ++k;
    } else {
      // The two values differ in the lowest bit, which marks stereo in an FLV audio tag.
      writer.Audio(audioTime(j), flvwriter::AudioData(flvwriter::kMp3, content.audio->frames[j],
                                                      content.audio->channels == 2 ? 0x0F : 0x0E));
      ++j;
    }
  }
  return writer.bytes();
}

}  // namespace demogen
