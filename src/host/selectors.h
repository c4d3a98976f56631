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
  // Requests the importer does not handle whose record starts with an instance slot: 3 with an
  // instance, 5 without. The record is param1 for these ...
  SlotInParam1Request46 = 46,
  SlotInParam1Request56 = 56,
  SlotInParam1Request59 = 59,
  SlotInParam1Request60 = 60,
  // ... and param2 for these.
  SlotInParam2Request58 = 58,
  SlotInParam2Request61 = 61,
  SlotInParam2Request62 = 62,
  SlotInParam2Request63 = 63,
  SlotInParam2Request64 = 64,
  // Not a host request: a diagnostic of this importer for its own tools. Answers Success when the
  // background checkpoint worker has nothing to do, BackgroundWorking while it works.
  BackgroundIdle = 1001,
};

}  // namespace host
