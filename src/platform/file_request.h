#pragma once
// What every OS version of Vex::File shares: which open requests are honoured, and the loop
// that keeps reading until a request is filled or the file ends. Internal to the platform layer.
#include <cstdint>

#include "platform/file.h"

namespace Vex::detail {

// True for a request that only reads an existing file with flags this layer knows.
inline bool IsReadOnlyOpenRequest(const char16_t* path, std::uint32_t accessFlags, std::uint32_t shareFlags,
                                  std::uint32_t disposition) {
  constexpr std::uint32_t kKnownAccess = kFileAccessRead | kFileAccessReadGrowing;
  constexpr std::uint32_t kKnownShare = kFileShareRead | kFileShareWrite;
  if (path == nullptr || path[0] == 0) return false;
  if ((accessFlags & kFileAccessRead) == 0 || (accessFlags & ~kKnownAccess) != 0) return false;
  if ((shareFlags & ~kKnownShare) != 0) return false;
  return disposition == kFileOpenExisting;
}

// Reads up to byteCount bytes through readChunk(at, count, got), which reads once, sets got
// (0 at the end of the file) and answers false on an error. *bytesRead receives the bytes that
// arrived, also after an error.
template <typename ReadChunk>
std::int32_t ReadFully(bool open, void* buffer, std::uint32_t byteCount, std::uint32_t* bytesRead,
                       ReadChunk readChunk) {
  std::uint32_t done = 0;
  if (bytesRead != nullptr) *bytesRead = 0;
  if (!open || (buffer == nullptr && byteCount != 0)) return kFileFailed;
  auto* out = static_cast<unsigned char*>(buffer);
  while (done < byteCount) {
    std::uint32_t got = 0;
    if (!readChunk(out + done, byteCount - done, got)) {
      if (bytesRead != nullptr) *bytesRead = done;
      return kFileFailed;
    }
    if (got == 0) break;  // end of file
    done += got;
  }
  if (bytesRead != nullptr) *bytesRead = done;
  return kFileOk;
}

}  // namespace Vex::detail
