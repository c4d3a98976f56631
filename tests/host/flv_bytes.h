#pragma once
// Small FLV files for tests of the entry and the header reader: a header and a chain of tags
// with chosen types, timestamps and data.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace flvtest {

class FlvBytes {
 public:
  // "FLV", version 1, flags, data offset 9, and the first back pointer 0.
  FlvBytes() {
    bytes_ = {'F', 'L', 'V', 1, 5, 0, 0, 0, 9};
    PutBe32(0);
  }

  // One tag: header, data, and the back pointer behind it.
  FlvBytes& Tag(std::uint8_t type, std::uint32_t timestamp, const std::vector<std::uint8_t>& data) {
    bytes_.push_back(type);
    PutBe24(static_cast<std::uint32_t>(data.size()));
    PutBe24(timestamp & 0xFFFFFF);
    bytes_.push_back(static_cast<std::uint8_t>(timestamp >> 24));
    PutBe24(0);
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    PutBe32(11 + static_cast<std::uint32_t>(data.size()));
    return *this;
  }
  FlvBytes& Video(std::uint32_t timestamp, std::size_t size = 16) {
    std::vector<std::uint8_t> data(size, 0);
    data[0] = 0x14;  // key frame, codec 4
    return Tag(9, timestamp, data);
  }
  FlvBytes& Audio(std::uint32_t timestamp, std::size_t size = 8) {
    std::vector<std::uint8_t> data(size, 0);
    data[0] = 0x2F;  // MP3
    return Tag(8, timestamp, data);
  }
  // Overwrites the last back pointer.
  FlvBytes& LastBackPointer(std::uint32_t value) {
    const std::size_t at = bytes_.size() - 4;
    for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    return *this;
  }

  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

  void Write(const std::filesystem::path& path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
  }

 private:
  void PutBe24(std::uint32_t v) {
    for (int shift = 16; shift >= 0; shift -= 8) bytes_.push_back(static_cast<std::uint8_t>(v >> shift));
  }
  void PutBe32(std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes_.push_back(static_cast<std::uint8_t>(v >> shift));
  }
  std::vector<std::uint8_t> bytes_;
};

// Paths in tests are UTF-8 strings; the file system gets them as paths.
inline std::filesystem::path PathFromUtf8(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
inline std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir() {
    static int counter = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("flvimport-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    // Read-only files (tests make some) would stay behind on some systems.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / PathFromUtf8(name); }
  // The UTF-8 path of a file in the folder.
  std::string File(const std::string& name) const { return Utf8(*this / name); }

 private:
  std::filesystem::path path_;
};

}  // namespace flvtest
