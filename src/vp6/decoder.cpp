// Decoder instance: creation, destruction and the six operations.
#include "vp6/decoder.h"

#include <algorithm>
#include <new>

#include "common/aligned_memory.h"
#include "common/cpu.h"
#include "vp6/bgra_output.h"
#include "vp6/block/dequant.h"
#include "vp6/decoder_internal.h"
#include "vp6/dsp_table.h"
#include "vp6/frame_driver.h"
#include "vp6/frames.h"
#include "vp6/header.h"
#include "vp6/postproc/postproc.h"

namespace vp6 {

namespace {

// The clock of a decoder created without one: no time passes.
std::uint64_t StillClock() { return 0; }

// A zero frequency gives 1.0 instead of a division by zero; 1000 ticks per second give 0.001.
double SecondsPerTick(std::uint64_t frequency) { return frequency == 0 ? 1.0 : 1.0 / static_cast<double>(frequency); }

// Elapsed seconds between two counter readings, or a negative value when the later one is smaller.
double Elapsed(const Vp6DecoderState& state, std::uint64_t t0, std::uint64_t t1) {
  // The readings are unsigned, so subtracting a larger one would wrap to a huge time; callers drop
  // a negative answer instead of averaging it.
  if (t1 < t0) return -1.0;
  return static_cast<double>(t1 - t0) * state.secondsPerTick;
}

// A mean of 0.0 stands for "no sample yet", so the first sample is taken whole. Later ones weigh
// one eighth: mean 8 and sample 16 give (56 + 16) / 8 = 9.
double RunningMean(double mean, double sample) { return mean == 0.0 ? sample : (mean * 7 + sample) / 8; }

// Also undoes a half-built state for CreateState, where dequant may still be null. The sized
// buffers go first because they are reached through the state itself.
void DestroyState(Vp6DecoderState* state) {
  if (!state) return;
  ReleaseSizedBuffers(*state);
  common::FreeAligned(state->dequant);
  common::FreeAligned(state);
}

// The memory comes zeroed, and fields not set here rely on that: frameAccepted at 0, for example,
// makes GetFrame refuse until a payload has been decoded. Each failure after the first allocation
// goes through DestroyState, so the caller gets a complete state or null.
Vp6DecoderState* CreateState(const DecoderSettings& settings, std::uint32_t cpuFlags) {
  auto* state = static_cast<Vp6DecoderState*>(common::AllocateAlignedZeroed(sizeof(Vp6DecoderState)));
  if (!state) return nullptr;
  state->renorm = kRenorm;
  state->postProcTarget = 70;
  state->blockWidth = 8;
  state->blockHeight = 8;
  state->dequant = static_cast<DequantRecord*>(common::AllocateAlignedZeroed(sizeof(DequantRecord)));
  if (!state->dequant) {
    DestroyState(state);
    return nullptr;
  }
  InitDequantRecord(*state->dequant);
  state->readCounter = settings.readCounter != nullptr ? settings.readCounter : StillClock;
  // Without a clock the given frequency is ignored; 0 selects the harmless factor 1.0.
  state->secondsPerTick = SecondsPerTick(settings.readCounter != nullptr ? settings.counterFrequency : 0);
  state->dsp = DspTableFor(cpuFlags);
  if (!Redimension(*state)) {
    DestroyState(state);
    return nullptr;
  }
  state->dequant->lastQuantiser = -1;
  return state;
}

// Leaves the alpha plane, its stride and its size alone: LinkAlpha sets them before the picture's
// GetFrame, which starts by calling this.
void ClearOutput(Vp6Decoder& decoder) {
  decoder.planes[LumaPlane] = decoder.planes[UPlane] = decoder.planes[VPlane] = nullptr;
  decoder.outputWidth = decoder.outputHeight = 0;
  decoder.lumaStride = decoder.chromaStride = 0;
}

// Shared by probing and decoding, so both change the state through the same header parse. A null
// payload passes only with length 0.
Vp6Reason ParsePayloadHeader(Vp6DecoderState& state, const std::uint8_t* payload, std::uint32_t length) {
  if (!payload && length != 0) return Vp6Reason::HeaderPastPayload;
  common::InitBitReader(state.bitReader, payload, length);
  return ParseHeader(state);
}

// Chooses the post-processing level, post-processes when it is not 0, and
// answers the frame to hand out.
const YuvFrame* GetStateFrame(Vp6DecoderState& state) {
  // Frames replaced by a size change are kept until this point, so planes handed out earlier
  // outlast the payload that changed the size.
  ReleaseFramesAwaitingRelease(state);
  // The fixed level is stored plus one so that 0 can mean "chosen by timing": a stored 1 is level
  // 0, a stored 5 is level 4.
  const std::uint32_t level = state.fixedPostProcLevel != 0 ? state.fixedPostProcLevel - 1u
                                                            : static_cast<std::uint32_t>(ChoosePostProcLevel(state));
  state.postProcLevel = level;
  const std::uint64_t t0 = state.readCounter();
  const YuvFrame* handedOut =
      level != 0 ? PostProcessFrame(state, static_cast<int>(level), static_cast<int>(state.quantiserAverage))
                 : state.outputFrame;
  const std::uint64_t t1 = state.readCounter();
  const double elapsed = Elapsed(state, t0, t1);
  // Each level has its own mean, level 0 included; the remainder keeps the index within the five
  // entries.
  if (elapsed >= 0.0) state.meanPostTime[level % 5] = RunningMean(state.meanPostTime[level % 5], elapsed);
  return handedOut;
}

}  // namespace

Vp6Decoder* CreateDecoder(const DecoderSettings& settings) {
  const std::uint32_t cpuFlags = common::CpuFlagsMasked(settings.cpuMask);
  auto* decoder = new (std::nothrow) Vp6Decoder{};
  if (!decoder) return nullptr;
  decoder->state = CreateState(settings, cpuFlags);
  decoder->converter = new (std::nothrow) picture::BgraConverter;
  // Both allocations are tried before this check. The decoder starts zeroed and DestroyDecoder
  // copes with either pointer being null, so one path cleans up whichever succeeded.
  if (!decoder->state || !decoder->converter) {
    DestroyDecoder(decoder);
    return nullptr;
  }
  picture::BuildBgraConverter(*decoder->converter, cpuFlags);
  SetFixedPostProcLevel(decoder, settings.fixedPostProcLevel);
  return decoder;
}

// Frees the state and the converter, which belong to the decoder, but not a linked alpha plane,
// which is only borrowed from the alpha decoder.
void DestroyDecoder(Vp6Decoder* decoder) {
  if (!decoder) return;
  DestroyState(decoder->state);
  delete decoder->converter;
  delete decoder;
}

const char* Describe(Vp6Reason reason) {
  switch (reason) {
    case Vp6Reason::None: return "";
    case Vp6Reason::VersionAboveEight: return "stream version above 8";
    case Vp6Reason::ReservedBitSet: return "reserved header bit set";
    case Vp6Reason::NoKeyFrameYet: return "inter frame before any key frame";
    case Vp6Reason::ZeroSize: return "key frame of zero size";
    case Vp6Reason::HeaderPastPayload: return "header runs past the payload";
    case Vp6Reason::NoMemory: return "out of memory for the picture size";
    case Vp6Reason::NoAcceptedPayload: return "no accepted payload to output";
    case Vp6Reason::LargerThanPicture: return "request larger than the picture";
    case Vp6Reason::AlphaSmallerThanRequest: return "alpha picture smaller than the request";
    case Vp6Reason::NoColourPlanes: return "alpha decoder has no colour planes";
    case Vp6Reason::FormatRefused: return "pixel format other than 32-bit BGRA";
  }
  // Reached only by a value outside the enumeration, since every enumerator has its case.
  return "";
}

Vp6Reason LastReason(const Vp6Decoder* decoder) { return decoder->lastReason; }

Vp6Result ProbeDimensions(Vp6Decoder* decoder, const std::uint8_t* payload, std::uint32_t length, std::int32_t* width,
                          std::int32_t* height) {
  ClearOutput(*decoder);
  Vp6DecoderState& state = *decoder->state;
  decoder->lastReason = ParsePayloadHeader(state, payload, length);
  if (decoder->lastReason != Vp6Reason::None) return Vp6Result::ProbeRejected;
  // Sizes are counted in 8-pixel blocks, so 40 blocks across answer 320. On a rejected header
  // neither output is written.
  if (width) *width = state.blocksAcross * 8;
  if (height) *height = state.blocksDown * 8;
  return Vp6Result::Ok;
}

Vp6Result DecodePayload(Vp6Decoder* decoder, const std::uint8_t* payload, std::uint32_t length) {
  Vp6DecoderState& state = *decoder->state;
  const std::uint64_t t0 = state.readCounter();
  decoder->lastReason = ParsePayloadHeader(state, payload, length);
  if (decoder->lastReason != Vp6Reason::None) {
    // Makes GetFrame refuse until a later payload is decoded, even if an earlier picture exists.
    state.lastDecodeFailed = 1;
    return Vp6Result::PayloadRejected;
  }
  const std::uint8_t* end = payload + length;
  InitHuffmanReader(state.huffmanReader, payload, end);
  if (state.separatedCoefficients == 1 || state.profile == 0) {
    // An offset past the payload is clamped to its end: offset 500 in 300 bytes gives an empty
    // partition rather than a pointer outside the data.
    const std::uint8_t* partition = payload + std::min(state.partitionOffset, length);
    // The Huffman reader already spans the whole payload, so only its cursor moves and its end
    // stays valid; the boolean decoder is started afresh on the partition.
    if (state.useHuffman)
      state.huffmanReader.cursor = partition;
    else
      InitBoolDecoder(state.coefficientDecoder, partition, end);
  }
  DecodeFrameData(state);
  UpdateReferences(state);
  // An inter frame moves the average a quarter of the way, rounded: quantiser 30 and average 20
  // give (30 + 60 + 2) >> 2 = 23. A key frame restarts it. GetStateFrame passes the average to
  // post-processing.
  state.quantiserAverage =
      state.isInterFrame ? (state.quantiser + 3 * state.quantiserAverage + 2) >> 2 : state.quantiser;
  const std::uint64_t t1 = state.readCounter();
  const double elapsed = Elapsed(state, t0, t1);
  if (elapsed >= 0.0) {
    state.lastDecodeTime = elapsed;
    state.meanDecodeTime = RunningMean(state.meanDecodeTime, elapsed);
  }
  // Must follow UpdateReferences, after which the picture just decoded is the previous frame.
  state.outputFrame = state.previousFrame;
  state.frameAccepted = 1;
  state.lastDecodeFailed = 0;
  return Vp6Result::Ok;
}

namespace {

Vp6Result Fail(Vp6Decoder* decoder, Vp6Result result, Vp6Reason reason) {
  decoder->lastReason = reason;
  return result;
}

}  // namespace

Vp6Result GetFrame(Vp6Decoder* decoder, const BgraOutputDesc* output, std::int32_t width, std::int32_t height) {
  ClearOutput(*decoder);
  decoder->lastReason = Vp6Reason::None;
  Vp6DecoderState& state = *decoder->state;
  if (state.lastDecodeFailed || !state.frameAccepted) {
    return Fail(decoder, Vp6Result::PayloadRejected, Vp6Reason::NoAcceptedPayload);
  }
  // Runs before the size check, so even a request refused as too large costs a post-processing
  // pass and updates its timing.
  const YuvFrame* frame = GetStateFrame(state);
  if (width > frame->width || height > frame->height) {
    return Fail(decoder, Vp6Result::PayloadRejected, Vp6Reason::LargerThanPicture);
  }
  // Published before the remaining checks, so planes and size stay readable when one of those
  // answers OutputRefused.
  decoder->planes[LumaPlane] = frame->lumaPlane;
  decoder->planes[UPlane] = frame->uPlane;
  decoder->planes[VPlane] = frame->vPlane;
  decoder->lumaStride = frame->lumaStride;
  decoder->chromaStride = frame->chromaStride;
  decoder->outputWidth = width;
  decoder->outputHeight = height;
  // An alpha picture smaller than the request (a damaged stream) cannot cover it: refuse
  // rather than read past its plane.
  const bool alphaCovers = width <= decoder->alphaWidth && height <= decoder->alphaHeight;
  // The plane is tested too because without a link the alpha size is 0 by 0, which would otherwise
  // refuse every ordinary picture.
  if (output && decoder->planes[AlphaPlane] && !alphaCovers) {
    return Fail(decoder, Vp6Result::OutputRefused, Vp6Reason::AlphaSmallerThanRequest);
  }
  // A luma-only frame (allocated after LinkAlpha made this an alpha decoder) has no colour to convert.
  if (output && (!frame->uPlane || !frame->vPlane)) {
    return Fail(decoder, Vp6Result::OutputRefused, Vp6Reason::NoColourPlanes);
  }
  const picture::PictureView planes{
      frame->lumaPlane,  frame->uPlane,       frame->vPlane,        decoder->planes[AlphaPlane],
      frame->lumaStride, frame->chromaStride, decoder->alphaStride, frame->width,
      frame->height};
  if (ConvertFrameToBgra(*decoder->converter, output, planes, width, height) != 0) {
    return Fail(decoder, Vp6Result::OutputRefused, Vp6Reason::FormatRefused);
  }
  return Vp6Result::Ok;
}

// Copies the alpha decoder's current pointer, stride and size, so it must be repeated after each
// GetFrame on `alpha` and before the one on `picture`. If the alpha's GetFrame was refused before
// publishing planes, the link becomes null and the picture is converted without alpha. The plane
// still belongs to `alpha`, which must outlive its use.
void LinkAlpha(Vp6Decoder* picture, Vp6Decoder* alpha) {
  alpha->state->lumaOnly = 1;
  picture->planes[AlphaPlane] = alpha->planes[LumaPlane];
  picture->alphaStride = alpha->lumaStride;
  picture->alphaWidth = alpha->outputWidth;
  picture->alphaHeight = alpha->outputHeight;
}

DecodedPlanes LastOutputPlanes(const Vp6Decoder* decoder) {
  return {decoder->planes[LumaPlane], decoder->planes[UPlane], decoder->planes[VPlane], decoder->lumaStride,
          decoder->chromaStride,      decoder->outputWidth,    decoder->outputHeight};
}

void SetFixedPostProcLevel(Vp6Decoder* decoder, int level) {
  // Level 0 is stored as 1 and level 4 as 5; -1 or 7 is stored as 0, which hands the choice back
  // to the timing rule.
  decoder->state->fixedPostProcLevel = level >= 0 && level <= 4 ? static_cast<std::uint8_t>(level + 1) : 0;
}

}  // namespace vp6
