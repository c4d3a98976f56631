#pragma once
// What libmpg123 itself makes of MP3 bytes, fed at once: the reference for the importer's audio.
#include <cstdint>
#include <vector>

namespace flvtest {
std::vector<float> DirectMp3Decode(const std::vector<std::uint8_t>& bytes);
}
