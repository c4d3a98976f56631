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

// A frame buffer the host created for one video request: B, G, R, A bytes, rows bottom-up.
struct HostFrame {
  const std::uint8_t* pixels = nullptr;
  std::size_t rowBytes = 0;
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
  // ReadVideoFrame at a time in host ticks; the frame stays valid until the next request.
  int ReadVideoFrame(std::int64_t ticks, HostFrame* frame);
  // ReadAudio into one buffer per channel (channels as reported by GetFileInfo).
  int ReadAudio(std::int64_t position, std::uint32_t frames, float* const* channels);

  std::int64_t TicksPerSecond() const;
  // The host time of frame `index` at the reported rate: index × sample size / scale seconds.
  std::int64_t FrameTicks(std::int64_t index, const StreamInfo& info) const;
  std::int64_t SecondsToTicks(double seconds) const;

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
  // OpenFile; nullptr with the plug-in's answer in *result on failure.
  std::unique_ptr<ClipSession> Open(const std::string& path, int* result);

 private:
  struct State;
  explicit PluginHost(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The plug-in built with this flvhost (used when --plugin is not given).
std::string DefaultPluginPath();

}  // namespace flvhost
