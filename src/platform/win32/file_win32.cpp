#include <windows.h>

#include "platform/file.h"
#include "platform/file_request.h"

// The layer's flags map onto CreateFileW's: reading an existing file, shared for reading, and
// with kFileShareWrite also for writing, so that a program still recording the file can go on.
// Paths are already UTF-16 and go to the wide API as they are.

namespace Vex {

namespace {
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide strings are UTF-16");

HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
}  // namespace

File::~File() { Close(); }

std::int32_t File::Create(const char16_t* path, std::uint32_t accessFlags, std::uint32_t shareFlags,
                          std::uint32_t disposition, std::uint32_t attributeFlags, bool /*overlapped*/) {
  Close();
  if (!detail::IsReadOnlyOpenRequest(path, accessFlags, shareFlags, disposition)) return kFileFailed;

  // Both access requests only read; kFileAccessReadGrowing needs no other right, as the size
  // is asked of the file each time. Reads are always synchronous.
  DWORD share = 0;
  if ((shareFlags & kFileShareRead) != 0) share |= FILE_SHARE_READ;
  if ((shareFlags & kFileShareWrite) != 0) share |= FILE_SHARE_WRITE;
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
  if ((attributeFlags & kFileAttributeSequential) != 0) attributes |= FILE_FLAG_SEQUENTIAL_SCAN;

  // A folder does not open: that would take FILE_FLAG_BACKUP_SEMANTICS.
  const HANDLE opened = ::CreateFileW(reinterpret_cast<const wchar_t*>(path), GENERIC_READ, share, nullptr,
                                      OPEN_EXISTING, attributes, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return kFileFailed;
  if (::GetFileType(opened) != FILE_TYPE_DISK) {  // a device or a pipe is no file to import
    ::CloseHandle(opened);
    return kFileFailed;
  }
  handle_ = reinterpret_cast<std::intptr_t>(opened);
  return kFileOk;
}

std::int32_t File::Read(void* buffer, std::uint32_t byteCount, std::uint32_t* bytesRead) {
  const HANDLE handle = AsHandle(handle_);
  return detail::ReadFully(IsOpen(), buffer, byteCount, bytesRead,
                           [handle](unsigned char* at, std::uint32_t count, std::uint32_t& got) {
                             DWORD n = 0;
                             const bool ok = ::ReadFile(handle, at, count, &n, nullptr) != 0;
                             got = n;
                             return ok;
                           });
}

std::int32_t File::SetFilePointer(std::int64_t offset, std::int32_t moveMethod) {
  if (!IsOpen()) return kFileFailed;
  DWORD method;
  switch (moveMethod) {
    case kFileFromStart: method = FILE_BEGIN; break;
    case kFileFromCurrent: method = FILE_CURRENT; break;
    case kFileFromEnd: method = FILE_END; break;
    default: return kFileFailed;
  }
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  // A position before the start of the file is refused and leaves the position unchanged.
  return ::SetFilePointerEx(AsHandle(handle_), distance, nullptr, method) ? kFileOk : kFileFailed;
}

std::int32_t File::GetFilePointer(std::int64_t* position) {
  if (!IsOpen() || position == nullptr) return kFileFailed;
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  LARGE_INTEGER where;
  if (!::SetFilePointerEx(AsHandle(handle_), zero, &where, FILE_CURRENT)) return kFileFailed;
  *position = where.QuadPart;
  return kFileOk;
}

std::uint64_t File::SizeOnDisk() {
  LARGE_INTEGER size;
  if (!IsOpen() || !::GetFileSizeEx(AsHandle(handle_), &size)) return 0;
  return static_cast<std::uint64_t>(size.QuadPart);
}

std::int32_t File::GetLastModificationTime(std::uint64_t* time) {
  FILETIME lastWrite;
  if (!IsOpen() || time == nullptr || !::GetFileTime(AsHandle(handle_), nullptr, nullptr, &lastWrite)) {
    return kFileFailed;
  }
  // 100-nanosecond intervals since 1601-01-01 (UTC).
  *time = (static_cast<std::uint64_t>(lastWrite.dwHighDateTime) << 32) | lastWrite.dwLowDateTime;
  return kFileOk;
}

void File::Close() {
  if (IsOpen()) ::CloseHandle(AsHandle(handle_));
  handle_ = kNoHandle;
}

}  // namespace Vex
