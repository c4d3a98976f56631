#pragma once
// The importer's file object: one open file, read-only, with the host foundation
// library's operations. Paths arrive as UTF-16; the OS layer converts them as it needs.
#include <cstdint>

namespace Vex {

// Access flags of File::Create. Every request the importer can make opens an existing
// file for reading only; there is no flag that writes, creates or truncates.
enum FileAccessFlags : std::uint32_t {
  kFileAccessRead = 1,         // read the file
  kFileAccessReadGrowing = 2,  // the file may still grow while it is read (a recording in progress)
};

// Share-mode flags: what other programs may do with the file while it is open.
enum FileShareFlags : std::uint32_t {
  kFileShareRead = 1,   // others may read
  kFileShareWrite = 2,  // others may keep writing
};

// Creation disposition: only opening a file that exists is offered.
enum FileDisposition : std::uint32_t {
  kFileOpenExisting = 8,
};

// Attribute flags.
enum FileAttributeFlags : std::uint32_t {
  kFileAttributeSequential = 1,  // mostly sequential reads; a hint only
};

// Move methods of SetFilePointer.
enum FileMoveMethod : std::int32_t {
  kFileFromStart = 0,
  kFileFromCurrent = 1,
  kFileFromEnd = 2,
};

inline constexpr std::int32_t kFileOk = 0;
inline constexpr std::int32_t kFileFailed = -1;

class File {
 public:
  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens the zero-terminated UTF-16 path. Answers kFileOk, or a negative value when the
  // file cannot be opened or the flags ask for anything but reading an existing file.
  std::int32_t Create(const char16_t* path, std::uint32_t accessFlags, std::uint32_t shareFlags,
                      std::uint32_t disposition, std::uint32_t attributeFlags, bool overlapped);
  // Reads up to byteCount bytes; *bytesRead receives how many arrived (short at the end).
  std::int32_t Read(void* buffer, std::uint32_t byteCount, std::uint32_t* bytesRead);
  std::int32_t SetFilePointer(std::int64_t offset, std::int32_t moveMethod);
  std::int32_t GetFilePointer(std::int64_t* position);
  std::uint64_t SizeOnDisk();
  // A time that changes whenever the file's contents are modified; only equality matters.
  std::int32_t GetLastModificationTime(std::uint64_t* time);
  void Close();

  bool IsOpen() const { return handle_ != kNoHandle; }

 private:
  static constexpr std::intptr_t kNoHandle = -1;
  std::intptr_t handle_ = kNoHandle;  // a descriptor or an OS handle, by platform
};

}  // namespace Vex
