#pragma once
// The answers that need no open file: the plug-in and file-type descriptions, the pixel
// format, and the frame size record fill.
#include <cstdint>

#include "host/host_result.h"
#include "host/records.h"

namespace host {

inline constexpr const char* kFileTypeNameKey = "$$$/Lumivox/Importers/FlvClipReader/Name=FLV";
inline constexpr const char* kFileTypeShortNameKey = "$$$/Lumivox/Importers/FlvClipReader/ShortName=FLV";
inline constexpr std::uint32_t kFileTypeFlags = 0xE008;

HostResult DescribePlugin(PluginCapsRecord* record);
HostResult DescribeFileType(std::int32_t index, FileTypeRecord* record);
HostResult GetPixelFormat(std::int32_t index, PixelFormatRecord* record);
HostResult GetFrameSize(std::uint32_t width, std::uint32_t height, FrameSizeRecord* record);

}  // namespace host
