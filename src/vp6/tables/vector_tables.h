#pragma once
// Fixed tables of the motion-vector model.
#include <cstdint>

namespace vp6 {

struct VectorProbDefaults {
  std::uint8_t signProb;
  std::uint8_t isLongProb;
  std::uint8_t shortTree[7];
  std::uint8_t longBits[8];
};

// [component 0 horizontal, 1 vertical]: vector probabilities after a key frame.
inline constexpr VectorProbDefaults kVectorDefaults[2] = {
    {128, 162, {225, 146, 172, 147, 214, 39, 156}, {247, 210, 135, 68, 138, 220, 239, 246}},
    {128, 164, {204, 170, 119, 235, 140, 230, 228}, {244, 184, 201, 44, 173, 221, 239, 253}},
};

// [component][0 isLong, 1 sign, 2..8 shortTree, 9..16 longBits]: probability that the probability is sent.
inline constexpr std::uint8_t kVectorUpdateProbs[2][17] = {
    {237, 246, 253, 253, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 250, 250, 252},
    {231, 243, 245, 253, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 251, 251, 254},
};

}  // namespace vp6
