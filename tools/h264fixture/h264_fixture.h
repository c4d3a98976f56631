#pragma once
// H.264 test streams from libx264 (a test-time dependency): generated pictures encoded with the
// features a decoder must handle, wrapped into FLV codec-7 tags with composition offsets from the
// encoder's presentation and decode times, together with the encoder's own reconstruction of every
// picture (its psz_dump_yuv file) in presentation order.
#include <cstdint>
#include <string>
#include <vector>

#include "flvwriter/flv_writer.h"

namespace h264fixture {

// One run of pictures of one size; each segment after the first starts with a new sequence header.
struct Segment {
  int width = 64;
  int height = 48;
  int frames = 10;
};

struct Options {
  std::string profile = "high";  // baseline, main or high
  bool cabac = true;
  int bframes = 0;
  int bPyramid = 0;  // 0 none, 1 strict, 2 normal
  int refs = 1;
  int weightP = 0;  // 0 none, 1 simple, 2 smart
  bool weightB = false;
  bool temporalDirect = false;  // B-pictures' direct prediction: temporal instead of spatial
  int keyint = 250;
  int fpsNum = 25;
  int fpsDen = 1;
  int lengthSize = 4;          // unit length bytes in the tags: 1, 2 or 4
  bool inBandHeaders = false;  // parameter sets also before each IDR picture's slices
  int sarWidth = 0;
  int sarHeight = 0;
  int colourMatrix = -1;  // VUI matrix_coefficients; -1: not signalled
  bool fullRange = false;
  int crf = 23;
  // Stream features the importer refuses (with a reason): 4:2:2 sampling, 10-bit samples, field coding.
  bool chroma422 = false;
  int bitDepth = 8;
  bool interlaced = false;
  int slices = 1;
  std::vector<Segment> segments = {Segment{}};
  std::string workFolder = ".";  // where the encoder's reconstruction files are written (and removed)
};

// A picture as the encoder reconstructed it: 4:2:0 planes, packed Y then U then V (for the refused
// features, whatever the encoder wrote).
struct ReconPicture {
  std::int64_t timeMs = 0;  // presentation time in the file
  int width = 0;
  int height = 0;
  char type = 'P';  // I (IDR), i (non-IDR intra), P, B (reference B), b
  std::vector<std::uint8_t> yuv;
};

struct Fixture {
  flvwriter::Bytes file;
  std::vector<ReconPicture> pictures;  // presentation order
  int videoTags = 0;                   // tags with pictures (sequence headers not counted)
};

// Fills `fixture`; returns "" on success, else what failed.
std::string MakeFixture(const Options& options, Fixture* fixture);

// The generated source picture k of a segment (moving shapes over a fading gradient).
void GeneratePicture(int k, int width, int height, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v);

}  // namespace h264fixture
