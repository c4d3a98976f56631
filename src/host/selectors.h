#pragma once
// The selector numbers of the requests the host sends to xImportEntry.
#include <cstdint>

namespace host {

enum class Selector : std::int32_t {
  DescribePlugin = 0,
  Shutdown = 1,
  CloseFile = 8,
  DisposeInstance = 9,
  DescribeFileType = 14,
  ReadAudio = 25,
  GetPixelFormat = 27,
  FixedAnswer28 = 28,
  FixedAnswer36 = 36,
  GetFileInfo = 37,
  OpenFile = 39,
  GetFrameSize = 45,
  ReadVideoFrame = 47,
};

}  // namespace host
