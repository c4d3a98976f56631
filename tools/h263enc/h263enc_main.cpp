// h263enc: writes H.263 test streams with the test-stream writer, as an elementary stream (each
// bare picture preceded by its length, 32-bit little-endian) or, for OUT ending in ".flv", an FLV
// file of codec-2 video tags; --recon writes the writer's own reconstruction as YUV4MPEG2, which
// h263dec must reproduce exactly.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "flvimport_version.h"
#include "flvwriter/flv_writer.h"
#include "h263enc/writer/encoder.h"
#include "picture_output.h"

namespace {

// (--version is the stream's header version here; --help shows the program's.)
const char* kHeader = "h263enc " FLVIMPORT_VERSION ": write H.263 test streams\n";

const char* kUsage =
    "usage: h263enc [options] OUT\n"
    "  --size WxH         picture size (default 176x144)\n"
    "  --frames N         pictures (default 10)\n"
    "  -q N               quantiser 1..31 (default 8)\n"
    "  --key-interval N   an intra picture every N pictures (default 100)\n"
    "  --disposable N     every N-th inter picture disposable (default 0: none)\n"
    "  --scene NAME       pan, moving-object, zoom, scene-cut, still (default pan)\n"
    "  --version V        header version 0 or 1 (default 1)\n"
    "  --custom16         custom sizes with 16-bit fields even when 8 bits suffice\n"
    "  --dquant N         every N-th macroblock changes the quantiser\n"
    "  --four-vectors N   every N-th inter macroblock has four vectors\n"
    "  --intra N          every N-th macroblock of inter pictures is intra\n"
    "  --escape N         every N-th coefficient event is escaped\n"
    "  --stuffing N       stuffing before every N-th macroblock\n"
    "  --random-vectors   vectors at random over the whole range\n"
    "  --seed N           seed of the scene and of the random choices (default 1)\n"
    "  --recon FILE       the writer's reconstruction as YUV4MPEG2\n";

// Accepts whole decimal numbers from 0 to 1000000, so the result fits an int and is never
// negative. On failure value keeps its default.
bool ParseInt(const char* text, int& value) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (!end || end == text || *end != 0 || v < 0 || v > 1000000) return false;
  value = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  h263writer::EncoderConfig config;
  int width = 176, height = 144, frames = 10, quantiser = 8, keyInterval = 100, disposable = 0, seed = 1;
  vp6writer::Motion motion = vp6writer::Motion::Pan;
  std::string out, recon;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Only a look at the next argument: an option that uses it must also step i, or the value
    // would be parsed as an argument of its own.
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    // Ends the program with status 2 when the value is missing or malformed, so the branches below
    // need no error handling of their own.
    auto number = [&](int& target) {
      if (!v || !ParseInt(v, target)) {
        std::fprintf(stderr, "h263enc: %s needs a number\n", a.c_str());
        std::exit(2);
      }
      ++i;
    };
    if (a == "--help" || a == "-h") {
      std::fputs(kHeader, stdout);
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--size") {
      // %d also reads negative numbers, hence the lower bounds. sscanf writes straight into width
      // and height, but a refused size returns before they are used.
      if (!v || std::sscanf(v, "%dx%d", &width, &height) != 2 || width < 1 || height < 1 || width > 4096 ||
          height > 4096) {
        std::fputs("h263enc: --size takes WxH (1..4096)\n", stderr);
        return 2;
      }
      ++i;
    } else if (a == "--frames") {
      number(frames);
    } else if (a == "-q") {
      number(quantiser);
    } else if (a == "--key-interval") {
      number(keyInterval);
    } else if (a == "--disposable") {
      number(disposable);
    } else if (a == "--version") {
      // Any number ParseInt takes is stored here; versions above 1 are refused after the loop.
      number(config.version);
    } else if (a == "--dquant") {
      number(config.dquantEvery);
    } else if (a == "--four-vectors") {
      number(config.fourVectorEvery);
    } else if (a == "--intra") {
      number(config.intraEvery);
    } else if (a == "--escape") {
      number(config.escapeEvery);
    } else if (a == "--stuffing") {
      number(config.stuffingEvery);
    } else if (a == "--seed") {
      number(seed);
    } else if (a == "--custom16") {
      config.sizeCoding = h263writer::SizeCoding::kCustom16;
    } else if (a == "--random-vectors") {
      config.randomVectors = true;
    } else if (a == "--recon") {
      if (!v) {
        std::fputs("h263enc: --recon needs a file\n", stderr);
        return 2;
      }
      recon = v;
      ++i;
    } else if (a == "--scene") {
      const std::string s = v ? v : "";
      ++i;
      if (s == "pan")
        motion = vp6writer::Motion::Pan;
      else if (s == "moving-object")
        motion = vp6writer::Motion::MovingObject;
      else if (s == "zoom")
        motion = vp6writer::Motion::Zoom;
      else if (s == "scene-cut")
        motion = vp6writer::Motion::SceneCut;
      else if (s == "still")
        motion = vp6writer::Motion::Still;
      else {
        std::fprintf(stderr, "h263enc: unknown scene '%s'\n", s.c_str());
        return 2;
      }
    } else if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "h263enc: unknown option %s (see --help)\n", a.c_str());
      return 2;
    } else {
      // A later file name replaces an earlier one, so the last one given is written.
      out = a;
    }
  }
  // Ranges are checked once all options are read, so their order does not matter. ParseInt already
  // rules out negative numbers, which leaves 0 and values that are too large: -q 0, -q 32 and
  // --key-interval 0 all end here.
  if (out.empty() || quantiser < 1 || quantiser > 31 || keyInterval < 1 || config.version > 1) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // The same seed drives both the scenes and the encoder's random choices. It cannot be negative,
  // so the cast keeps its value.
  config.seed = static_cast<std::uint32_t>(seed);
  std::vector<vp6writer::Picture> scenes;
  // All source pictures are made up front and held in memory, so memory use grows with --frames
  // and the picture size.
  for (int k = 0; k < frames; ++k) scenes.push_back(vp6writer::MakeScene(motion, width, height, k, config.seed));
  const auto pictures = h263writer::EncodeSequence(config, scenes, quantiser, keyInterval, disposable);

  std::vector<std::uint8_t> bytes;
  // The size test keeps the subtraction from wrapping and asks for at least one character before
  // the ending: "a.flv" compares from position 1. Case matters, so a name ending in ".FLV" gets an
  // elementary stream.
  if (out.size() > 4 && out.compare(out.size() - 4, 4, ".flv") == 0) {
    flvwriter::FlvWriter flv(1);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      const h263writer::PictureKind kind = pictures[i].kind;
      // The tag's frame type has to agree with the picture's own kind, since h263dec falls back on
      // it to name a rejected picture whose header could not be read.
      const flvwriter::FrameType type = kind == h263writer::PictureKind::kIntra        ? flvwriter::kKeyFrame
                                        : kind == h263writer::PictureKind::kDisposable ? flvwriter::kDisposableFrame
                                                                                       : flvwriter::kInterFrame;
      // Pictures are 40 ms apart, 25 per second: picture 3 gets timestamp 120.
      flv.Video(static_cast<std::uint32_t>(40 * i), flvwriter::VideoData(type, flvwriter::kH263, pictures[i].bytes));
    }
    bytes = flv.bytes();
  } else {
    bytes = h263writer::ElementaryStream(pictures);
  }
  if (!flvwriter::WriteBytes(out, bytes)) {
    std::fprintf(stderr, "h263enc: cannot write %s\n", out.c_str());
    return 2;
  }
  // Comes after the stream has been written, so a failure here returns 2 but leaves the finished
  // stream in place.
  if (!recon.empty()) {
    std::FILE* f = std::fopen(recon.c_str(), "wb");
    bool ok = f != nullptr;
    if (ok) h263dec::WriteY4mHeader(f, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    // Uses the same frame writer as h263dec, so the two outputs can be compared byte for byte. ok
    // is tested first, which keeps a null f from being used when the file did not open and stops
    // writing after the first failure.
    for (const auto& p : pictures) ok = ok && h263dec::WriteY4mFrame(f, h263writer::DecodedViewOf(p.reconstruction));
    // The file is closed even after a failed write, and a failed close counts as a write error
    // because buffered data may be lost.
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok) {
      std::fprintf(stderr, "h263enc: cannot write %s\n", recon.c_str());
      return 2;
    }
  }
  return 0;
}
