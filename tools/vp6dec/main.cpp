// vp6dec: decodes a VP6 elementary stream or the VP6 video of an FLV file
// with the plug-in's own decoder; writes YUV4MPEG2, per-frame MD5s or timings.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/cpu.h"
#include "flvimport_version.h"
#include "frame_output.h"
#include "stream_input.h"
#include "vp6/decoder.h"
#include "vp6/decoder_internal.h"

namespace {

// The version is joined by literal concatenation, so FLVIMPORT_VERSION has to be a string literal.
const char* kUsage = "vp6dec " FLVIMPORT_VERSION
                     ": the plug-in's VP6 decoder on its own\n"
                     "usage: vp6dec [options] IN [OUT.y4m]\n"
                     "Decodes IN, a VP6 elementary stream (each payload preceded by its length,\n"
                     "32-bit little-endian) or an FLV file (its VP6 video tags in file order, from\n"
                     "the first key frame, without frame-type-5 tags), post-processing off unless\n"
                     "--postproc is given.\n"
                     "OUT receives every frame as YUV4MPEG2 at the coded size; '-' is stdout.\n"
                     "\n"
                     "  --md5            print 'INDEX key|inter MD5' per frame (Y, U, V picture area)\n"
                     "  --limit N        stop after N output frames\n"
                     "  --skip N         decode but do not output the first N frames\n"
                     "  --frametimes     print each frame's decode time in microseconds on stderr\n"
                     "  --alpha-stream   FLV with alpha: decode the alpha payloads instead\n"
                     "  --cpu LEVEL      routines up to LEVEL: ref (plain reference), sse2, ssse3,\n"
                     "                   sse4.1, avx2, avx512 (default: the best this processor\n"
                     "                   runs; a higher one is lowered to it)\n"
                     "  --postproc L     post-process every frame at level L (0-4, default 0) with the\n"
                     "                   decoder's quantiserAverage before it is written\n"
                     "  --alpha-out A    VP6 with alpha: decode the alpha stream as the linked alpha\n"
                     "                   decoder (luma only) and write its luma to A (YUV4MPEG2)\n"
                     "  --alpha ALPHA    the alpha stream as a second elementary stream (default for\n"
                     "                   an FLV: its alpha payloads); links it for --bgra too\n"
                     "  --bgra DIR       write each frame's BGRA conversion to DIR/frame-NNNNN.bgra:\n"
                     "                   raw top-down rows of 4 x width bytes B, G, R, A (coded size)\n"
                     "  --help           this text\n"
                     "  --version        the version\n"
                     "\n"
                     "Rejected payloads are reported on stderr with their index; decoding goes on.\n"
                     "Exit status: 0 when every payload decoded, 1 when some were rejected, 2 on errors.\n";

struct Options {
  std::string input;
  std::string output;
  bool md5 = false;
  bool frameTimes = false;
  bool alpha = false;
  // All bits set places no restriction of its own; --cpu replaces the mask.
  std::uint32_t cpuMask = ~0u;
  // Negative means no limit. Zero is a real limit and ends the run before the first payload is
  // decoded.
  long limit = -1;
  long skip = 0;
  long postproc = 0;
  std::string alphaOut;
  std::string alphaIn;
  std::string bgraDir;
};

// YUV4MPEG2 output that stops, with a message, when the picture size changes.
struct Y4mSink {
  std::FILE* file = nullptr;
  // A negative width marks that no header has been written yet; the first frame fixes the size for
  // the whole file.
  int width = -1;
  int height = -1;
  // False on a write error.
  bool Write(const vp6::DecodedPlanes& planes, long index) {
    // No file counts as success. That covers an output that was not asked for as well as one
    // closed after a size change.
    if (!file) return true;
    if (width < 0) {
      width = planes.width;
      height = planes.height;
      vp6dec::WriteY4mHeader(file, width, height);
    } else if (planes.width != width || planes.height != height) {
      std::fprintf(stderr, "vp6dec: frame %ld changes the size to %dx%d; YUV4MPEG2 output stops\n", index, planes.width,
                   planes.height);
      // Close clears the file pointer, so later frames are dropped without repeating the message.
      // The result is still true because MD5s and BGRA files can go on at the new size.
      Close();
      return true;
    }
    return vp6dec::WriteY4mFrame(file, planes);
  }
  void Close() {
    // stdout is left open, and clearing the pointer lets Close run again at the end of main
    // without closing a file twice.
    if (file && file != stdout) std::fclose(file);
    file = nullptr;
  }
};

// Writes the pixels exactly as they lie in memory, four bytes each and without a header. Index 7
// becomes DIR/frame-00007.bgra; an index above 99999 simply gets more digits. The directory has to
// exist, since fopen does not create it.
bool WriteBgra(const std::string& dir, long index, const std::vector<std::uint32_t>& pixels) {
  char name[32];
  std::snprintf(name, sizeof name, "/frame-%05ld.bgra", index);
  std::FILE* f = std::fopen((dir + name).c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(pixels.data(), 4, pixels.size(), f) == pixels.size();
  // fclose comes first in the expression so that the file is closed even after a short write; its
  // result also catches errors that appear when buffered data is flushed.
  return std::fclose(f) == 0 && ok;
}

// The whole text has to be a decimal number: "12x" fails on the leftover x and "-1" on its sign.
// The value is overwritten even when the result is false.
bool ParseCount(const char* text, long& value) {
  char* end = nullptr;
  value = std::strtol(text, &end, 10);
  return end && *end == 0 && value >= 0;
}

// Answers the exit status when the program should end at once (0 after help or version, 2 on a
// usage error), or -1 when decoding should go ahead.
int ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Moves i onto the value, so the loop does not read it again as an option. The next argument
    // is taken whatever it looks like: in "--limit --md5" the count is "--md5", which is then
    // refused.
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--version") {
      std::puts("vp6dec " FLVIMPORT_VERSION);
      return 0;
    } else if (a == "--md5") {
      o.md5 = true;
    } else if (a == "--frametimes") {
      o.frameTimes = true;
    } else if (a == "--alpha-stream") {
      o.alpha = true;
    } else if (a == "--limit" || a == "--skip") {
      const char* v = next();
      if (!v || !ParseCount(v, a == "--limit" ? o.limit : o.skip)) {
        std::fprintf(stderr, "vp6dec: %s needs a count\n", a.c_str());
        return 2;
      }
    } else if (a == "--postproc") {
      const char* v = next();
      if (!v || !ParseCount(v, o.postproc) || o.postproc > 4) {
        std::fputs("vp6dec: --postproc takes a level 0-4\n", stderr);
        return 2;
      }
    } else if (a == "--alpha-out" || a == "--alpha" || a == "--bgra") {
      const char* v = next();
      if (!v) {
        std::fprintf(stderr, "vp6dec: %s needs a path\n", a.c_str());
        return 2;
      }
      (a == "--alpha-out" ? o.alphaOut : a == "--alpha" ? o.alphaIn : o.bgraDir) = v;
    } else if (a == "--cpu") {
      const char* v = next();
      // A missing value and an unknown level both end up as an empty optional and share one
      // message.
      const auto mask = v ? common::ParseCpuLevel(v) : std::nullopt;
      if (!mask) {
        std::fprintf(stderr, "vp6dec: --cpu takes one of %.*s\n", static_cast<int>(common::CpuLevelNames().size()),
                     common::CpuLevelNames().data());
        return 2;
      }
      o.cpuMask = *mask;
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      std::fprintf(stderr, "vp6dec: unknown option %s (see --help)\n", a.c_str());
      return 2;
    } else if (o.input.empty()) {
      o.input = a;
    } else if (o.output.empty()) {
      o.output = a;
    } else {
      std::fputs("vp6dec: too many arguments (see --help)\n", stderr);
      return 2;
    }
  }
  if (o.input.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (const int early = ParseOptions(argc, argv, o); early >= 0) return early;

  vp6dec::StreamInput input;
  std::string error;
  // With --alpha-stream the alpha payloads of an FLV become the main stream and pass through the
  // picture path below. An elementary stream has a single kind of payload, so the choice has no
  // effect there.
  if (!vp6dec::LoadStream(o.input, o.alpha ? vp6dec::FlvPayloadKind::Alpha : vp6dec::FlvPayloadKind::Picture, input,
                          error)) {
    std::fprintf(stderr, "vp6dec: %s\n", error.c_str());
    return 2;
  }
  for (const std::string& w : input.warnings) std::fprintf(stderr, "vp6dec: %s\n", w.c_str());

  // The alpha stream: a second elementary stream, or the FLV's alpha payloads.
  const bool withAlpha = !o.alphaOut.empty() || !o.alphaIn.empty();
  vp6dec::StreamInput alphaInput;
  if (withAlpha) {
    if (o.alphaIn.empty() && !input.isFlv) {
      std::fputs("vp6dec: --alpha-out on an elementary stream needs --alpha ALPHA\n", stderr);
      return 2;
    }
    // Without a file of its own, the alpha stream comes from loading the same FLV a second time
    // with the other payload kind.
    if (!vp6dec::LoadStream(o.alphaIn.empty() ? o.input : o.alphaIn, vp6dec::FlvPayloadKind::Alpha, alphaInput,
                            error)) {
      std::fprintf(stderr, "vp6dec: %s\n", error.c_str());
      return 2;
    }
  }

  Y4mSink out;
  Y4mSink alphaOut;
  // Both sinks are opened before any decoding, so a bad path fails early. The pairs hold pointers
  // because the loop has to set the file in the sinks themselves.
  for (auto [path, sink] : {std::pair{&o.output, &out}, std::pair{&o.alphaOut, &alphaOut}}) {
    if (path->empty()) continue;
    sink->file = *path == "-" ? stdout : std::fopen(path->c_str(), "wb");
    if (!sink->file) {
      std::fprintf(stderr, "vp6dec: cannot write %s\n", path->c_str());
      return 2;
    }
  }
  // MD5 lines move to stderr as soon as either video output uses stdout, otherwise text would land
  // in the middle of the YUV4MPEG2 data.
  std::FILE* text = out.file == stdout || alphaOut.file == stdout ? stderr : stdout;

  vp6::DecoderSettings settings;
  settings.cpuMask = o.cpuMask;
  settings.fixedPostProcLevel = static_cast<int>(o.postproc);
  vp6::Vp6Decoder* decoder = vp6::CreateDecoder(settings);
  vp6::Vp6Decoder* alphaDecoder = withAlpha ? vp6::CreateDecoder(settings) : nullptr;
  if (!decoder || (withAlpha && !alphaDecoder)) {
    std::fputs("vp6dec: out of memory\n", stderr);
    return 2;
  }
  std::vector<std::uint32_t> bgra;
  int rejected = 0;
  // decoded numbers the frames obtained, skipped ones included, while written counts those past
  // --skip and is what --limit is held against. With --skip 2 --limit 3 and good payloads, five
  // are decoded and frames 2, 3 and 4 are output.
  long decoded = 0;
  long written = 0;
  for (std::size_t i = 0; i < input.payloads.size(); ++i) {
    if (o.limit >= 0 && written >= o.limit) break;
    // Alpha first, as the importer does: decode, get its frame, link it to the picture.
    bool alphaFrame = false;
    // Pictures and alpha are paired by position in their lists. When the alpha list is shorter,
    // alphaFrame stays false for the remaining pictures and nothing more goes to the alpha output.
    if (alphaDecoder && i < alphaInput.payloads.size()) {
      const vp6dec::PayloadSpan& a = alphaInput.payloads[i];
      const vp6::Vp6DecoderState* as = vp6::DecoderState(alphaDecoder);
      // The operands of && run left to right, so as->width and as->height are read after the
      // payload has been decoded and carry the size it may have set.
      alphaFrame = vp6::DecodePayload(alphaDecoder, alphaInput.bytes.data() + a.offset,
                                      static_cast<std::uint32_t>(a.length)) == vp6::Vp6Result::Ok &&
                   vp6::GetFrame(alphaDecoder, nullptr, as->width, as->height) == vp6::Vp6Result::Ok;
      if (!alphaFrame) std::fprintf(stderr, "vp6dec: alpha payload %zu gave no frame\n", i);
      vp6::LinkAlpha(decoder, alphaDecoder);
    }
    const vp6dec::PayloadSpan& span = input.payloads[i];
    const std::uint8_t* payload = input.bytes.data() + span.offset;
    // The timed span holds the picture's DecodePayload alone; alpha decoding, GetFrame and all
    // writing fall outside it.
    const auto t0 = std::chrono::steady_clock::now();
    const vp6::Vp6Result result = vp6::DecodePayload(decoder, payload, static_cast<std::uint32_t>(span.length));
    const auto t1 = std::chrono::steady_clock::now();
    if (result != vp6::Vp6Result::Ok) {
      // Messages use the payload index, output uses the frame index. If payload 1 of three is
      // rejected, frames 0 and 1 come from payloads 0 and 2.
      std::fprintf(stderr, "vp6dec: payload %zu rejected (%s)\n", i, vp6::Describe(vp6::LastReason(decoder)));
      ++rejected;
      continue;
    }
    const vp6::Vp6DecoderState* state = vp6::DecoderState(decoder);
    // Rows are packed: a width of 176 gives a stride of 704 bytes. The size is read anew for each
    // payload because a stream may change it.
    vp6::BgraOutputDesc desc{3, state->width, state->height, 0, 4 * state->width, nullptr};
    if (!o.bgraDir.empty()) {
      // assign can move the buffer when the size grows, so the descriptor's pointer is taken
      // afterwards.
      bgra.assign(static_cast<std::size_t>(state->width) * state->height, 0);
      desc.pixels = bgra.data();
    }
    // GetFrame runs even when no BGRA is wanted, then with a null descriptor; the planes used
    // below are fetched after it.
    if (vp6::GetFrame(decoder, o.bgraDir.empty() ? nullptr : &desc, state->width, state->height) !=
        vp6::Vp6Result::Ok) {
      std::fprintf(stderr, "vp6dec: payload %zu decoded but gave no frame\n", i);
      ++rejected;
      continue;
    }
    const long index = decoded++;
    // Skipped frames still had to be decoded, since later inter frames are predicted from earlier
    // ones.
    if (index < o.skip) continue;
    ++written;
    const vp6::DecodedPlanes planes = vp6::LastOutputPlanes(decoder);
    // The top bit of a VP6 payload's first byte is clear for a key frame: 0x3C is key, 0xBC is
    // inter. The length test keeps an empty payload from being read.
    const bool key = span.length > 0 && (payload[0] & 0x80) == 0;
    if (o.md5) std::fprintf(text, "%ld %s %s\n", index, key ? "key" : "inter", vp6dec::FrameMd5(planes).c_str());
    if (o.frameTimes)
      std::fprintf(stderr, "frame %ld: %.1f us\n", index, std::chrono::duration<double, std::micro>(t1 - t0).count());
    vp6::DecodedPlanes alphaPlanes{};
    if (alphaFrame) {
      alphaPlanes = vp6::LastOutputPlanes(alphaDecoder);
      alphaPlanes.u = alphaPlanes.v = nullptr;  // luma only: written with grey chroma
    }
    // The chain stops at the first failed write. Outputs that were not requested answer true and
    // do not hold up the others.
    const bool ok = out.Write(planes, index) && (!alphaFrame || alphaOut.Write(alphaPlanes, index)) &&
                    (o.bgraDir.empty() || WriteBgra(o.bgraDir, index, bgra));
    if (!ok) {
      std::fputs("vp6dec: write failed\n", stderr);
      vp6::DestroyDecoder(decoder);
      vp6::DestroyDecoder(alphaDecoder);
      // A write error ends the run with 2, whereas rejected payloads are only counted and turn the
      // final status into 1.
      return 2;
    }
  }
  vp6::DestroyDecoder(decoder);
  vp6::DestroyDecoder(alphaDecoder);
  out.Close();
  alphaOut.Close();
  return rejected ? 1 : 0;
}
