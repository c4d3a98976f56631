/*
 * Reads and writes uncompressed YUV4MPEG2 video. Open must succeed before Read is called, because
 * it parses the picture size that Read uses to allocate each picture; every frame is then a text
 * line followed by the raw Y, U and V planes. On the writing side the header goes out once, ahead
 * of the frames.
 */
#include "vp6enc/writer/y4m.h"

#include <cstdlib>
#include <cstring>

namespace vp6writer {

namespace {

// Consumes the newline without storing it. Input that ends before a newline counts as failure, as
// does a line longer than limit.
bool ReadLine(std::FILE* f, std::string& line, size_t limit) {
  line.clear();
  for (int c; (c = std::fgetc(f)) != EOF;) {
    if (c == '\n') return true;
    line.push_back(static_cast<char>(c));
    if (line.size() > limit) return false;
  }
  return false;
}

}  // namespace

bool Y4mReader::Open(const std::string& path, std::string& error) {
  if (path == "-") {
    file_ = stdin;
  } else {
    file_ = std::fopen(path.c_str(), "rb");
    // Stays unset for stdin, so the destructor closes only a file opened here.
    ownsFile_ = file_ != nullptr;
  }
  if (!file_) {
    error = "cannot open " + path;
    return false;
  }
  std::string header;
  if (!ReadLine(file_, header, 4096) || header.rfind("YUV4MPEG2", 0) != 0) {
    error = "not a YUV4MPEG2 stream";
    return false;
  }
  // Skips the nine characters of the signature.
  size_t pos = 9;
  while (pos < header.size()) {
    while (pos < header.size() && header[pos] == ' ') ++pos;
    const size_t end = header.find(' ', pos);
    const std::string token = header.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? header.size() : end;
    // Trailing spaces leave an empty token, which has no key to read.
    if (token.empty()) continue;
    const char key = token[0];
    const std::string value = token.substr(1);
    if (key == 'W') width_ = std::atoi(value.c_str());
    if (key == 'H') height_ = std::atoi(value.c_str());
    if (key == 'F') {
      // F30000:1001 gives 30000 and 1001; without a colon the rate is left as it was.
      const size_t colon = value.find(':');
      if (colon != std::string::npos) {
        rateNum_ = std::atoi(value.substr(0, colon).c_str());
        rateDen_ = std::atoi(value.substr(colon + 1).c_str());
      }
    }
    if (key == 'C' && value.rfind("420", 0) != 0 && value != "mono") {
      error = "only 4:2:0 input is supported (C" + value + ")";
      return false;
    }
  }
  // atoi yields 0 for text that is not a number, so such sizes are rejected here too.
  if (width_ <= 0 || height_ <= 0 || width_ > 4096 || height_ > 4096) {
    error = "bad picture size in the stream header";
    return false;
  }
  // An unusable rate such as F0:0 falls back to 30:1 instead of failing.
  if (rateNum_ <= 0 || rateDen_ <= 0) {
    rateNum_ = 30;
    rateDen_ = 1;
  }
  return true;
}

Y4mReader::~Y4mReader() {
  if (ownsFile_) std::fclose(file_);
}

bool Y4mReader::Read(Picture& picture) {
  std::string line;
  // End of input and a malformed frame line both return false, so the caller cannot tell them
  // apart. Parameters after FRAME are ignored.
  if (!ReadLine(file_, line, 4096) || line.rfind("FRAME", 0) != 0) return false;
  // The picture is replaced before its planes are read, so a short read leaves it partly filled.
  picture = Picture(width_, height_);
  if (std::fread(picture.y.data(), 1, picture.y.size(), file_) != picture.y.size()) return false;
  if (std::fread(picture.u.data(), 1, picture.u.size(), file_) != picture.u.size()) return false;
  if (std::fread(picture.v.data(), 1, picture.v.size(), file_) != picture.v.size()) return false;
  return true;
}

bool WriteY4mHeader(std::FILE* file, int width, int height, int rateNum, int rateDen) {
  return std::fprintf(file, "YUV4MPEG2 W%d H%d F%d:%d Ip A1:1 C420jpeg\n", width, height, rateNum, rateDen) > 0;
}

bool WriteY4mFrame(std::FILE* file, const Picture& p) {
  if (std::fputs("FRAME\n", file) < 0) return false;
  return std::fwrite(p.y.data(), 1, p.y.size(), file) == p.y.size() &&
         std::fwrite(p.u.data(), 1, p.u.size(), file) == p.u.size() &&
         std::fwrite(p.v.data(), 1, p.v.size(), file) == p.v.size();
}

}  // namespace vp6writer
