// Fuzz target: the importer end to end through the plug-in's only export, loaded by the test
// host as the host application loads it. The input is written to a file, which is opened, asked
// for its stream information, read at several frame times (forward, backward, past the end) and
// for some audio, then closed and disposed.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/testhost/test_host.h"

namespace {

testhost::TestHost* g_host = nullptr;
std::string g_path;

// Host ticks of frame `index` at the reported rate (0 when the rate is unknown).
std::int64_t FrameTicks(const testhost::FileInfo& info, std::int64_t index, std::int64_t ticksPerSecond) {
  if (info.rateScale == 0) return 0;
  const std::int64_t scale = info.rateScale;
  const std::int64_t units = index * static_cast<std::int64_t>(info.rateSampleSize);
  return units * (ticksPerSecond / scale) + units * (ticksPerSecond % scale) / scale;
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
