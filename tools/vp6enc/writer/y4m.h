// YUV4MPEG2 (4:2:0, 8-bit) reading and writing for the test-stream writer.
#pragma once

#include <cstdio>
#include <string>

#include "vp6enc/writer/picture.h"

namespace vp6writer {

class Y4mReader {
 public:
  // Opens a file ("-" = standard input) and reads its stream header.
  bool Open(const std::string& path, std::string& error);
  ~Y4mReader();
  // Reads the next frame; false at the end of the stream or on a short frame.
  bool Read(Picture& picture);
  int width() const { return width_; }
  int height() const { return height_; }
  int rateNum() const { return rateNum_; }
  int rateDen() const { return rateDen_; }

 private:
  std::FILE* file_ = nullptr;
  bool ownsFile_ = false;
  int width_ = 0, height_ = 0, rateNum_ = 30, rateDen_ = 1;
};

// Writes the stream header once, then frames.
bool WriteY4mHeader(std::FILE* file, int width, int height, int rateNum, int rateDen);
bool WriteY4mFrame(std::FILE* file, const Picture& picture);

}  // namespace vp6writer
