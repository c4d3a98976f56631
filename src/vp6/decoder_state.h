#pragma once
// The per-instance state of the VP6 decoder: readers, header fields, geometry,
// probability models, the macroblock maps, the block working set, the three
// reference frames, the post-processing set and the timing statistics.
#include <bit>
#include <cstdint>

#include "common/bit_reader.h"

#include "vp6/bool_decoder.h"
#include "vp6/huffman_reader.h"
#include "vp6/yuv_frame.h"

namespace vp6 {

struct DequantRecord;   // vp6/block/dequant.h
struct DequantFactors;  // vp6/block/dequant.h

// Macroblock modes as the stream codes them and the maps store them.
enum MacroblockMode : std::uint8_t {
  InterZeroPrevious = 0,
  Intra = 1,
  InterDeltaPrevious = 2,
  InterNearestPrevious = 3,
  InterNearPrevious = 4,
  InterZeroGolden = 5,
  InterDeltaGolden = 6,
  InterFourVectors = 7,
  InterNearestGolden = 8,
  InterNearGolden = 9,
};

// Reference kind of a mode: 0 intra, 1 previous frame, 2 golden frame.
inline constexpr std::uint8_t kReferenceKindOfMode[10] = {1, 0, 1, 1, 1, 2, 2, 1, 2, 2};
// Whether the mode carries a motion vector (prediction path) or copies the co-located block.
inline constexpr bool kModeHasVector[10] = {false, false, true, true, true, false, true, true, true, true};
inline constexpr std::int16_t kNoReference = 4;

// Motion vector in quarter luma pixels (eighth chroma pixels for chroma blocks).
struct MotionVector {
  std::int16_t x;
  std::int16_t y;
};

// A vector's two components as one word (0 for {0, 0}), and back.
inline std::uint32_t PackVector(MotionVector v) { return std::bit_cast<std::uint32_t>(v); }
inline MotionVector UnpackVector(std::uint32_t bits) { return std::bit_cast<MotionVector>(bits); }

// Neighbour record of DC prediction and the DC-nonzero token context.
struct alignas(16) DcContextEntry {
  std::uint8_t dcNonzero;  // 0 or 1: token context flag
  std::uint8_t spare;
  std::int16_t reference;  // reference kind 0, 1, 2, or 4 (none)
  std::int16_t dc;         // reconstructed (predicted) DC coefficient
};
static_assert(sizeof(DcContextEntry) == 16);

// Per-block working record of the current macroblock (blocks 0-3 luma
// top-left, top-right, bottom-left, bottom-right; 4 U; 5 V).
struct BlockContext {
  const DequantFactors* dequantFactors;  // luma set for blocks 0-3, chroma set for 4-5
  std::int16_t* coefficients;            // 64, by zigzag position; all zero between blocks
  std::int16_t* residual;                // 64, raster order
  std::uint8_t* prediction;              // 8 rows of 8 bytes
  std::uint8_t* predictionScratch;       // 12 rows of 16 bytes: loop-filtered prediction window
  std::int32_t vectorShift;              // 2 luma, 3 chroma
  std::int32_t fractionMask;             // 3 luma, 7 chroma
  std::int32_t vectorRowStride;          // stride of the block's plane, for the vector's row part
  std::int32_t planeStride;              // stride of the block's plane, for fetches and stores
  DcContextEntry* above;
  DcContextEntry* left;
  std::int16_t* previousDc;        // 4, indexed by reference kind
  std::int32_t blockOffset;        // top-left pixel, from the base of any frame buffer
  std::int32_t transformSelector;  // 0..64: inverse-transform variant
  std::int16_t vectorX;
  std::int16_t vectorY;
};

struct VectorProbs {
  std::uint8_t signProb;
  std::uint8_t isLongProb;
  std::uint8_t shortTree[7];
  std::uint8_t longBits[8];
};

// Post-processing work set, created with the frame buffers.
struct PostProcWork {
  std::int32_t level;        // level used for the current frame
  std::int32_t quantiser;    // quantiserAverage used for the current frame
  std::int32_t totalBlocks;  // 8x8 blocks of the three planes
  std::int32_t* activity;    // totalBlocks entries
  std::int32_t* boundTable;  // 512 entries (2048 bytes), used from entry 256
  std::uint8_t* scratch;     // 2048 bytes of work space
  YuvFrame* frames[2];       // post-processed output frames
};

inline constexpr int kCoefficientBufferBytes = 3840;  // six blocks of 640 bytes
inline constexpr int kBlockBufferBytes = 640;

struct DspTable;
using CounterReader = std::uint64_t (*)();

struct Vp6DecoderState {
  // Block working set.
  BlockContext blocks[6];
  std::uint8_t currentMode;
  std::uint8_t previousMode;
  std::uint8_t vectorContext;  // 0..2: the mode context of the previous frame's candidates

  // The boolean decoder's renormalisation tables (kRenorm), where the token
  // reader addresses them from the state's register instead of one of its own.
  RenormTables renorm;

  // Coefficient buffer: block k's coefficients, residual, prediction and
  // prediction window at 640k, +128, +256, +384.
  alignas(32) std::uint8_t coefficientBuffer[kCoefficientBufferBytes];

  // DC prediction contexts.
  DcContextEntry leftDc[4];       // luma upper row, luma lower row, U, V
  DcContextEntry* aboveLuma;      // blocksAcross + 8 entries
  DcContextEntry* aboveU;         // blocksAcross / 2 + 8 entries
  DcContextEntry* aboveV;         // blocksAcross / 2 + 8 entries
  std::int16_t previousDc[3][4];  // [plane][reference kind]

  DequantRecord* dequant;

  // Readers.
  common::BitReader bitReader;
  BoolDecoder boolDecoder;         // header, models, modes, vectors (and tokens without a partition)
  BoolDecoder coefficientDecoder;  // tokens of a separate coefficient partition
  HuffmanBitReader huffmanReader;

  // Header fields.
  std::uint32_t isInterFrame;
  std::uint32_t quantiser;
  std::uint32_t separatedCoefficients;
  std::uint32_t version;
  std::uint32_t profile;
  std::uint32_t partitionOffset;
  std::uint32_t goldenRefresh;
  std::uint32_t interFilterBits;  // 0, 2 or 3
  std::uint32_t filterMode;       // 0 bilinear, 1 four-tap, 2 adaptive
  std::int32_t varianceThreshold;
  std::uint32_t vectorLengthCode;
  std::uint32_t filterSelection;  // 0..15, or 16
  std::uint32_t useHuffman;

  // Geometry.
  std::int32_t width;
  std::int32_t height;
  std::int32_t blockWidth;
  std::int32_t blockHeight;
  std::int32_t blocksAcross;
  std::int32_t blocksDown;
  std::int32_t lumaBlocks;
  std::int32_t totalBlocks;
  std::int32_t macroblockCount;
  std::int32_t borderedColumns;
  std::int32_t borderedRows;
  std::int32_t borderedCount;
  std::int32_t lumaStride;
  std::int32_t chromaStride;
  std::int32_t lumaRegion;  // also the byte offset of the U region
  std::int32_t vRegionOffset;
  std::int32_t xMin, xMax, yMin, yMax;  // vector limits, quarter pixels in bordered coordinates
  std::int32_t neighbourOffsets[12];

  // Frames.
  YuvFrame* previousFrame;
  YuvFrame* currentFrame;
  YuvFrame* goldenFrame;
  std::uint8_t* previousBuffer;
  std::uint8_t* currentBuffer;
  std::uint8_t* goldenBuffer;
  YuvFrame* outputFrame;       // the last decoded frame
  YuvFrame* awaitingRelease;   // frames replaced by a re-dimensioning, released at the next GetFrame
  std::uint8_t frameAccepted;  // a payload has been decoded since creation

  // Post-processing.
  std::uint32_t postProcLevel;   // 0..4
  std::uint32_t postProcTarget;  // 70
  PostProcWork* postProc;

  // Statistics (seconds).
  double secondsPerTick;
  double lastDecodeTime;
  double meanDecodeTime;
  double meanPostTime[5];
  std::uint32_t quantiserAverage;
  CounterReader readCounter;

  const DspTable* dsp;  // the routines of the CPU level the decoder was created with

  // Probability models.
  std::uint8_t dcProbs[2][11];            // [plane type][node]
  std::uint8_t acProbs[2][3][6][11];      // [plane type][context][band][node]
  std::uint8_t dcContextProbs[2][3][5];   // [plane type][context][node]
  std::uint8_t runProbs[2][14];           // [group][node]
  std::uint8_t reorderTable[64];          // zigzag position -> band
  std::uint8_t scanOrder[64];             // scan index -> zigzag position
  std::uint8_t endPositionTable[64];      // last scan index -> transform selector
  std::uint8_t storagePositionTable[64];  // scan index -> coefficient position
  std::uint8_t bandTable[65];             // scan index -> band
  // The boolean token reader's per-frame tables (DeriveTokenTables).
  std::uint8_t dcTokenProbs[2][3][11];    // [plane type][context][node]: dcProbs with the context's nodes 0, 2, 3, 4
  std::uint8_t acBandOffset[64];          // scan index -> 11 * band: offset of the band's set in acProbs[][context]
  std::uint8_t selectorsCover;            // every end-position selector covers the positions before it
  HuffmanTreeEntry dcTrees[2][22];        // [plane type]
  HuffmanTreeEntry acTrees[3][2][6][22];  // [context][plane type][band]
  HuffmanTreeEntry runTrees[2][16];       // [group]
  std::int32_t skipDcCount[2];            // [plane type]
  std::int32_t skipAcCount[2];
  std::uint8_t modeChoiceWeights[3][10];  // [context][mode]
  std::uint8_t modeRepeatWeights[3][10];
  std::uint8_t modeRepeatProbs[3][10];   // [context][previous mode]
  std::uint8_t modeTreeProbs[3][10][9];  // [context][previous mode][node]
  VectorProbs vectorProbs[2];            // [component]

  // Macroblock maps over the bordered grid.
  std::uint8_t* modeMap;  // borderedCount modes
  // The vectors by reference kind: kind k's map (k = 1, 2) at
  // VectorMapOfKind(k) holds each macroblock's vector where its mode has that
  // kind, {0, 0} elsewhere and on the border (2 x borderedCount vectors).
  MotionVector* vectorMap;

  // Flags.
  std::uint8_t lumaOnly;
  std::uint8_t lastDecodeFailed;
  std::uint8_t frameCutShort;       // the last frame's decode stopped part way: the rest keeps an older picture
  std::uint8_t fixedPostProcLevel;  // diagnostics only: 0 = level chosen by timing, else level + 1
};

// Kind k's vector map (k = 1 previous frame, 2 golden frame).
inline MotionVector* VectorMapOfKind(const Vp6DecoderState& state, std::uint32_t kind) {
  return state.vectorMap + (kind - 1) * static_cast<std::uint32_t>(state.borderedCount);
}

}  // namespace vp6
