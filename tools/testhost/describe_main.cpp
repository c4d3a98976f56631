// flvimport-describe: loads the plug-in through the test host and prints what it says about
// itself, its file type and, optionally, the FLV files named on the command line.
#include <cstdio>
#include <string>

#include "tools/testhost/test_host.h"

// Sends one TestHost its requests in order: load, plug-in description, file type 0, then open,
// query, close and dispose for the files, and shutdown last. Result codes are printed as they come
// back. The exit status is 1 when the library does not load or a file does not open, else 0.
int main(int argc, char** argv) {
  std::string plugin = testhost::BuiltPluginPath();
  int first = 1;
  // The path must follow the option, hence more than two arguments; files then start at argv[3]. A
  // lone --plugin is taken as a file name.
  if (argc > 2 && std::string(argv[1]) == "--plugin") {
    plugin = argv[2];
    first = 3;
  }
  testhost::TestHost host;
  if (!host.Load(plugin)) {
    std::fprintf(stderr, "cannot load %s: %s\n", plugin.c_str(), host.LoadError().c_str());
    return 1;
  }
  testhost::PluginCaps caps;
  const int described = host.DescribePlugin(&caps);
  std::printf("plug-in: %s\n  DescribePlugin -> %d\n", plugin.c_str(), described);
  testhost::FileType type;
  const int typed = host.DescribeFileType(0, &type);
  std::printf("file type 0 -> %d: code 0x%08X, flags 0x%04X, name \"%s\", short name \"%s\", extension \"%s\"\n", typed,
              type.fileType, type.flags, type.name.c_str(), type.shortName.c_str(), type.extension.c_str());
  int failures = 0;
  for (int i = first; i < argc; ++i) {
    testhost::Clip clip(host);
    const int opened = clip.Open(std::string(argv[i]));
    std::printf("%s: OpenFile -> %d\n", argv[i], opened);
    if (opened != 0) {
      // The clip's destructor disposes any instance that the failed open left behind.
      ++failures;
      continue;
    }
    testhost::FileInfo info;
    const int result = clip.GetFileInfo(&info);
    std::printf("  GetFileInfo -> %d", result);
    if (result == 0) {
      // The duration counts sample-size units: 3003 at sample size 1001 is 3 frames. A zero sample
      // size prints 0 instead of dividing.
      std::printf(": video %d %ux%u %u/%u fps, %u frames; audio %d, %u channels, %.0f Hz", info.hasVideo, info.width,
                  info.height, info.rateScale, info.rateSampleSize,
                  info.rateSampleSize != 0 ? info.videoDuration / info.rateSampleSize : 0u, info.hasAudio,
                  info.audioChannels, static_cast<double>(info.audioSampleRate));
    }
    std::printf("\n");
    clip.Close();
    clip.Dispose();
  }
  host.Shutdown();
  return failures == 0 ? 0 : 1;
}
