// The VP6 test-stream writer: encodes pictures into VP6 payloads that the
// decoder must reproduce exactly. It keeps its own reconstruction (the frames
// the decoder will hold) so long inter sequences do not drift.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "vp6enc/writer/picture.h"
#include "vp6enc/writer/stream_file.h"

namespace vp6writer {

enum class CoefficientUpdates { None, Optimal, Random };
enum class ReorderUpdates { None, Adaptive, Random, Custom };
enum class ModeUpdates { None, WeightVectors, Deltas, Both };

struct EncoderConfig {
  // Stream layout (fixed from each key frame on).
  int version = 8;                    // 0..8; 6, 7 and 8 are the versions in use
  int profile = 3;                    // 0 = no filter fields, coefficients always in their own partition
  bool separatedCoefficients = true;  // profile non-zero: coefficients in their own partition
  bool huffman = false;               // Huffman-coded tokens (needs a separate partition)
  bool huffmanDcEnd = true;           // let isolated empty blocks end at the DC symbol

  // Prediction filtering (profile non-zero).
  int filterMode = 2;         // 0 bilinear, 1 four-tap, 2 adaptive
  int varianceThreshold = 4;  // the 5-bit value sent (version <= 7 scales it by 32)
  int vectorLengthCode = 3;   // 0..7
  int filterSelection = 8;    // 0..15, sent by version 8 only
  int loopFilter = 0;         // inter frames: 0 off, 2 or 3 on

  // Model updates.
  CoefficientUpdates coefficientUpdates = CoefficientUpdates::Optimal;
  ReorderUpdates reorder = ReorderUpdates::None;
  std::array<uint8_t, 64> customReorder{};  // band per zigzag position, for ReorderUpdates::Custom
  ModeUpdates modeUpdates = ModeUpdates::None;
  bool vectorUpdates = true;

  // Mode decision.
  int searchRange = 24;        // full pixels around the candidates
  bool modeVariety = false;    // now and then force each mode, to cover them all
  bool thoroughSearch = true;  // also search four-vector and golden delta vectors (slower)
  int safeMargin = 40;         // keep predictions within this many pixels of the picture

  // Random-syntax mode: valid but random modes, vectors and tokens.
  bool randomSyntax = false;
  uint32_t seed = 1;
  int randomMagnitude = 40;        // largest random coefficient magnitude
  bool randomWideVectors = false;  // let vectors go to the limits (reads past the borders)
};

struct FrameControl {
  bool keyFrame = false;
  int quantiser = 40;
  bool goldenRefresh = false;
  // Version 8 inter frames: resend the filter fields (taking the config's current values).
  bool sendFilterFields = false;
  // Random syntax: make one macroblock's vector fall just outside the limits.
  bool vectorOutOfLimits = false;
};

struct FrameReport {
  bool keyFrame = false;
  std::array<int, 10> modeCounts{};
  int shortVectorComponents = 0, longVectorComponents = 0;
  bool modeWeightVectorsSent = false, modeDeltasSent = false;
  int vectorUpdatesSent = 0, coefficientUpdatesSent = 0;
  bool reorderSent = false;
  int widenedTransforms = 0;  // blocks whose named transform variant missed a coded value
  bool abandoned = false;     // a vector outside the limits ends the frame early
  int abandonedAt = -1;       // macroblock index
  size_t payloadSize = 0;
};

class Encoder {
 public:
  explicit Encoder(const EncoderConfig& config);
  ~Encoder();
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // Encodes one picture (padded to whole macroblocks by edge replication).
  // The first frame must be a key frame. Changing the layout fields of the
  // config takes effect at the next key frame.
  Payload Encode(const Picture& picture, const FrameControl& control, FrameReport* report = nullptr);

  // What the decoder holds after the last payload: its output frame and its golden frame.
  Picture Reconstruction() const;
  Picture Golden() const;

  EncoderConfig& config();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Encodes a sequence: a key frame every `keyInterval` frames (0 = only the first),
// golden refresh every `goldenInterval` inter frames (0 = never).
std::vector<Payload> EncodeSequence(const EncoderConfig& config, const std::vector<Picture>& pictures, int quantiser,
                                    int keyInterval = 0, int goldenInterval = 0,
                                    std::vector<Picture>* reconstructions = nullptr);

}  // namespace vp6writer
