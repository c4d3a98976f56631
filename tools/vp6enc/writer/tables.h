// Fixed data tables of the format, shared read-only with the decoder.
#pragma once

#include <cstdint>

namespace vp6writer::tables {

extern const uint8_t kZigzag[64];           // zigzag position -> raster position
extern const int16_t kFourTap[17][8][4];    // filter set, eighth fraction, taps at -1..+2
extern const uint8_t kLoopFilterLimit[64];  // by quantiser
extern const uint8_t kDcQuant[64];          // DC factor / 4 by quantiser
extern const uint8_t kAcQuant[64];          // AC factor / 4 by quantiser

extern const uint8_t kDcUpdateProbs[2][11];         // [plane type][node]
extern const uint8_t kReorderUpdateProbs[64];       // [zigzag position], entry 0 unused
extern const uint8_t kReorderDefault[64];           // [zigzag position] -> band
extern const uint8_t kRunUpdateProbs[2][14];        // [group][node]
extern const uint8_t kRunDefaults[2][14];           // [group][node]
extern const uint8_t kAcUpdateProbs[3][2][6][11];   // [context][plane type][band][node]
extern const int16_t kDcContextA[5][3];             // [node][context]
extern const int16_t kDcContextB[5][3];             // [node][context]
extern const uint8_t kModeChoiceDefaults[3][10];    // [context][mode]
extern const uint8_t kModeRepeatDefaults[3][10];    // [context][mode]
extern const uint8_t kModeWeightRepeat[3][16][10];  // [context][vector][mode]
extern const uint8_t kModeWeightChoice[3][16][10];  // [context][vector][mode]
extern const uint8_t kVectorSignDefaults[2];        // [component]
extern const uint8_t kVectorIsLongDefaults[2];
extern const uint8_t kVectorShortDefaults[2][7];
extern const uint8_t kVectorLongDefaults[2][8];
extern const uint8_t kVectorUpdateProbs[2][17];  // [component][0 isLong, 1 sign, 2..8 short, 9..16 long]
extern const uint8_t kBoolBandTable[65];         // [scan index] -> band, boolean-coded frames
extern const uint8_t kHuffmanBandTable[65];      // [scan index] -> band, Huffman-coded frames
extern const uint8_t kCategoryProbs[6][11];      // [token 5..10][extra bit, most significant first]
extern const uint8_t kCategoryBits[6];           // extra magnitude bits of tokens 5..10
extern const int16_t kCategoryBase[6];           // smallest magnitude of tokens 5..10

}  // namespace vp6writer::tables
