// Fuzz target: the importer end to end through the plug-in's only export, loaded by the test
// host as the host application loads it. The input is written to a file, which is opened, asked
// for its stream information, read at several frame times (forward, backward, past the end) and
// for some audio, then closed and disposed.
//
// Files with a VP6 key frame or an H.264 sequence header larger than kMaxArea are passed over:
// decoding pictures of garbage at up to 4080 x 4080 (or 8192 x 4320) would make each such input
// take seconds.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "h264/avc_config.h"
#include "h264/sequence_parameters.h"
#include "tools/testhost/test_host.h"
#include "vp6/bool_decoder.h"

namespace {

constexpr std::uint64_t kMaxArea = 640 * 480;

testhost::TestHost* g_host = nullptr;
std::string g_path;

// Host ticks of frame `index` at the reported rate (0 when the rate is unknown).
std::int64_t FrameTicks(const testhost::FileInfo& info, std::int64_t index, std::int64_t ticksPerSecond) {
  if (info.rateScale == 0) return 0;
  const std::int64_t scale = info.rateScale;
  const std::int64_t units = index * static_cast<std::int64_t>(info.rateSampleSize);
  return units * (ticksPerSecond / scale) + units * (ticksPerSecond % scale) / scale;
}

std::uint32_t Be(const std::uint8_t* bytes, int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

// The picture area a VP6 key frame payload announces (0 for an inter frame or a short payload):
// the header's macroblock rows and columns, the first two boolean-coded fields.
std::uint64_t KeyFrameArea(const std::uint8_t* payload, std::size_t length) {
  if (length < 2 || (payload[0] & 0x80) != 0) return 0;
  const bool separated = payload[0] & 1;
  const int profile = (payload[1] >> 1) & 3;
  const std::size_t start = separated || profile == 0 ? 4 : 2;
  if (start >= length) return 0;
  vp6::BoolDecoder decoder;
  vp6::InitBoolDecoder(decoder, payload + start, payload + length);
  const std::uint64_t rows = vp6::DecodeLiteral(decoder, 8);
  const std::uint64_t columns = vp6::DecodeLiteral(decoder, 8);
  return rows * 16 * columns * 16;
}

// The largest picture area the sequence parameter sets of an H.264 sequence header announce.
std::uint64_t SequenceHeaderArea(const std::uint8_t* body, std::size_t length) {
  if (length < 5 || (body[0] & 0x0F) != 7 || body[1] != 0) return 0;
  h264::AvcConfig config;
  if (h264::ParseAvcConfig(body + 5, length - 5, &config) != nullptr) return 0;
  std::uint64_t largest = 0;
  for (const auto& unit : config.sequenceSets) {
    h264::SequenceParameters sps;
    if (h264::ParseSequenceParameters(unit.data(), unit.size(), &sps) == nullptr) {
      largest = std::max<std::uint64_t>(largest, std::uint64_t{sps.codedWidth} * sps.codedHeight);
    }
  }
  return largest;
}

// True when some video tag could carry a key frame larger than kMaxArea, wherever its VP6
// payload starts (after the codec and adjustment bytes, after the alpha offset, or at the alpha).
bool HasLargeKeyFrame(const std::uint8_t* data, std::size_t size) {
  if (size < 9) return false;
  std::uint64_t at = Be(data + 5, 4);
  while (at + 4 + 11 <= size) {
    const std::uint8_t* tag = data + at + 4;
    const std::uint32_t dataSize = Be(tag + 1, 3);
    const std::uint8_t* body = tag + 11;
    const std::size_t length = std::min<std::uint64_t>(dataSize, size - (at + 4 + 11));
    if (tag[0] == 9 && SequenceHeaderArea(body, length) > kMaxArea) return true;
    if (tag[0] == 9 && length > 2) {
      if (KeyFrameArea(body + 2, length - 2) > kMaxArea) return true;
      if (length > 5) {
        if (KeyFrameArea(body + 5, length - 5) > kMaxArea) return true;
        const std::uint64_t alpha = 5 + std::uint64_t{Be(body + 2, 3)};
        if (alpha < length && KeyFrameArea(body + alpha, length - alpha) > kMaxArea) return true;
      }
    }
    at += 4 + 11 + std::uint64_t{dataSize};
  }
  return false;
}

bool WriteInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(g_path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_host = new testhost::TestHost();
  if (!g_host->Load(testhost::BuiltPluginPath())) {
    std::fprintf(stderr, "cannot load the plug-in: %s\n", g_host->LoadError().c_str());
    std::abort();
  }
  const char* folder = std::getenv("TMPDIR");
  g_path = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/flvimport-fuzz-" +
           std::to_string(static_cast<long>(getpid())) + ".flv";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (HasLargeKeyFrame(data, size)) return 0;
  if (!WriteInput(data, size)) std::abort();
  testhost::TestHost& host = *g_host;
  {
    testhost::Clip clip(host);
    if (clip.Open(g_path) == 0) {
      testhost::FileInfo info;
      if (clip.GetFileInfo(&info) == 0) {
        std::uint32_t width = 0, height = 0;
        clip.GetFrameSize(&width, &height);
        std::uint32_t format = 0;
        clip.GetPixelFormat(0, &format);
        if (info.hasVideo) {
          // Frame count in frames; the rate fields give sample-size units.
          const std::int64_t frames =
              info.rateSampleSize == 0 ? 0 : static_cast<std::int64_t>(info.videoDuration) / info.rateSampleSize;
          const std::int64_t tps = host.TickRate();
          const std::int64_t indexes[] = {0, 1, frames / 2, frames > 0 ? frames - 1 : 0, 2, frames + 5};
          for (std::int64_t index : indexes) {
            testhost::Picture picture;
            clip.ReadVideoFrame(FrameTicks(info, index, tps), &picture);
          }
          testhost::Picture picture;
          clip.ReadVideoFrame(-1, &picture);
        }
        if (info.hasAudio) {
          const std::uint32_t channels = info.audioChannels == 0 || info.audioChannels > 8 ? 2 : info.audioChannels;
          const std::int64_t positions[] = {0, 1152, static_cast<std::int64_t>(info.audioDuration / 2),
                                            static_cast<std::int64_t>(info.audioDuration), 100};
          for (std::int64_t position : positions) {
            std::vector<std::vector<float>> samples;
            clip.ReadAudio(position, 2000, channels, &samples);
          }
        }
      }
      clip.Close();
    }
    if (clip.Instance() != nullptr) clip.Dispose();
  }
  std::remove(g_path.c_str());
  return 0;
}
