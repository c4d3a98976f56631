// The plain elementary-stream file: VP6 payloads one after another, each
// preceded by its length as a 32-bit little-endian number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vp6writer {

using Payload = std::vector<uint8_t>;

std::vector<uint8_t> PackElementaryStream(const std::vector<Payload>& payloads);
bool WriteElementaryStream(const std::string& path, const std::vector<Payload>& payloads);
// Splits a stream file's bytes; false when a length runs past the end.
bool UnpackElementaryStream(const std::vector<uint8_t>& bytes, std::vector<Payload>& payloads);

}  // namespace vp6writer
