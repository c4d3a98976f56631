/*
 * Fills the host's records for questions that need no data from a file; the dispatcher calls these
 * functions and passes their results on. There is one file type and one pixel format, so index 0
 * is the only one answered and every other gives IndexOutOfRange.
 */
#include "host/describe.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/localizer.h"
#include "platform/strings.h"

namespace host {

namespace {

// Copies a localised text into a fixed field with its terminating zero, cut to fit.
template <std::size_t N>
void CopyLocalised(const char* key, char (&field)[N]) {
  const std::string text = Vex::MakeStdString(Localizer::Get().Localize(key));
  // N - 1 leaves room for the terminator: a 5-byte text in a 4-byte field keeps its first 3 bytes.
  const std::size_t length = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
}

}  // namespace

HostResult DescribePlugin(PluginCapsRecord* record) {
  if (record != nullptr) {
    record->caps16 = 1;
    record->caps48 = 0;
    record->caps52 = 1;
    record->caps68 = 0;
  }
  return HostResult::PluginDescribed;
}

HostResult DescribeFileType(std::int32_t index, FileTypeRecord* record) {
  if (index != 0) return HostResult::IndexOutOfRange;
  if (record == nullptr) return HostResult::Success;
  record->fileType = kFlvFileType;
  CopyLocalised(kFileTypeNameKey, record->name);
  CopyLocalised(kFileTypeShortNameKey, record->shortName);
  std::memcpy(record->extension, "flv", 3);  // no terminator
  record->flags = kFileTypeFlags;
  return HostResult::Success;
}

HostResult GetPixelFormat(std::int32_t index, PixelFormatRecord* record) {
  if (index != 0) return HostResult::IndexOutOfRange;
  // The dispatcher has already found a filled instance slot in this record, so it is not null
  // here.
  record->pixelFormat = kPixelFormatBgra;
  return HostResult::Success;
}

HostResult GetFrameSize(std::uint32_t width, std::uint32_t height, FrameSizeRecord* record) {
  record->width = width;
  record->height = height;
  return HostResult::Success;
}

}  // namespace host
