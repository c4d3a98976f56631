/*
 * Implements read-only file access on a POSIX descriptor kept in handle_. Create stores the
 * descriptor only after its checks have passed, and Close puts kNoHandle back. Reading and seeking
 * share the descriptor's own file offset, so a read continues where the last read or seek left
 * off.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/file.h"
#include "platform/file_request.h"
#include "platform/strings.h"

// POSIX has no mandatory share modes: other programs may always read and write the file,
// which is what the most permissive share flags ask for.

namespace Vex {

File::~File() { Close(); }

std::int32_t File::Create(const char16_t* path, std::uint32_t accessFlags, std::uint32_t shareFlags,
                          std::uint32_t disposition, std::uint32_t /*attributeFlags*/, bool /*overlapped*/) {
  // The previous file is closed first, so it is gone even when the new request is refused.
  Close();
  if (!detail::IsReadOnlyOpenRequest(path, accessFlags, shareFlags, disposition)) return kFileFailed;

  const std::string narrow = MakeStdString(path);
  int fd;
  // A signal can interrupt open before it finishes, so that case is retried. O_CLOEXEC keeps the
  // descriptor out of programs started by exec.
  do {
    fd = ::open(narrow.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return kFileFailed;
  struct stat info {};
  // Opening a directory read-only succeeds on POSIX, so folders have to be refused here. handle_
  // does not own the descriptor yet, hence the explicit close.
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return kFileFailed;
  }
  handle_ = fd;
  return kFileOk;
}

std::int32_t File::Read(void* buffer, std::uint32_t byteCount, std::uint32_t* bytesRead) {
  const int fd = static_cast<int>(handle_);
  // The callback delivers one successful read, which may be shorter than count; true with got at 0
  // means the end of the file.
  return detail::ReadFully(IsOpen(), buffer, byteCount, bytesRead,
                           [fd](unsigned char* at, std::uint32_t count, std::uint32_t& got) {
                             for (;;) {
                               const ssize_t n = ::read(fd, at, count);
                               if (n >= 0) {
                                 got = static_cast<std::uint32_t>(n);
                                 return true;
                               }
                               // EINTR means that nothing was transferred, so the same read can
                               // simply be repeated.
                               if (errno != EINTR) return false;
                             }
                           });
}

std::int32_t File::SetFilePointer(std::int64_t offset, std::int32_t moveMethod) {
  if (!IsOpen()) return kFileFailed;
  int whence;
  switch (moveMethod) {
    case kFileFromStart: whence = SEEK_SET; break;
    case kFileFromCurrent: whence = SEEK_CUR; break;
    case kFileFromEnd: whence = SEEK_END; break;
    default: return kFileFailed;
  }
  // lseek refuses a position before the start and keeps the old one, but accepts a position past
  // the end.
  return ::lseek(static_cast<int>(handle_), static_cast<off_t>(offset), whence) < 0 ? kFileFailed : kFileOk;
}

std::int32_t File::GetFilePointer(std::int64_t* position) {
  if (!IsOpen() || position == nullptr) return kFileFailed;
  // Moving by 0 from the current position reports the offset without changing it.
  const off_t where = ::lseek(static_cast<int>(handle_), 0, SEEK_CUR);
  if (where < 0) return kFileFailed;
  *position = where;
  return kFileOk;
}

// The size is asked anew on every call, so a file that is still growing shows its current size. An
// answer of 0 can mean an empty file, no open file or a failed query.
std::uint64_t File::SizeOnDisk() {
  struct stat info {};
  if (!IsOpen() || ::fstat(static_cast<int>(handle_), &info) != 0) return 0;
  return static_cast<std::uint64_t>(info.st_size);
}

// The time is in nanoseconds since the Unix epoch. The Windows implementation uses another unit
// and starting point, so values from the two must not be compared.
std::int32_t File::GetLastModificationTime(std::uint64_t* time) {
  struct stat info {};
  if (!IsOpen() || time == nullptr || ::fstat(static_cast<int>(handle_), &info) != 0) return kFileFailed;
  *time =
      static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000000000u + static_cast<std::uint64_t>(info.st_mtim.tv_nsec);
  return kFileOk;
}

void File::Close() {
  if (IsOpen()) ::close(static_cast<int>(handle_));
  handle_ = kNoHandle;
}

}  // namespace Vex
