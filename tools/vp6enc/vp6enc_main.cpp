// vp6enc: writes VP6 test streams from YUV4MPEG2 input or synthetic pictures.
// Output is the plain elementary-stream file that vp6dec reads: each payload
// preceded by its length as a 32-bit little-endian number.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <map>
#include <string>

#include "flvimport_version.h"
#include "vp6enc/writer/encoder.h"
#include "vp6enc/writer/flv_file.h"
#include "vp6enc/writer/picture.h"
#include "vp6enc/writer/stream_file.h"
#include "vp6enc/writer/y4m.h"

using namespace vp6writer;

namespace {

// One input of pictures behind a common Open and Read: either a YUV4MPEG2 file or a generator.
// Open must succeed before Read, because it settles which of the two Read draws from.
struct Source {
  Y4mReader y4m;
  bool synthetic = false;
  bool scene = false;
  Pattern pattern = Pattern::Mixed;
  Motion motion = Motion::Pan;
  // These apply to generated pictures; a YUV4MPEG2 input goes through the reader without them.
  // next is the number of the picture to generate, counted from 0.
  int width = 176, height = 144, frames = 30, next = 0;

  bool Open(const std::string& source, std::string& error) {
    static const std::map<std::string, Pattern> patterns = {{"gradient", Pattern::Gradient},
                                                            {"edges", Pattern::Edges},
                                                            {"noise", Pattern::Noise},
                                                            {"text", Pattern::Text},
                                                            {"mixed", Pattern::Mixed}};
    static const std::map<std::string, Motion> motions = {{"pan", Motion::Pan},
                                                          {"moving-object", Motion::MovingObject},
                                                          {"zoom", Motion::Zoom},
                                                          {"scene-cut", Motion::SceneCut},
                                                          {"still", Motion::Still}};
    // rfind with position 0 can match only at the start, which makes it a prefix test; a file name
    // with "scene:" further in is still opened as a file.
    if (source.rfind("pattern:", 0) == 0 || source.rfind("scene:", 0) == 0) {
      synthetic = true;
      // One of the two prefixes has matched by now, so the first letter is enough to tell them
      // apart.
      scene = source[0] == 's';
      const std::string name = source.substr(source.find(':') + 1);
      // Names are checked here so that at() below finds its key and does not throw.
      if (scene ? !motions.count(name) : !patterns.count(name)) {
        error = "unknown synthetic input " + source;
        return false;
      }
      if (scene)
        motion = motions.at(name);
      else
        pattern = patterns.at(name);
      return true;
    }
    return y4m.Open(source, error);
  }
  bool Read(Picture& p) {
    if (!synthetic) return y4m.Read(p);
    // A frame count of zero or less yields no picture at all, which main reports as having no
    // input frames.
    if (next >= frames) return false;
    // Scenes receive the picture number counted from 0, patterns the number counted from 1.
    p = scene ? MakeScene(motion, width, height, next)
              : MakePattern(pattern, width, height, static_cast<uint32_t>(next + 1));
    ++next;
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"vp6enc " FLVIMPORT_VERSION ": write a VP6 elementary stream (length-prefixed payloads)"};
  // Options start with '-' on every system (CLI11 also takes '/' on Windows), so an
  // absolute path such as /tmp/clip.flv stays a file name.
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", "vp6enc " FLVIMPORT_VERSION);
  std::string input, output, alphaInput, alphaOutput, reconOutput, size = "176x144";
  EncoderConfig config;
  // Options that need translating or belong to a single frame are parsed into locals; the others
  // are bound straight to the fields of config.
  int quantiser = 40, keyInterval = 0, goldenInterval = 0, limit = 0, skip = 0, outOfLimitsEvery = 0, frames = 30;
  std::string coefUpdates = "optimal", reorder = "none", modeUpdates = "none";
  bool noSeparate = false, noVectorUpdates = false;
  app.add_option("input", input, "IN.y4m, '-' for stdin, or pattern:NAME / scene:NAME")->required();
  app.add_option("output", output, "OUT.vp6, '-' for stdout")->required();
  app.add_option("--quantiser,-q", quantiser, "quantiser 0..63 (63 = finest)")->check(CLI::Range(0, 63));
  app.add_option("--stream-version", config.version, "stream version 0..8")->check(CLI::Range(0, 8));
  app.add_option("--profile", config.profile, "profile 0..3 (0: no filter fields)")->check(CLI::Range(0, 3));
  app.add_flag("--no-separate", noSeparate, "profile 1-3: coefficients follow the modes in one partition");
  app.add_flag("--huffman", config.huffman, "Huffman-coded coefficient tokens");
  app.add_option("--filter-mode", config.filterMode, "0 bilinear, 1 four-tap, 2 adaptive")->check(CLI::Range(0, 2));
  app.add_option("--variance-threshold", config.varianceThreshold, "adaptive filter: 5-bit variance threshold")
      ->check(CLI::Range(0, 31));
  app.add_option("--vector-length", config.vectorLengthCode, "adaptive filter: vector length code 0..7")
      ->check(CLI::Range(0, 7));
  app.add_option("--filter-selection", config.filterSelection, "four-tap filter set 0..15 (version 8)")
      ->check(CLI::Range(0, 15));
  app.add_option("--loop-filter", config.loopFilter, "prediction loop filter: 0 off, 2 or 3 on")
      ->check(CLI::IsMember({0, 2, 3}));
  app.add_option("--coef-updates", coefUpdates, "none | optimal | random")
      ->check(CLI::IsMember({"none", "optimal", "random"}));
  app.add_option("--reorder", reorder, "scan reorder updates: none | adaptive | random")
      ->check(CLI::IsMember({"none", "adaptive", "random"}));
  app.add_option("--mode-updates", modeUpdates, "none | vectors | deltas | both")
      ->check(CLI::IsMember({"none", "vectors", "deltas", "both"}));
  app.add_flag("--no-vector-updates", noVectorUpdates, "never update the vector probabilities");
  app.add_flag("--mode-variety", config.modeVariety, "force every macroblock mode now and then");
  app.add_option("--key-interval", keyInterval, "a key frame every N frames (0: first only)");
  app.add_option("--golden-interval", goldenInterval, "golden refresh every N inter frames (0: never)");
  app.add_flag("--random-syntax", config.randomSyntax, "valid but random modes, vectors and tokens");
  app.add_option("--seed", config.seed, "random seed");
  app.add_option("--out-of-limits-every", outOfLimitsEvery,
                 "random syntax: every Nth inter frame has a vector just outside the limits");
  app.add_option("--limit", limit, "encode at most N frames");
  app.add_option("--skip", skip, "skip the first N input frames");
  app.add_option("--size", size, "synthetic input size WxH");
  app.add_option("--frames", frames, "synthetic input frame count");
  app.add_option("--alpha-in", alphaInput, "Y4M whose luma is the alpha plane: also write an alpha stream");
  app.add_option("--alpha-out", alphaOutput, "output of the alpha stream");
  app.add_option("--recon", reconOutput, "write the encoder's reconstruction as Y4M");
  // Zero stands for "no FLV". The PositiveNumber check refuses a zero on the command line, so the
  // two cannot be confused.
  double flvRate = 0;
  app.add_option("--flv", flvRate,
                 "write an FLV file at this frame rate instead of an elementary stream "
                 "(VP6 with alpha when --alpha-in is given)")
      ->check(CLI::PositiveNumber);
  // The macro returns from main by itself on a parse error and also after --help or --version.
  CLI11_PARSE(app, argc, argv);

  // The command line names what to switch off while config holds what is on, hence the negations.
  config.separatedCoefficients = !noSeparate;
  config.vectorUpdates = !noVectorUpdates;
  // IsMember has already limited the text to the listed words, so the last branch of each of these
  // chains stands for exactly one remaining word.
  config.coefficientUpdates = coefUpdates == "none"     ? CoefficientUpdates::None
                              : coefUpdates == "random" ? CoefficientUpdates::Random
                                                        : CoefficientUpdates::Optimal;
  config.reorder = reorder == "none"     ? ReorderUpdates::None
                   : reorder == "random" ? ReorderUpdates::Random
                                         : ReorderUpdates::Adaptive;
  config.modeUpdates = modeUpdates == "none"      ? ModeUpdates::None
                       : modeUpdates == "vectors" ? ModeUpdates::WeightVectors
                       : modeUpdates == "deltas"  ? ModeUpdates::Deltas
                                                  : ModeUpdates::Both;
  // Profile 0 is exempt from this test; for profiles 1 to 3, --huffman and --no-separate exclude
  // each other.
  if (config.huffman && config.profile != 0 && !config.separatedCoefficients) {
    std::fprintf(stderr, "vp6enc: --huffman needs a separate coefficient partition\n");
    return 2;
  }
  // An FLV carries the alpha payloads inside its own tags, so a separate alpha output is required
  // only for elementary streams.
  if (!alphaInput.empty() && alphaOutput.empty() && flvRate == 0) {
    std::fprintf(stderr, "vp6enc: --alpha-in needs --alpha-out\n");
    return 2;
  }

  Source source, alphaSource;
  std::string error;
  // Both numbers have to parse: "176" alone yields one and is refused. The bound of 4080 is 255
  // macroblocks of 16 pixels. The check runs for file input too, where the default size passes.
  if (std::sscanf(size.c_str(), "%dx%d", &source.width, &source.height) != 2 || source.width <= 0 ||
      source.height <= 0 || source.width > 4080 || source.height > 4080) {
    std::fprintf(stderr, "vp6enc: bad --size %s\n", size.c_str());
    return 2;
  }
  source.frames = frames;
  if (!source.Open(input, error) || (!alphaInput.empty() && !alphaSource.Open(alphaInput, error))) {
    std::fprintf(stderr, "vp6enc: %s\n", error.c_str());
    return 1;
  }
  // The alpha input may be synthetic as well and then takes the picture's size and count. Setting
  // them after Open is early enough, since Read is what uses them.
  alphaSource.width = source.width;
  alphaSource.height = source.height;
  alphaSource.frames = frames;

  // Picture and alpha share the settings but not the encoder, so each stream is built on its own
  // earlier frames.
  Encoder encoder(config), alphaEncoder(config);
  std::vector<Payload> payloads, alphaPayloads;
  std::vector<bool> keyFrames;
  std::FILE* recon = nullptr;
  if (!reconOutput.empty()) recon = std::fopen(reconOutput.c_str(), "wb");
  // Declared outside the loop because the FLV size is taken from picture after the loop has ended.
  Picture picture, alpha;
  int index = 0, sinceKey = 0;
  try {
    while (source.Read(picture)) {
      // Alpha is read before the skip test, so a skipped picture also uses up its alpha picture
      // and the two inputs stay in step.
      const bool haveAlpha = !alphaInput.empty() && alphaSource.Read(alpha);
      if (index++ < skip) continue;
      // Zero means no limit. The count is of encoded frames, so --skip 5 --limit 10 encodes input
      // frames 5 to 14.
      if (limit > 0 && static_cast<int>(payloads.size()) >= limit) break;
      // Counts output frames rather than input frames, so the first one encoded is a key frame
      // whatever --skip says. With --key-interval 10, frames 0, 10 and 20 are key frames.
      const int n = static_cast<int>(payloads.size());
      FrameControl control;
      control.quantiser = quantiser;
      control.keyFrame = n == 0 || (keyInterval > 0 && n % keyInterval == 0);
      // Number of inter frames since the last key frame, the current one included. With a golden
      // interval of 3 the refresh falls on the 3rd, 6th and 9th inter frame, and the count starts
      // over at each key frame.
      sinceKey = control.keyFrame ? 0 : sinceKey + 1;
      control.goldenRefresh = !control.keyFrame && goldenInterval > 0 && sinceKey % goldenInterval == 0;
      // The first inter frame after a key frame is exempt: an interval of 1 starts at the second
      // one, an interval of 4 gives the 4th, 8th and so on.
      control.vectorOutOfLimits =
          config.randomSyntax && outOfLimitsEvery > 0 && sinceKey > 1 && sinceKey % outOfLimitsEvery == 0;
      payloads.push_back(encoder.Encode(picture, control));
      keyFrames.push_back(control.keyFrame);
      if (recon) {
        const Picture r = Crop(encoder.Reconstruction(), picture.width, picture.height);
        // The payload has already been pushed, so a size of 1 marks the first frame and the header
        // is written once, at a fixed 30 frames per second.
        if (payloads.size() == 1) WriteY4mHeader(recon, r.width, r.height, 30, 1);
        WriteY4mFrame(recon, r);
      }
      if (!alphaInput.empty()) {
        // When the alpha input runs out, the new picture goes in without alpha luma, which keeps
        // one alpha payload per picture. Sharing control puts key frames at the same positions in
        // both streams, as the FLV writer gets a single keyFrames list.
        Picture a(picture.width, picture.height);
        if (haveAlpha) a.y = alpha.y;
        alphaPayloads.push_back(alphaEncoder.Encode(a, control));
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vp6enc: %s\n", e.what());
    return 1;
  }
  if (recon) std::fclose(recon);
  if (payloads.empty()) {
    std::fprintf(stderr, "vp6enc: no input frames\n");
    return 1;
  }
  if (flvRate > 0) {
    // The FLV is given the size rounded up to whole macroblocks: 176 stays 176, while 180 becomes
    // 192.
    const FlvVideo video{
        payloads, alphaPayloads, keyFrames, flvRate, (picture.width + 15) & ~15, (picture.height + 15) & ~15};
    if (!WriteFlv(output, video)) {
      std::fprintf(stderr, "vp6enc: cannot write the output\n");
      return 1;
    }
  } else if (!WriteElementaryStream(output, payloads) ||
             (!alphaOutput.empty() && !WriteElementaryStream(alphaOutput, alphaPayloads))) {
    std::fprintf(stderr, "vp6enc: cannot write the output\n");
    return 1;
  }
  if (output != "-") std::fprintf(stderr, "vp6enc: %zu frames written to %s\n", payloads.size(), output.c_str());
  return 0;
}
