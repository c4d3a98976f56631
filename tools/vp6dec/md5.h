#pragma once
// MD5 message digest, for per-frame checksums of decoded pictures.
#include <cstddef>
#include <cstdint>
#include <string>

namespace vp6dec {

class Md5 {
 public:
  Md5();
  void Update(const void* data, std::size_t length);
  // Finishes the digest and answers it as 32 lower-case hex digits.
  std::string HexDigest();

 private:
  void Block(const std::uint8_t* block);
  std::uint32_t state_[4];
  std::uint64_t length_ = 0;
  std::uint8_t buffer_[64];
  std::size_t buffered_ = 0;
};

}  // namespace vp6dec
