// Macroblock layer: COD, MCBPC, CBPY, DQUANT, the vectors, prediction and the six blocks.
#include "h263/macroblock_layer.h"

#include <bit>
#include <cstring>

#include "h263/block_layer.h"
#include "h263/motion_vectors.h"
#include "h263/tables/transform_tables.h"
#include "h263/tables/vlc_tables.h"

namespace h263 {

namespace {

class MacroblockDecoder {
 public:
  MacroblockDecoder(common::BitReader& reader, const PictureContext& context)
      : reader_(reader),
        window_(common::OpenBitWindow(reader)),
        header_(*context.header),
        geometry_(*context.geometry),
        dsp_(*context.dsp),
        target_(*context.target),
        reference_(context.reference),
        grid_(context.vectorGrid),
        gridStride_(4 * geometry_.mbColumns),
        quantiser_(static_cast<int>(header_.quantiser)),
        inter_(header_.type != PictureType::kIntra) {
    std::memset(coefficients_, 0, sizeof coefficients_);
  }

  // Decodes every macroblock; the reader is left after the last bit read (as far as the data goes).
  DecodeError Run() {
    const DecodeError error = RunMacroblocks();
    common::CloseBitWindow(window_, reader_);
    return error;
  }

 private:
  DecodeError RunMacroblocks() {
    for (int mby = 0; mby < geometry_.mbRows; ++mby) {
      Position at{0, mby, 16 * mby * geometry_.lumaStride, 8 * mby * geometry_.chromaStride};
      while (at.mbx < geometry_.mbColumns) {
        if (inter_) {
          // COD: 0 before a coded macroblock, 1 for a skipped one (often in runs).
          const std::uint32_t cod = Peek(32);
          if (cod >> 31) {
            const int skipped = ReadSkippedRun(cod, geometry_.mbColumns - at.mbx);
            CopySkippedRun(at, skipped);
            at.mbx += skipped;
            at.luma += 16 * skipped;
            at.chroma += 8 * skipped;
            continue;
          }
          Skip(1);
        }
        const DecodeError error = Macroblock(at);
        if (error != DecodeError::kNone) return error;
        if (Overread()) return DecodeError::kTruncated;
        ++at.mbx;
        at.luma += 16;
        at.chroma += 8;
      }
    }
    return DecodeError::kNone;
  }

  // The macroblock data is read through a bit window: each Peek or Read refills it to at least 32
  // bits; Skip consumes at most what the last Peek looked at.
  std::uint32_t Peek(int n) {
    common::RefillBitWindow(window_, reader_);
    return common::PeekWindow(window_, n);
  }
  void Skip(int n) { common::SkipWindow(window_, n); }
  std::uint32_t Read(int n) {
    common::RefillBitWindow(window_, reader_);
    return common::ReadWindow(window_, n);
  }
  bool Overread() const { return common::WindowOverread(window_, reader_); }
  // A bad code: truncated when fewer bits were left than the code's lookup reads.
  DecodeError CodeError(int lookupBits, DecodeError error) const {
    return common::WindowBitsLeft(window_, reader_) < static_cast<std::size_t>(lookupBits) ? DecodeError::kTruncated
                                                                                           : error;
  }

  // Reads one MVD component; false on a bad code.
  bool ReadMvd(int& difference) {
    const std::uint32_t bits = Peek(kMvdLookupBits + 1);
    const std::uint16_t entry = kMvdLookup[bits >> 1];
    const int length = entry & 15;
    if (length == 0) return false;
    const int magnitude = entry >> 4;
    if (magnitude == 0) {
      Skip(length);
      difference = 0;
      return true;
    }
    difference = (bits >> (kMvdLookupBits - length)) & 1 ? -magnitude : magnitude;
    Skip(length + 1);
    return true;
  }

  // A macroblock's place: its column and row, and the offsets of its top-left samples in the planes.
  struct Position {
    int mbx;
    int mby;
    std::ptrdiff_t luma;
    std::ptrdiff_t chroma;
  };

  // Grid vector at 8x8-block position (gx, gy).
  MotionVector GridVector(int gx, int gy) const {
    const std::int8_t* v = grid_ + gy * gridStride_ + 2 * gx;
    return {v[0], v[1]};
  }
  void SetGridVector(int gx, int gy, const MotionVector& mv) {
    std::int8_t* v = grid_ + gy * gridStride_ + 2 * gx;
    v[0] = static_cast<std::int8_t>(mv.x);
    v[1] = static_cast<std::int8_t>(mv.y);
  }
  void SetMacroblockVectors(int mbx, int mby, const MotionVector* four) {
    for (int b = 0; b < 4; ++b) SetGridVector(2 * mbx + (b & 1), 2 * mby + (b >> 1), four[b]);
  }
  // Zero vectors for `count` macroblocks from (mbx, mby) on.
  void ClearMacroblockVectors(int mbx, int mby, int count = 1) {
    std::int8_t* top = grid_ + 2 * mby * gridStride_ + 4 * mbx;
    std::memset(top, 0, 4 * static_cast<std::size_t>(count));
    std::memset(top + gridStride_, 0, 4 * static_cast<std::size_t>(count));
  }

  // Consumes the COD bits of the skipped macroblocks that follow (at most `limit`, up to 32 at once:
  // the leading ones of cod, the next 32 bits) and answers how many there are. Bits past the end
  // read as zero, so a run ends there.
  int ReadSkippedRun(std::uint32_t cod, int limit) {
    const int ones = std::countl_one(cod);
    const int run = ones < limit ? ones : limit;
    Skip(run);
    return run;
  }

  // Predictor of the macroblock's block 0 or 1 (the one-vector predictor is block 0's).
  MotionVector TopBlockPredictor(int mbx, int mby, int block, const MotionVector& current0) const {
    const int gx = 2 * mbx;
    const int gy = 2 * mby;
    const MotionVector mv1 = block == 0 ? (mbx == 0 ? MotionVector{} : GridVector(gx - 1, gy)) : current0;
    if (mby == 0) return mv1;  // MV2 = MV3 = MV1
    const MotionVector mv2 = GridVector(gx + block, gy - 1);
    const MotionVector mv3 = mbx == geometry_.mbColumns - 1 ? MotionVector{} : GridVector(gx + 2, gy - 1);
    return Median(mv1, mv2, mv3);
  }

  bool ReadVector(const MotionVector& predictor, MotionVector& mv) {
    int dx;
    int dy;
    if (!ReadMvd(dx) || !ReadMvd(dy)) return false;
    mv.x = AddDifference(predictor.x, dx);
    mv.y = AddDifference(predictor.y, dy);
    return true;
  }

  void Predict8(std::uint8_t* destination, std::ptrdiff_t stride, const std::uint8_t* reference, int x0, int y0,
                const MotionVector& mv) {
    const std::uint8_t* source = reference + (y0 + (mv.y >> 1)) * stride + x0 + (mv.x >> 1);
    dsp_.predict8[(mv.x & 1) | ((mv.y & 1) << 1)](destination + y0 * stride + x0, stride, source, stride);
  }

  void PredictInter(const Position& at, const MotionVector* four, bool fourVectors) {
    const std::ptrdiff_t ls = geometry_.lumaStride;
    const int mbx = at.mbx;
    const int mby = at.mby;
    const int x0 = 16 * mbx;
    const int y0 = 16 * mby;
    MotionVector chroma;
    if (!fourVectors) {
      const MotionVector& mv = four[0];
      const std::uint8_t* source = reference_->y + at.luma + (mv.y >> 1) * ls + (mv.x >> 1);
      dsp_.predict16[(mv.x & 1) | ((mv.y & 1) << 1)](target_.y + at.luma, ls, source, ls);
      chroma = {ChromaComponent(mv.x), ChromaComponent(mv.y)};
    } else {
      int sx = 0;
      int sy = 0;
      for (int b = 0; b < 4; ++b) {
        Predict8(target_.y, ls, reference_->y, x0 + 8 * (b & 1), y0 + 8 * (b >> 1), four[b]);
        sx += four[b].x;
        sy += four[b].y;
      }
      chroma = {ChromaComponentOfSum(sx), ChromaComponentOfSum(sy)};
    }
    const std::ptrdiff_t cs = geometry_.chromaStride;
    Predict8(target_.u, cs, reference_->u, 8 * mbx, 8 * mby, chroma);
    Predict8(target_.v, cs, reference_->v, 8 * mbx, 8 * mby, chroma);
  }

  void CopySkipped(const Position& at) {
    const std::ptrdiff_t ls = geometry_.lumaStride;
    const std::ptrdiff_t cs = geometry_.chromaStride;
    dsp_.predict16[0](target_.y + at.luma, ls, reference_->y + at.luma, ls);
    dsp_.predict8[0](target_.u + at.chroma, cs, reference_->u + at.chroma, cs);
    dsp_.predict8[0](target_.v + at.chroma, cs, reference_->v + at.chroma, cs);
  }

  void CopySkippedRun(const Position& at, int count) {
    ClearMacroblockVectors(at.mbx, at.mby, count);
    if (count == 1) {
      CopySkipped(at);
      return;
    }
    const std::ptrdiff_t ls = geometry_.lumaStride;
    const std::ptrdiff_t cs = geometry_.chromaStride;
    dsp_.copyRows(target_.y + at.luma, reference_->y + at.luma, ls, 16 * count, 16);
    dsp_.copyRows(target_.u + at.chroma, reference_->u + at.chroma, cs, 8 * count, 8);
    dsp_.copyRows(target_.v + at.chroma, reference_->v + at.chroma, cs, 8 * count, 8);
  }

  // Reads and reconstructs block b (0..3 luma, 4 and 5 chroma) of the macroblock at `at`; an inter
  // block's prediction is already in place.
  DecodeError Block(const Position& at, int b, bool intra, bool coded) {
    std::uint8_t* destination;
    std::ptrdiff_t stride;
    if (b < 4) {
      stride = geometry_.lumaStride;
      destination = target_.y + at.luma + (b >> 1) * 8 * stride + (b & 1) * 8;
    } else {
      stride = geometry_.chromaStride;
      destination = (b == 4 ? target_.u : target_.v) + at.chroma;
    }
    BlockResult result;
    if (intra) {
      const int dc = IntraDcValue(Read(8));
      if (dc == 0) return Overread() ? DecodeError::kTruncated : DecodeError::kIntraDc;
      coefficients_[0] = static_cast<std::int16_t>(dc);
      if (coded) result = ReadCoefficients(window_, reader_, coefficients_, 1, quantiser_, header_.version);
    } else {
      if (!coded) return DecodeError::kNone;
      result = ReadCoefficients(window_, reader_, coefficients_, 0, quantiser_, header_.version);
    }
    if (result.error != DecodeError::kNone) {
      std::memset(coefficients_, 0, sizeof coefficients_);
      return result.error;
    }
    if (result.onlyFirst) {
      const std::int32_t value = TransformConstant(coefficients_[0]);
      (intra ? dsp_.constantPut : dsp_.constantAdd)(value, destination, stride);
      coefficients_[0] = 0;
    } else {
      (intra ? dsp_.transformPut : dsp_.transformAdd)(coefficients_, destination, stride);  // clears them
    }
    return DecodeError::kNone;
  }

  DecodeError Macroblock(const Position& at) {
    const int mbx = at.mbx;
    const int mby = at.mby;
    std::uint16_t entry;
    // Run has read the first COD (0) of an inter picture's macroblock; stuffing is followed by another.
    for (bool first = true;; first = false) {
      if (inter_ && !first && Read(1) != 0) {  // COD = 1: skipped
        ClearMacroblockVectors(mbx, mby);
        CopySkipped(at);
        return DecodeError::kNone;
      }
      entry = (inter_ ? kMcbpcInterLookup : kMcbpcIntraLookup)[Peek(kMcbpcLookupBits)];
      const int length = entry & 15;
      if (length == 0) return CodeError(kMcbpcLookupBits, DecodeError::kMcbpc);
      Skip(length);
      if (static_cast<MbType>(entry >> 4 & 7) != MbType::kStuffing) break;
      if (Overread()) return DecodeError::kTruncated;
    }
    const auto type = static_cast<MbType>(entry >> 4 & 7);
    const int cbpc = entry >> 7 & 3;
    const std::uint8_t cbpyEntry = kCbpyLookup[Peek(kCbpyLookupBits)];
    if ((cbpyEntry >> 4) == 0) return CodeError(kCbpyLookupBits, DecodeError::kCbpy);
    Skip(cbpyEntry >> 4);
    const bool intra = type == MbType::kIntra || type == MbType::kIntraQ;
    const int cbpy = intra ? (cbpyEntry & 15) : 15 - (cbpyEntry & 15);
    if (type == MbType::kInterQ || type == MbType::kIntraQ) {
      const int q = quantiser_ + kDquantChange[Read(2)];
      quantiser_ = q < 1 ? 1 : (q > 31 ? 31 : q);
    }
    MotionVector four[4];
    if (intra) {
      if (inter_) ClearMacroblockVectors(mbx, mby);
    } else if (type == MbType::kInter4v) {
      if (!ReadVector(TopBlockPredictor(mbx, mby, 0, {}), four[0])) return CodeError(13, DecodeError::kMvd);
      if (!ReadVector(TopBlockPredictor(mbx, mby, 1, four[0]), four[1])) return CodeError(13, DecodeError::kMvd);
      const MotionVector left2 = mbx == 0 ? MotionVector{} : GridVector(2 * mbx - 1, 2 * mby + 1);
      if (!ReadVector(Median(left2, four[0], four[1]), four[2])) return CodeError(13, DecodeError::kMvd);
      if (!ReadVector(Median(four[2], four[0], four[1]), four[3])) return CodeError(13, DecodeError::kMvd);
      SetMacroblockVectors(mbx, mby, four);
    } else {
      if (!ReadVector(TopBlockPredictor(mbx, mby, 0, {}), four[0])) return CodeError(13, DecodeError::kMvd);
      four[1] = four[2] = four[3] = four[0];
      SetMacroblockVectors(mbx, mby, four);
    }
    if (Overread()) return DecodeError::kTruncated;
    if (!intra) PredictInter(at, four, type == MbType::kInter4v);
    const int cbp = (cbpy << 2) | cbpc;
    if (!intra && cbp == 0) return DecodeError::kNone;
    for (int b = 0; b < 6; ++b) {
      const DecodeError error = Block(at, b, intra, (cbp >> (5 - b)) & 1);
      if (error != DecodeError::kNone) return error;
    }
    return DecodeError::kNone;
  }

  common::BitReader& reader_;
  common::BitWindow window_;
  const PictureHeader& header_;
  const Geometry& geometry_;
  const DspTable& dsp_;
  Frame& target_;
  const Frame* reference_;
  std::int8_t* grid_;
  std::ptrdiff_t gridStride_;  // bytes per grid row: 2 * mbColumns vectors of 2 bytes
  int quantiser_;
  bool inter_;
  alignas(16) std::int16_t coefficients_[64];
};

}  // namespace

DecodeError DecodeMacroblocks(common::BitReader& reader, const PictureContext& context) {
  return MacroblockDecoder(reader, context).Run();
}

}  // namespace h263
