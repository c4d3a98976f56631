// h263dec: decodes the H.263 video (codec 2) of an FLV file, or a stream of the test-stream
// writer, with the plug-in's own decoder; writes YUV4MPEG2, per-picture MD5s or timings.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "common/cpu.h"
#include "flvimport_version.h"
#include "h263/decoder.h"
#include "picture_input.h"
#include "picture_output.h"

namespace {

// Splits one input into bare pictures and runs them in order through a single decoder, so that an
// inter picture finds the picture it builds on. The command line is first parsed into an Options
// value that main then reads; parsing can also end the program at once. A decoded picture past the
// skip count goes to the MD5 lines, the YUV4MPEG2 output or both, while a rejected one is counted
// and the loop goes on. That count decides between exit status 0 and 1; failing options, input or
// output give 2.
const char* kHeader = "h263dec " FLVIMPORT_VERSION ": the plug-in's H.263 decoder on its own\n";

const char* kUsage =
    "usage: h263dec [options] IN [OUT.y4m]\n"
    "Decodes IN, an FLV file (its codec-2 video tags in file order, frame-type-5 tags\n"
    "and tags without a picture left out) or an elementary stream (each bare picture\n"
    "preceded by its length, 32-bit little-endian).\n"
    "OUT receives every decoded picture as YUV4MPEG2 (picture area); '-' is stdout.\n"
    "\n"
    "  --md5            print 'INDEX key|inter|disp MD5' per picture (Y, U, V picture\n"
    "                   area); a rejected picture prints 'INDEX kind ERROR reason'\n"
    "  --limit N        stop after N output pictures\n"
    "  --skip N         decode but do not output the first N pictures\n"
    "  --frametimes     print each picture's decode time in microseconds on stderr\n"
    "  --cpu LEVEL      block routines up to LEVEL (ref, sse2, avx2, ...; default: all the CPU has)\n"
    "  --help           this text\n"
    "  --version        the version\n"
    "\n"
    "INDEX counts every picture from the start of the input, rejected ones included;\n"
    "decoding goes on after a rejected picture.\n"
    "Exit status: 0 when every picture decoded, 1 when some were rejected, 2 on errors.\n";

struct Options {
  std::string input;
  std::string output;
  bool md5 = false;
  bool frameTimes = false;
  // Negative means no limit. ParseCount refuses negative numbers, so the user cannot enter this
  // value.
  long limit = -1;
  long skip = 0;
  std::uint32_t cpuMask = common::kCpuAllFlags;
};

// Accepts a whole decimal number of zero or more. For "12x" strtol stops at the x, so *end is not
// 0 and the text is refused. value is overwritten even then, so callers must go by the result.
bool ParseCount(const char* text, long& value) {
  char* end = nullptr;
  value = std::strtol(text, &end, 10);
  return end && end != text && *end == 0 && value >= 0;
}

// Returns -1 when the program should go on, otherwise the exit status to end with: 0 after --help
// or --version, 2 after an error.
int ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Moves i on to the option's value, so the loop does not take it for an option or file name;
    // null when the command line ends here.
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--help" || a == "-h") {
      std::fputs(kHeader, stdout);
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--version") {
      std::puts("h263dec " FLVIMPORT_VERSION);
      return 0;
    } else if (a == "--md5") {
      o.md5 = true;
    } else if (a == "--frametimes") {
      o.frameTimes = true;
    } else if (a == "--limit" || a == "--skip") {
      const char* v = next();
      if (!v || !ParseCount(v, a == "--limit" ? o.limit : o.skip)) {
        std::fprintf(stderr, "h263dec: %s needs a count\n", a.c_str());
        return 2;
      }
    } else if (a == "--cpu") {
      const char* v = next();
      const std::optional<std::uint32_t> mask = v ? common::ParseCpuLevel(v) : std::nullopt;
      if (!mask) {
        std::fprintf(stderr, "h263dec: --cpu takes one of %.*s\n", static_cast<int>(common::CpuLevelNames().size()),
                     common::CpuLevelNames().data());
        return 2;
      }
      o.cpuMask = *mask;
    } else if (a.size() > 1 && a[0] == '-') {
      // A lone '-' has size 1 and does not get here: it is taken as a file name, and main reads it
      // as stdout when it is OUT.
      std::fprintf(stderr, "h263dec: unknown option %s (see --help)\n", a.c_str());
      return 2;
    } else if (o.input.empty()) {
      o.input = a;
    } else if (o.output.empty()) {
      o.output = a;
    } else {
      std::fputs("h263dec: too many arguments (see --help)\n", stderr);
      return 2;
    }
  }
  if (o.input.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  return -1;
}

const char* KindOfType(h263::PictureType type) {
  switch (type) {
    case h263::PictureType::kIntra: return "key";
    case h263::PictureType::kInter: return "inter";
    case h263::PictureType::kDisposable: return "disp";
  }
  return "inter";
}

// The kind of a rejected picture: from its header when that was read, else from the tag's frame type.
const char* KindOfRejected(const h263::Decoder& decoder, int frameType) {
  if (decoder.lastHeaderComplete()) return KindOfType(decoder.lastHeader().type);
  // Frame type 4 counts as a key picture too. Pictures of an elementary stream carry 0 and so come
  // out as "inter".
  return frameType == 1 || frameType == 4 ? "key" : frameType == 3 ? "disp" : "inter";
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (const int early = ParseOptions(argc, argv, o); early >= 0) return early;

  h263dec::PictureInput input;
  std::string error;
  if (!h263dec::LoadPictures(o.input, input, error)) {
    std::fprintf(stderr, "h263dec: %s\n", error.c_str());
    return 2;
  }
  for (const std::string& w : input.warnings) std::fprintf(stderr, "h263dec: %s\n", w.c_str());

  std::FILE* out = nullptr;
  if (!o.output.empty()) {
    out = o.output == "-" ? stdout : std::fopen(o.output.c_str(), "wb");
    if (!out) {
      std::fprintf(stderr, "h263dec: cannot write %s\n", o.output.c_str());
      return 2;
    }
  }
  // With the video on stdout the MD5 lines move to stderr, since text between the frames would
  // break the YUV4MPEG2 stream.
  std::FILE* text = out == stdout ? stderr : stdout;

  h263::Decoder decoder(common::CpuFlagsMasked(o.cpuMask));
  std::uint32_t y4mWidth = 0;
  std::uint32_t y4mHeight = 0;
  int rejected = 0;
  long written = 0;
  for (std::size_t i = 0; i < input.pictures.size(); ++i) {
    // Tested before decoding, so --limit 0 decodes nothing. Only output pictures count here, not
    // skipped or rejected ones.
    if (o.limit >= 0 && written >= o.limit) break;
    const h263dec::PictureSpan& span = input.pictures[i];
    const auto t0 = std::chrono::steady_clock::now();
    // Skipped pictures are decoded as well, because later inter pictures are predicted from
    // earlier ones.
    const h263::DecodeError result = decoder.Decode(input.bytes.data() + span.offset, span.length);
    const auto t1 = std::chrono::steady_clock::now();
    // The index includes rejected pictures: with --skip 2, pictures 0 and 1 stay silent even if
    // one of them was rejected.
    const bool shown = static_cast<long>(i) >= o.skip;
    if (result != h263::DecodeError::kNone) {
      // Counted before the skip test, so a rejected picture within the skipped range still makes
      // the exit status 1.
      ++rejected;
      if (shown && o.md5) {
        std::fprintf(text, "%zu %s ERROR %s\n", i, KindOfRejected(decoder, span.frameType),
                     h263::DecodeErrorText(result));
      } else if (!o.md5) {
        std::fprintf(stderr, "h263dec: picture %zu rejected: %s\n", i, h263::DecodeErrorText(result));
      }
      continue;
    }
    if (o.frameTimes) {
      std::fprintf(stderr, "picture %zu: %.1f us\n", i, std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    if (!shown) continue;
    // Counts with --md5 alone too, so --limit works without an output file.
    ++written;
    const h263::DecodedPicture picture = decoder.Picture();
    if (o.md5) std::fprintf(text, "%zu %s %s\n", i, KindOfType(picture.type), h263dec::PictureMd5(picture).c_str());
    if (out) {
      // Width 0 marks that no header has been written. The first output picture sets the size for
      // the whole stream.
      if (y4mWidth == 0) {
        y4mWidth = picture.width;
        y4mHeight = picture.height;
        h263dec::WriteY4mHeader(out, y4mWidth, y4mHeight);
      } else if (picture.width != y4mWidth || picture.height != y4mHeight) {
        std::fprintf(stderr, "h263dec: picture %zu changes the size to %ux%u; YUV4MPEG2 output stops\n", i,
                     picture.width, picture.height);
        if (out != stdout) std::fclose(out);
        // The header holds one size for all frames, so video output ends here while decoding and
        // MD5 lines go on. The null pointer keeps later pictures from being written and the file
        // from being closed twice.
        out = nullptr;
        continue;
      }
      if (!h263dec::WriteY4mFrame(out, picture)) {
        std::fputs("h263dec: write failed\n", stderr);
        return 2;
      }
    }
  }
  // fclose flushes what is still buffered, so a full disk may show up only here.
  if (out && out != stdout && std::fclose(out) != 0) {
    std::fputs("h263dec: write failed\n", stderr);
    return 2;
  }
  return rejected ? 1 : 0;
}
