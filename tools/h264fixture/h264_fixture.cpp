/*
 * Generates moving test pictures, encodes each segment with an x264 encoder of its own and wraps
 * the results into one FLV file in memory. MakeFixture drives it: for each segment EncodeSegment
 * draws with GeneratePicture, feeds the encoder and gathers parameter sets and coded pictures,
 * while x264 dumps its reconstruction to a temporary file that is read back afterwards. Frame
 * numbers run on across segments, so all times lie on one millisecond clock, and the presentation
 * time joins a reconstructed picture to its coded one. Tags are written after the last segment is
 * encoded, because their time shift depends on the smallest decode time of the whole stream.
 */
#include "h264fixture/h264_fixture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

extern "C" {
#include <x264.h>
}

namespace h264fixture {
namespace {

// One coded picture in the order the encoder returned it, which is decode order. Both times are in
// milliseconds, and dts can be negative when B-pictures are reordered.
struct EncodedPicture {
  std::int64_t pts = 0;
  std::int64_t dts = 0;
  int type = 0;
  bool key = false;
  std::vector<flvwriter::Bytes> units;  // without start codes or lengths
};

// x264 gives units with a four-byte big-endian length in front (b_annexb off).
std::vector<flvwriter::Bytes> UnitsOf(const x264_nal_t* nals, int count, bool parameterSetsOnly) {
  std::vector<flvwriter::Bytes> units;
  for (int i = 0; i < count; ++i) {
    if (parameterSetsOnly && nals[i].i_type != NAL_SPS && nals[i].i_type != NAL_PPS) continue;
    // i_payload counts the four length bytes too: with i_payload 20 the unit is the 16 bytes from
    // offset 4. The bytes are copied because x264 reuses its buffers on the next call.
    units.emplace_back(nals[i].p_payload + 4, nals[i].p_payload + nals[i].i_payload);
  }
  return units;
}

// Any type not listed becomes 'b', including the 0 that a map lookup gives for a time without a
// coded picture.
char TypeLetter(int type) {
  switch (type) {
    case X264_TYPE_IDR: return 'I';
    case X264_TYPE_I: return 'i';
    case X264_TYPE_P: return 'P';
    case X264_TYPE_BREF: return 'B';
    default: return 'b';
  }
}

// Milliseconds of frame k, rounded to nearest. Working from the index keeps rounding errors from
// adding up: at 30000/1001 frames 1, 2 and 3 fall at 33, 67 and 100.
std::int64_t TimeOfFrame(std::int64_t k, const Options& o) { return (k * 1000 * o.fpsDen + o.fpsNum / 2) / o.fpsNum; }

// The generated 4:2:0 picture in the refused layouts (rows of chroma repeated for 4:2:2, samples
// shifted up for more than 8 bits).
void WidenPicture(const std::vector<std::uint8_t>& planes, const Segment& segment, const Options& o,
                  std::vector<std::uint8_t>* wide) {
  const int cw = (segment.width + 1) / 2;
  const int ch = (segment.height + 1) / 2;
  const int chromaRows = o.chroma422 ? segment.height : ch;
  const int shift = o.bitDepth - 8;
  std::size_t at = 0;
  // Appends one sample, with `at` counting bytes. At 10 bits the shift is 2, so 255 becomes 1020,
  // stored as two bytes in native order.
  auto put = [&](std::uint8_t value) {
    if (o.bitDepth > 8) {
      const auto v = static_cast<std::uint16_t>(value << shift);
      std::memcpy(wide->data() + at, &v, 2);
      at += 2;
    } else {
      (*wide)[at++] = value;
    }
  };
  for (int i = 0; i < segment.width * segment.height; ++i) put(planes[static_cast<size_t>(i)]);
  for (int plane = 0; plane < 2; ++plane) {
    const std::uint8_t* c = planes.data() + segment.width * segment.height + plane * cw * ch;
    for (int row = 0; row < chromaRows; ++row) {
      // For 4:2:2 output rows 0 and 1 both come from source row 0, rows 2 and 3 from row 1. With
      // an odd height of 5 the last row, 4, reads row 2, still the last of the 3 that exist.
      const int from = o.chroma422 ? row / 2 : row;
      for (int col = 0; col < cw; ++col) put(c[from * cw + col]);
    }
  }
}

// Returns "" or the reason for failure, and appends to the three output vectors. The dump file is
// complete only after the encoder is closed.
std::string EncodeSegment(const Options& o, const Segment& segment, std::int64_t firstFrame,
                          const std::string& dumpPath, std::vector<flvwriter::Bytes>* sps,
                          std::vector<flvwriter::Bytes>* pps, std::vector<EncodedPicture>* pictures) {
  x264_param_t param;
  if (x264_param_default_preset(&param, "medium", nullptr) < 0) return "no preset";
  param.i_bitdepth = o.bitDepth;
  param.i_csp = o.chroma422 ? X264_CSP_I422 : X264_CSP_I420;
  param.b_interlaced = o.interlaced ? 1 : 0;
  param.i_width = segment.width;
  param.i_height = segment.height;
  // One thread and deterministic mode make equal options give equal streams.
  param.i_threads = 1;
  param.b_deterministic = 1;
  param.i_log_level = X264_LOG_ERROR;
  param.i_fps_num = static_cast<uint32_t>(o.fpsNum);
  param.i_fps_den = static_cast<uint32_t>(o.fpsDen);
  // A timebase of 1/1000 makes x264 take and return times in milliseconds, the unit of FLV
  // timestamps.
  param.i_timebase_num = 1;
  param.i_timebase_den = 1000;
  param.b_vfr_input = 0;
  param.i_keyint_max = o.keyint;
  param.i_keyint_min = std::min(o.keyint, 25);
  param.i_frame_reference = o.refs;
  param.i_bframe = o.bframes;
  param.i_bframe_pyramid = o.bPyramid;
  // Without adaptive placement the encoder uses the requested number of B-pictures rather than
  // choosing by content.
  param.i_bframe_adaptive = X264_B_ADAPT_NONE;
  param.b_cabac = o.cabac ? 1 : 0;
  param.analyse.i_weighted_pred = o.weightP;
  param.analyse.b_weighted_bipred = o.weightB ? 1 : 0;
  param.rc.i_rc_method = X264_RC_CRF;
  param.rc.f_rf_constant = static_cast<float>(o.crf);
  param.i_slice_count = o.slices;
  // Units then carry a four-byte length instead of a start code, which the fixed offset of 4 in
  // the copies relies on.
  param.b_annexb = 0;
  param.b_repeat_headers = o.inBandHeaders ? 1 : 0;
  // Pictures that no other picture refers to must be fully reconstructed as well, since the dump
  // serves as the expected decoder output.
  param.b_full_recon = 1;
  param.analyse.i_direct_mv_pred = o.temporalDirect ? X264_DIRECT_PRED_TEMPORAL : X264_DIRECT_PRED_SPATIAL;
  param.psz_dump_yuv = const_cast<char*>(dumpPath.c_str());
  if (o.sarWidth > 0) {
    param.vui.i_sar_width = o.sarWidth;
    param.vui.i_sar_height = o.sarHeight;
  }
  if (o.colourMatrix >= 0) param.vui.i_colmatrix = o.colourMatrix;
  param.vui.b_fullrange = o.fullRange ? 1 : 0;
  const bool plain = !o.chroma422 && o.bitDepth == 8;
  // The profile goes last because it restricts settings made above, for example baseline switches
  // CABAC and B-pictures off. It is skipped for 4:2:2 and 10 bits, which baseline, main and high
  // cannot carry.
  if (plain && x264_param_apply_profile(&param, o.profile.c_str()) < 0) return "bad profile " + o.profile;

  x264_t* encoder = x264_encoder_open(&param);
  if (!encoder) return "x264_encoder_open failed";
  x264_nal_t* nals = nullptr;
  int count = 0;
  if (x264_encoder_headers(encoder, &nals, &count) < 0) {
    x264_encoder_close(encoder);
    return "x264_encoder_headers failed";
  }
  // Keeps just the parameter sets for the FLV sequence header; x264 also returns an SEI unit here.
  for (int i = 0; i < count; ++i) {
    flvwriter::Bytes unit(nals[i].p_payload + 4, nals[i].p_payload + nals[i].i_payload);
    if (nals[i].i_type == NAL_SPS) sps->push_back(unit);
    if (nals[i].i_type == NAL_PPS) pps->push_back(unit);
  }

  // The picture points into buffers owned by this function, so x264_picture_clean must not be
  // called on it. x264 copies the input during each encode call, which lets one buffer serve all
  // frames.
  x264_picture_t input;
  x264_picture_init(&input);
  input.img.i_csp = X264_CSP_I420;
  input.img.i_plane = 3;
  const int cw = (segment.width + 1) / 2;
  const int ch = (segment.height + 1) / 2;
  std::vector<std::uint8_t> planes(static_cast<size_t>(segment.width * segment.height + 2 * cw * ch));
  input.img.plane[0] = planes.data();
  input.img.plane[1] = planes.data() + segment.width * segment.height;
  input.img.plane[2] = input.img.plane[1] + cw * ch;
  input.img.i_stride[0] = segment.width;
  input.img.i_stride[1] = cw;
  input.img.i_stride[2] = cw;
  // The refused features take other input layouts: 4:2:2 chroma of full height, 16-bit samples.
  std::vector<std::uint8_t> wide;
  if (!plain) {
    const int bytes = o.bitDepth > 8 ? 2 : 1;
    const int chromaRows = o.chroma422 ? segment.height : ch;
    // Strides and plane offsets below are in bytes: a 64x48 picture at 10 bits in 4:2:0 takes 9216
    // bytes, with strides of 128 and 64.
    wide.assign(static_cast<size_t>((segment.width * segment.height + 2 * cw * chromaRows) * bytes), 0);
    input.img.i_csp = (o.chroma422 ? X264_CSP_I422 : X264_CSP_I420) | (bytes == 2 ? X264_CSP_HIGH_DEPTH : 0);
    input.img.plane[0] = wide.data();
    input.img.plane[1] = wide.data() + segment.width * segment.height * bytes;
    input.img.plane[2] = input.img.plane[1] + cw * chromaRows * bytes;
    input.img.i_stride[0] = segment.width * bytes;
    input.img.i_stride[1] = cw * bytes;
    input.img.i_stride[2] = cw * bytes;
  }

  // Zero bytes mean that the encoder is still holding pictures back, so there is nothing to store.
  // nals and count are captured by reference and must be read before the next encode call replaces
  // them.
  auto collect = [&](int bytes, const x264_picture_t& out) {
    if (bytes <= 0) return;
    EncodedPicture p;
    p.pts = out.i_pts;
    p.dts = out.i_dts;
    p.type = out.i_type;
    p.key = out.b_keyframe != 0;
    p.units = UnitsOf(nals, count, false);
    pictures->push_back(std::move(p));
  };
  x264_picture_t output;
  for (int k = 0; k < segment.frames; ++k) {
    GeneratePicture(static_cast<int>(firstFrame + k), segment.width, segment.height, planes.data(),
                    planes.data() + segment.width * segment.height,
                    planes.data() + segment.width * segment.height + cw * ch);
    if (!plain) WidenPicture(planes, segment, o, &wide);
    input.i_pts = TimeOfFrame(firstFrame + k, o);
    const int bytes = x264_encoder_encode(encoder, &nals, &count, &input, &output);
    if (bytes < 0) {
      x264_encoder_close(encoder);
      return "x264_encoder_encode failed";
    }
    collect(bytes, output);
  }
  // A null input drains the pictures held back for lookahead and reordering; without this the end
  // of the segment would be lost.
  while (x264_encoder_delayed_frames(encoder) > 0) {
    const int bytes = x264_encoder_encode(encoder, &nals, &count, nullptr, &output);
    if (bytes < 0) break;
    collect(bytes, output);
  }
  x264_encoder_close(encoder);
  return "";
}

}  // namespace

// The result depends on nothing but k and the size, so a picture can be generated again for
// comparison. Later shapes cover earlier ones: gradient, box, then disc.
void GeneratePicture(int k, int width, int height, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v) {
  // Brightness swings between 0.30 and 1.00 over about 57 pictures, which gives weighted
  // prediction something to work on.
  const double fade = 0.65 + 0.35 * std::cos(k / 9.0);
  const int boxX = (k * 3) % std::max(1, width);
  const int boxY = (k * 2) % std::max(1, height);
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      // At full brightness this can reach 261, hence the clamp before storing.
      int value = static_cast<int>((40 + (col * 160) / std::max(1, width) + ((row + k) % 32) * 2) * fade);
      const int dx = col - boxX;
      const int dy = row - boxY;
      if (dx >= 0 && dx < width / 4 && dy >= 0 && dy < height / 4) value = 230 - ((dx ^ dy) & 15) * 4;
      const int cx = col - (width - 1 - boxX);
      const int cy = row - height / 2;
      // The disc has a radius of an eighth of the width (8 samples at width 64) and moves against
      // the box horizontally.
      if (cx * cx + cy * cy < (width * width) / 64) value = 30 + ((col * 7 + row * 3) & 31);
      y[row * width + col] = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
    }
  }
  const int cw = (width + 1) / 2;
  const int ch = (height + 1) / 2;
  for (int row = 0; row < ch; ++row) {
    for (int col = 0; col < cw; ++col) {
      u[row * cw + col] = static_cast<std::uint8_t>(128 + ((col + k) % 64) - 32);
      // The remainder keeps the sign of its left side: row 0 at k = 10 gives -10 and so 118.
      // Values stay within 81..175.
      v[row * cw + col] = static_cast<std::uint8_t>(128 + ((row * 2 - k) % 48));
    }
  }
}

std::string MakeFixture(const Options& o, Fixture* fixture) {
  *fixture = Fixture{};
  struct SegmentOutput {
    std::vector<flvwriter::Bytes> sps, pps;
    std::vector<EncodedPicture> pictures;
    std::vector<ReconPicture> recon;
  };
  std::vector<SegmentOutput> outputs;
  std::int64_t firstFrame = 0;
  static int serial = 0;
  // The clock value together with the serial number keeps dump names distinct across calls and
  // runs sharing a folder.
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  for (const Segment& segment : o.segments) {
    SegmentOutput out;
    const std::string dump = (std::filesystem::path(o.workFolder) /
                              ("h264fixture-recon-" + std::to_string(stamp) + "-" + std::to_string(serial++) + ".yuv"))
                                 .string();
    // The error is looked at only after the dump has been read and removed, so a failed encode
    // leaves no temporary file behind.
    std::string error = EncodeSegment(o, segment, firstFrame, dump, &out.sps, &out.pps, &out.pictures);
    // The reconstruction file holds the pictures in presentation order (x264 writes each at its index).
    const flvwriter::Bytes recon = flvwriter::ReadFileBytes(dump);
    std::error_code ignored;
    std::filesystem::remove(dump, ignored);
    if (!error.empty()) return error;
    const size_t frameBytes = static_cast<size_t>(segment.width * segment.height +
                                                  2 * ((segment.width + 1) / 2) * ((segment.height + 1) / 2));
    // Interlaced streams are excluded here too. Pictures of a stream that is not plain keep their
    // time, size and type, but their yuv stays empty.
    const bool plain = !o.chroma422 && o.bitDepth == 8 && !o.interlaced;
    if (plain && recon.size() != frameBytes * static_cast<size_t>(segment.frames))
      return "reconstruction file of " + std::to_string(recon.size()) + " bytes";
    // Coded pictures come in decode order and reconstructed ones in presentation order, so types
    // are looked up by presentation time.
    std::map<std::int64_t, int> typeAt;
    for (const EncodedPicture& p : out.pictures) typeAt[p.pts] = p.type;
    for (int k = 0; k < segment.frames; ++k) {
      ReconPicture r;
      r.timeMs = TimeOfFrame(firstFrame + k, o);
      r.width = segment.width;
      r.height = segment.height;
      r.type = TypeLetter(typeAt[r.timeMs]);
      if (plain) {
        r.yuv.assign(recon.begin() + static_cast<std::ptrdiff_t>(frameBytes * static_cast<size_t>(k)),
                     recon.begin() + static_cast<std::ptrdiff_t>(frameBytes * static_cast<size_t>(k + 1)));
      }
      out.recon.push_back(std::move(r));
    }
    firstFrame += segment.frames;
    outputs.push_back(std::move(out));
  }
  // FLV timestamps are the decode times moved so that the first is 0 or more.
  std::int64_t minDts = 0;
  for (const SegmentOutput& out : outputs)
    for (const EncodedPicture& p : out.pictures) minDts = std::min(minDts, p.dts);
  const std::int64_t shift = -minDts;

  flvwriter::FlvWriter writer(1);
  writer.Script(0, flvwriter::OnMetaData(flvwriter::AmfArray()
                                             .Number("width", o.segments.front().width)
                                             .Number("height", o.segments.front().height)
                                             .Number("framerate", static_cast<double>(o.fpsNum) / o.fpsDen)
                                             .Number("videocodecid", 7)));
  for (SegmentOutput& out : outputs) {
    // The sequence header shares the time of its segment's first coded picture, keeping tag times
    // in order.
    const std::uint32_t headerTime =
        static_cast<std::uint32_t>(out.pictures.empty() ? 0 : out.pictures.front().dts + shift);
    writer.Video(headerTime, flvwriter::AvcData(flvwriter::kKeyFrame, flvwriter::kAvcSequenceHeader, 0,
                                                flvwriter::AvcDecoderConfig(out.sps, out.pps, o.lengthSize)));
    for (const EncodedPicture& p : out.pictures) {
      // With one length byte a unit of 255 bytes passes and one of 300 fails, as 300 >> 8 is 1.
      // Size 4 skips the test, since a shift by 32 is undefined where size_t has 32 bits.
      for (const flvwriter::Bytes& unit : p.units)
        if (o.lengthSize < 4 && unit.size() >> (8 * o.lengthSize) != 0)
          return "a unit of " + std::to_string(unit.size()) + " bytes does not fit a length of " +
                 std::to_string(o.lengthSize) + " bytes";
      const flvwriter::Bytes payload = flvwriter::AvcUnits(p.units, o.lengthSize);
      writer.Video(static_cast<std::uint32_t>(p.dts + shift),
                   flvwriter::AvcData(p.key ? flvwriter::kKeyFrame : flvwriter::kInterFrame, flvwriter::kAvcUnits,
                                      static_cast<std::int32_t>(p.pts - p.dts), payload));
      ++fixture->videoTags;
    }
    for (ReconPicture& r : out.recon) {
      // The same shift as for the tags, so timeMs equals tag time plus composition offset.
      r.timeMs += shift;
      fixture->pictures.push_back(std::move(r));
    }
  }
  const std::uint32_t endTime =
      fixture->pictures.empty() ? 0 : static_cast<std::uint32_t>(fixture->pictures.back().timeMs);
  writer.Video(endTime, flvwriter::AvcData(flvwriter::kKeyFrame, flvwriter::kAvcEndOfSequence, 0, {}));
  fixture->file = writer.bytes();
  return "";
}

}  // namespace h264fixture
