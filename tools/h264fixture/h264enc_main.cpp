// h264enc: writes an H.264 FLV test stream through libx264, and optionally the encoder's
// reconstruction (raw 4:2:0 pictures in presentation order) beside it.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "h264fixture/h264_fixture.h"

// Turns the options into an Options value, builds the whole fixture in memory and then writes it
// out. A malformed size exits with 2, a failed encode or write with 1; CLI11_PARSE returns by
// itself on bad arguments and for the help text.
int main(int argc, char** argv) {
  CLI::App app{"h264enc: write an H.264 (codec 7) FLV test stream of generated pictures through libx264"};
  h264fixture::Options o;
  std::string output;
  std::string recon;
  // Used when no --size is given; sizes on the command line replace it.
  std::vector<std::string> sizes = {"320x240:50"};
  app.add_option("output", output, "FLV file to write")->required();
  app.add_option("--recon", recon, "raw 4:2:0 reconstruction to write, presentation order");
  app.add_option("--size", sizes, "WxH:frames, one per segment (each later one a new sequence header)");
  app.add_option("--profile", o.profile, "baseline, main or high");
  // The leading exclamation mark makes this a negative flag: giving --cavlc sets cabac to false,
  // leaving it out keeps true.
  app.add_flag("!--cavlc", o.cabac, "CAVLC instead of CABAC");
  app.add_option("--bframes", o.bframes, "B-pictures between references")->check(CLI::Range(0, 16));
  app.add_option("--pyramid", o.bPyramid, "B-pyramid: 0 none, 1 strict, 2 normal")->check(CLI::Range(0, 2));
  app.add_option("--refs", o.refs, "reference frames")->check(CLI::Range(1, 16));
  app.add_option("--weightp", o.weightP, "weighted P prediction 0..2")->check(CLI::Range(0, 2));
  app.add_flag("--weightb", o.weightB, "implicit weighted B prediction");
  app.add_flag("--temporal-direct", o.temporalDirect, "temporal direct prediction in B-pictures");
  app.add_option("--keyint", o.keyint, "largest IDR interval");
  app.add_option("--fps-num", o.fpsNum, "frame rate numerator");
  app.add_option("--fps-den", o.fpsDen, "frame rate denominator");
  app.add_option("--crf", o.crf, "constant rate factor");
  app.add_option("--slices", o.slices, "slices per picture");
  app.add_option("--length-size", o.lengthSize, "unit length bytes: 1, 2 or 4")->check(CLI::IsMember({1, 2, 4}));
  app.add_flag("--inband-headers", o.inBandHeaders, "parameter sets also before each IDR picture");
  app.add_option("--colour-matrix", o.colourMatrix, "VUI matrix_coefficients (1 BT.709, 6 BT.601)");
  app.add_flag("--full-range", o.fullRange, "VUI full range");
  app.add_option("--sar", o.sarWidth, "VUI pixel aspect ratio: width part (with --sar-height)");
  app.add_option("--sar-height", o.sarHeight, "VUI pixel aspect ratio: height part");
  app.add_flag("--interlaced", o.interlaced, "field coding (a stream the importer refuses)");
  app.add_flag("--chroma422", o.chroma422, "4:2:2 sampling (a stream the importer refuses)");
  app.add_option("--bit-depth", o.bitDepth, "bits per sample (more than 8: a stream the importer refuses)")
      ->check(CLI::IsMember({8, 10}));
  CLI11_PARSE(app, argc, argv);
  // Options starts with one default segment, which would otherwise be encoded ahead of the
  // requested ones.
  o.segments.clear();
  for (const std::string& s : sizes) {
    h264fixture::Segment segment;
    // All three numbers must be read: "320x240:50" gives 3 conversions, while "320x240" gives 2
    // and is refused.
    if (std::sscanf(s.c_str(), "%dx%d:%d", &segment.width, &segment.height, &segment.frames) != 3) {
      std::fprintf(stderr, "bad --size %s\n", s.c_str());
      return 2;
    }
    o.segments.push_back(segment);
  }
  h264fixture::Fixture fixture;
  const std::string error = h264fixture::MakeFixture(o, &fixture);
  if (!error.empty()) {
    std::fprintf(stderr, "h264enc: %s\n", error.c_str());
    return 1;
  }
  if (!flvwriter::WriteBytes(output, fixture.file)) {
    std::fprintf(stderr, "h264enc: cannot write %s\n", output.c_str());
    return 1;
  }
  // The FLV file is already on disk at this point and stays there if the reconstruction cannot be
  // written.
  if (!recon.empty()) {
    flvwriter::Bytes all;
    // Pictures are joined without headers or padding, so a reader needs the sizes and frame counts
    // to split them. For interlaced, 4:2:2 or 10-bit streams yuv is empty, and so is this file.
    for (const auto& p : fixture.pictures) all.insert(all.end(), p.yuv.begin(), p.yuv.end());
    if (!flvwriter::WriteBytes(recon, all)) return 1;
  }
  std::printf("%s: %d pictures\n", output.c_str(), fixture.videoTags);
  return 0;
}
