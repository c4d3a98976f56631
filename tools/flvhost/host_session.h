#pragma once
// flvhost's view of the plug-in: a thin layer over the test host library, which loads the built plug-in
// and talks to it through xImportEntry with the host's own records and suites. Nothing here knows how the
// plug-in works inside; every answer is the plug-in's result code.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "stream_info.h"

namespace flvhost {

struct FileTypeDescription {
  std::uint32_t typeCode = 0;  // "FLV " read most significant byte first
  std::uint32_t flags = 0;
  std::string name;
  std::string shortName;
  std::string extension;
};

struct PluginDescription {
  int describeResult = 0;  // answer of DescribePlugin
  std::vector<FileTypeDescription> fileTypes;
};

// The picture of one video request, copied out of the host's frame buffer: B, G, R, A bytes, top row
// first, rows of 4 × width bytes.
struct HostFrame {
  std::vector<std::uint8_t> bgra;
  int width = 0;
  int height = 0;
};

class PluginHost;

// One file opened through the plug-in (one importer instance). Closed and disposed on destruction.
class ClipSession {
 public:
  ~ClipSession();
  ClipSession(const ClipSession&) = delete;
  ClipSession& operator=(const ClipSession&) = delete;

  // GetFileInfo; fills *info on success.
  int GetFileInfo(StreamInfo* info);
  // ReadVideoFrame at a time in host ticks. With frame null the picture is not copied out (benchmarks).
  int ReadVideoFrame(std::int64_t ticks, HostFrame* frame);
  // ReadAudio of `frames` sample frames into one buffer per channel (resized to frames).
  int ReadAudio(std::int64_t position, std::uint32_t frames, std::uint32_t channels,
                std::vector<std::vector<float>>* samples);

  std::int64_t TicksPerSecond() const;
  // The host time of frame `index` at the reported rate: index × sample size / scale seconds.
  std::int64_t FrameTicks(std::int64_t index, const StreamInfo& info) const;
  std::int64_t SecondsToTicks(double seconds) const;
  // The first host time that the plug-in reads as `ms` milliseconds (it truncates ticks to milliseconds).
  std::int64_t MillisecondsToTicks(std::uint32_t ms) const;

 private:
  friend class PluginHost;
  struct State;
  explicit ClipSession(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

class PluginHost {
 public:
  // Loads the plug-in library; nullptr with the loader's reason in *error on failure.
  static std::unique_ptr<PluginHost> Load(const std::string& pluginPath, std::string* error);
  ~PluginHost();
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  PluginDescription Describe();
  // Whether the plug-in's background checkpoint worker has nothing to do: 1 idle, 0 working, -1 when the
  // plug-in does not say (it does not know the diagnostic request).
  int BackgroundIdle();
  // OpenFile; nullptr with the plug-in's answer in *result on failure.
  std::unique_ptr<ClipSession> Open(const std::string& path, int* result);

 private:
  struct State;
  explicit PluginHost(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The plug-in used when --plugin is not given: the installed one beside this flvhost, or the one built with it.
std::string DefaultPluginPath();

}  // namespace flvhost
