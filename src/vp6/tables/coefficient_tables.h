#pragma once
// Fixed tables of the coefficient models: update probabilities, key-frame
// defaults, DC context coefficients, band tables and the token alphabet.
#include <cstdint>

namespace vp6 {

// [plane type][node]: probability that a DC node probability is sent.
// clang-format off
inline constexpr std::uint8_t kDcUpdateProbs[2][11] = {
    {146, 255, 181, 207, 232, 243, 238, 251, 244, 250, 249},
    {179, 255, 214, 240, 250, 255, 244, 255, 255, 255, 255},
};
// clang-format on

// [zigzag position]: probability that the position's band is sent (position 0 has none).
// clang-format off
inline constexpr std::uint8_t kReorderUpdateProbs[64] = {
    0,   132, 132, 159, 153, 151, 161, 170, 164, 162, 136, 110, 103, 114, 129, 118,
    124, 125, 132, 136, 114, 110, 142, 135, 134, 123, 143, 126, 153, 183, 166, 161,
    171, 180, 179, 164, 203, 218, 225, 217, 215, 206, 203, 217, 229, 241, 248, 243,
    253, 255, 253, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
};
// clang-format on

// [zigzag position]: band of the position in the default scan.
// clang-format off
inline constexpr std::uint8_t kReorderDefault[64] = {
    0,  0,  1,  1,  1,  2,  2,  2,  2,  2,  2,  3,  3,  4,  4,  4,
    5,  5,  5,  5,  6,  6,  7,  7,  7,  7,  7,  8,  8,  9,  9,  9,
    9,  9,  9,  10, 10, 11, 11, 11, 11, 11, 11, 12, 12, 12, 12, 12,
    12, 13, 13, 13, 13, 13, 14, 14, 14, 14, 15, 15, 15, 15, 15, 15,
};
// clang-format on

// [group][node]: probability that a run node probability is sent (group 0 below scan index 6).
// clang-format off
inline constexpr std::uint8_t kRunUpdateProbs[2][14] = {
    {219, 246, 238, 249, 232, 239, 249, 255, 248, 253, 239, 244, 241, 248},
    {198, 232, 251, 253, 219, 241, 253, 255, 248, 249, 244, 238, 251, 255},
};
// clang-format on

// [group][node]: run probabilities after a key frame.
// clang-format off
inline constexpr std::uint8_t kRunDefaults[2][14] = {
    {198, 197, 196, 146, 198, 204, 169, 142, 130, 136, 149, 149, 191, 249},
    {135, 201, 181, 154, 98, 117, 132, 126, 146, 169, 184, 240, 246, 254},
};
// clang-format on

// [context][plane type][band][node]: probability that an AC node probability is sent.
// clang-format off
inline constexpr std::uint8_t kAcUpdateProbs[3][2][6][11] = {
    {
        {
            {227, 246, 230, 247, 244, 255, 255, 255, 255, 255, 255},
            {255, 255, 209, 231, 231, 249, 249, 253, 255, 255, 255},
            {255, 255, 225, 242, 241, 251, 253, 255, 255, 255, 255},
            {255, 255, 241, 253, 252, 255, 255, 255, 255, 255, 255},
            {255, 255, 248, 255, 255, 255, 255, 255, 255, 255, 255},
            {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
        },
        {
            {240, 255, 248, 255, 255, 255, 255, 255, 255, 255, 255},
            {255, 255, 240, 253, 255, 255, 255, 255, 255, 255, 255},
            {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
            {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
            {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
            {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
        },
    },
    {
        {
            {206, 203, 227, 239, 247, 255, 253, 255, 255, 255, 255},
            {207, 199, 220, 236, 243, 252, 252, 255, 255, 255, 255},
            {212, 219, 230, 243, 244, 253, 252, 255, 255, 255, 255},
            {236, 237, 247, 252, 253, 255, 255, 255, 255, 255, 255},
            {240, 240, 248, 255, 255, 255, 255, 255, 255, 255, 255},
            {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
        },
        {
            {230, 233, 249, 255, 255, 255, 255, 255, 255, 255, 255},
            {238, 238, 250, 255, 255, 255, 255, 255, 255, 255, 255},
            {248, 251, 255, 255, 255, 255, 255, 255, 255, 255, 255},
            {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
            {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
            {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
        },
    },
    {
        {
            {225, 239, 227, 231, 244, 253, 243, 255, 255, 253, 255},
            {232, 234, 224, 228, 242, 249, 242, 252, 251, 251, 255},
            {235, 249, 238, 240, 251, 255, 249, 255, 253, 253, 255},
            {249, 253, 251, 250, 255, 255, 255, 255, 255, 255, 255},
            {251, 250, 249, 255, 255, 255, 255, 255, 255, 255, 255},
            {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
        },
        {
            {243, 244, 250, 250, 255, 255, 255, 255, 255, 255, 255},
            {249, 248, 250, 253, 255, 255, 255, 255, 255, 255, 255},
            {253, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
            {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
            {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
            {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
        },
    },
};
// clang-format on

// [node 0..4][context]: DC context probability = ((dcProb * A + 128) >> 8) + B, clamped to 1..255.
// clang-format off
inline constexpr std::int32_t kDcContextA[5][3] = {
    {122, 133, 142}, {0, 0, 0}, {78, 169, 221}, {139, 214, 246}, {168, 210, 203},
};
// clang-format on
// clang-format off
inline constexpr std::int32_t kDcContextB[5][3] = {
    {133, 51, -16}, {1, 1, 1}, {171, 71, -30}, {117, 44, -3}, {79, 38, 17},
};
// clang-format on

// [scan index 0..64]: band of boolean-coded frames (entries 0 and 64 are not bands).
// clang-format off
inline constexpr std::uint8_t kBoolBandTable[65] = {
    255, 0, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3,
    3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,
    4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5,
    5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5,
    7,
};
// clang-format on

// [scan index 0..64]: band of Huffman-coded frames (entries 0 and 64 are not bands).
// clang-format off
inline constexpr std::uint8_t kHuffmanBandTable[65] = {
    255, 0, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3,
    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
    3,
};
// clang-format on

// Token values shared by both token readers.
enum Token : int {
  TokenZero = 0,
  TokenCategory1 = 5,
  TokenCategory6 = 10,
  TokenEndOfBlock = 11,
};

// [token]: smallest magnitude of the token (0 for zero and end of block).
inline constexpr std::int32_t kTokenBaseMagnitude[12] = {0, 1, 2, 3, 4, 5, 7, 11, 19, 35, 67, 0};
// [token]: number of extra magnitude bits.
inline constexpr std::int32_t kTokenExtraBits[12] = {0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 11, 0};
// [category 0..5][extra bit, most significant first]: probabilities of the extra bits (boolean reader).
// clang-format off
inline constexpr std::uint8_t kCategoryBitProbs[6][11] = {
    {159},
    {165, 145},
    {173, 148, 140},
    {176, 155, 140, 135},
    {180, 157, 141, 134, 130},
    {254, 254, 243, 230, 196, 177, 153, 140, 133, 130, 129},
};
// clang-format on

}  // namespace vp6
