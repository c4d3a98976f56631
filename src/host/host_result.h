#pragma once
// The results the importer gives the host. Inside the plug-in they are named; they become the
// host's integers only at the entry.
#include <cstdint>

namespace host {

enum class HostResult : std::int32_t {
  Success = 0,
  AudioPositionBeyondEnd = 1,   // ReadAudio: the position lies past the audio's end
  FileError = 2,                // cannot open, not FLV, or a read of the tag walk failed
  NotHandled = 3,               // selector not handled, declined request, swallowed exception
  OutOfMemory = 4,              // no memory for the file object or the audio bytes
  NoInstanceOrFrame = 5,        // instance slot empty; frame pixels unreachable; VP6 payload failed
  NoStreams = 6,                // neither video nor audio
  AudioDecodeFailed = 11,       // MP3 data ran out or failed to decode
  UnsupportedVideoCodec = 30,   // video that is neither VP6 nor VP6 with alpha
  InstanceCreationFailed = 99,  // no importer instance could be created
  FixedAnswer28 = 100,          // the fixed answer of selector 28
  FixedAnswer36 = 101,          // the fixed answer of selector 36
  IndexOutOfRange = 301,        // a file type or pixel format index past the last
  PluginDescribed = 400,        // the fixed answer of DescribePlugin
  BackgroundWorking = 401,      // BackgroundIdle: the background checkpoint worker has work
};

constexpr std::int32_t ToHost(HostResult result) { return static_cast<std::int32_t>(result); }

}  // namespace host
