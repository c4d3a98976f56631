// The picture header: every size code, custom sizes of both widths, picture types, flags, the
// extra-information bytes, and each way a header is rejected.
#include <gtest/gtest.h>

#include <vector>

#include "h263/picture_header.h"
#include "vp6enc/writer/bit_writer.h"

namespace {

using h263::DecodeError;
using h263::PictureHeader;
using h263::PictureType;

// Field values of one header, kept apart from any check so that a test can also write values the
// parser must refuse. The defaults form a header that parses (size code 5, so 320x240), so a test
// sets just the fields it is about. Write turns them into bytes and Parse runs the parser over
// those bytes.
struct HeaderBits {
  std::uint32_t startCode = 1;
  std::uint32_t version = 1;
  std::uint32_t temporalReference = 0x5A;
  std::uint32_t sizeCode = 5;
  std::uint32_t width = 0;  // custom sizes only
  std::uint32_t height = 0;
  std::uint32_t type = 0;
  std::uint32_t deblocking = 1;
  std::uint32_t quantiser = 7;
  std::vector<std::uint8_t> extra;
};

// The header's bits, then the marker bit pattern 1011 after it.
std::vector<std::uint8_t> Write(const HeaderBits& h) {
  vp6writer::BitWriter w;
  w.Put(h.startCode, 17);
  w.Put(h.version, 5);
  w.Put(h.temporalReference, 8);
  w.Put(h.sizeCode, 3);
  // Only codes 0 and 1 carry explicit dimensions, 8 or 16 bits each: 96x54 under code 0 takes 16
  // bits, 420x314 under code 1 takes 32. For other codes width and height are ignored, and code 7
  // is written with nothing after it.
  if (h.sizeCode <= 1) {
    w.Put(h.width, h.sizeCode == 0 ? 8 : 16);
    w.Put(h.height, h.sizeCode == 0 ? 8 : 16);
  }
  w.Put(h.type, 2);
  w.Put(h.deblocking, 1);
  w.Put(h.quantiser, 5);
  // Each extra byte follows a 1 bit, and the 0 bit after the loop ends the list, so an empty list
  // is that single 0.
  for (std::uint8_t byte : h.extra) {
    w.Put(1, 1);
    w.Put(byte, 8);
  }
  w.Put(0, 1);
  // Shows where the parser stopped: one bit too early would read 0101 instead of 1011.
  w.Put(0b1011, 4);
  return w.Finish();
}

DecodeError Parse(const std::vector<std::uint8_t>& bytes, PictureHeader& header, std::uint32_t* next4 = nullptr) {
  common::BitReader reader;
  common::InitBitReader(reader, bytes.data(), bytes.size());
  const DecodeError error = h263::ParsePictureHeader(reader, header);
  // Continues on the same reader, so the four bits are the ones right after whatever the parser
  // consumed. They mean something only when the parse succeeded, which the callers that ask for
  // them assert first.
  if (next4) *next4 = common::ReadBits(reader, 4);
  return error;
}

TEST(H263PictureHeader, EveryFixedSizeCode) {
  const std::uint32_t sizes[][3] = {{2, 352, 288}, {3, 176, 144}, {4, 128, 96}, {5, 320, 240}, {6, 160, 120}};
  for (const auto& s : sizes) {
    HeaderBits bits;
    bits.sizeCode = s[0];
    PictureHeader h;
    std::uint32_t next = 0;
    ASSERT_EQ(Parse(Write(bits), h, &next), DecodeError::kNone) << s[0];
    EXPECT_EQ(h.width, s[1]);
    EXPECT_EQ(h.height, s[2]);
    EXPECT_EQ(next, 0b1011u) << "the reader stops at the first macroblock";
  }
}

TEST(H263PictureHeader, CustomSizesOfEightAndSixteenBits) {
  struct Case {
    std::uint32_t code, width, height;
  };
  // Both ends of the accepted range: 255 is the most 8 bits can hold, and 4096 is the largest side
  // accepted in either direction. The rejection cases below use 4097.
  for (const Case c : {Case{0, 96, 54}, Case{0, 255, 1}, Case{1, 420, 314}, Case{1, 4096, 2}, Case{1, 1, 4096}}) {
    HeaderBits bits;
    bits.sizeCode = c.code;
    bits.width = c.width;
    bits.height = c.height;
    PictureHeader h;
    std::uint32_t next = 0;
    ASSERT_EQ(Parse(Write(bits), h, &next), DecodeError::kNone) << c.width << "x" << c.height;
    EXPECT_EQ(h.sizeCode, c.code);
    EXPECT_EQ(h.width, c.width);
    EXPECT_EQ(h.height, c.height);
    EXPECT_EQ(next, 0b1011u);
  }
}

TEST(H263PictureHeader, TypesFlagsQuantiserAndExtraBytes) {
  HeaderBits bits;
  bits.version = 0;
  bits.type = 2;
  bits.deblocking = 0;
  bits.quantiser = 31;
  // All ones, all zeros and a mix, so a parser that took a content bit for the continuation bit
  // would lose step and miss the marker.
  bits.extra = {0xFF, 0x00, 0x81};
  PictureHeader h;
  std::uint32_t next = 0;
  ASSERT_EQ(Parse(Write(bits), h, &next), DecodeError::kNone);
  EXPECT_EQ(h.version, 0u);
  EXPECT_EQ(h.temporalReference, 0x5Au);
  EXPECT_EQ(h.type, PictureType::kDisposable);
  EXPECT_FALSE(h.deblocking);
  EXPECT_EQ(h.quantiser, 31u);
  EXPECT_EQ(next, 0b1011u) << "the extra-information bytes are skipped";
  bits.type = 1;
  bits.deblocking = 1;
  // Parses into the same header object on purpose: type and flag must be overwritten, not left
  // from the first parse.
  ASSERT_EQ(Parse(Write(bits), h), DecodeError::kNone);
  EXPECT_EQ(h.type, PictureType::kInter);
  EXPECT_TRUE(h.deblocking);
}

TEST(H263PictureHeader, RejectsEachBadField) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing. Each is applied to
    // fresh defaults, so the expected error can only come from the field it changes.
    void (*change)(HeaderBits&);
    DecodeError error;
  };
  const Case cases[] = {
      {"start code", [](HeaderBits& b) { b.startCode = 3; }, DecodeError::kStartCode},
      {"version 2", [](HeaderBits& b) { b.version = 2; }, DecodeError::kVersion},
      {"version 31", [](HeaderBits& b) { b.version = 31; }, DecodeError::kVersion},
      {"size code 7", [](HeaderBits& b) { b.sizeCode = 7; }, DecodeError::kSizeCode},
      {"width 0",
       [](HeaderBits& b) {
         b.sizeCode = 0;
         b.width = 0;
         b.height = 8;
       },
       DecodeError::kZeroSize},
      {"height 0",
       [](HeaderBits& b) {
         b.sizeCode = 1;
         b.width = 8;
         b.height = 0;
       },
       DecodeError::kZeroSize},
      {"too wide",
       [](HeaderBits& b) {
         b.sizeCode = 1;
         b.width = 4097;
         b.height = 8;
       },
       DecodeError::kTooLarge},
      {"too high",
       [](HeaderBits& b) {
         b.sizeCode = 1;
         b.width = 8;
         b.height = 65535;
       },
       DecodeError::kTooLarge},
      {"type 3", [](HeaderBits& b) { b.type = 3; }, DecodeError::kPictureType},
      {"quantiser 0", [](HeaderBits& b) { b.quantiser = 0; }, DecodeError::kZeroQuantiser},
  };
  for (const Case& c : cases) {
    HeaderBits bits;
    c.change(bits);
    PictureHeader h;
    EXPECT_EQ(Parse(Write(bits), h), c.error) << c.name;
  }
}

TEST(H263PictureHeader, EveryTruncationIsReportedAsSuch) {
  HeaderBits bits;
  bits.sizeCode = 1;
  bits.width = 640;
  bits.height = 360;
  bits.extra = {1, 2};
  const std::vector<std::uint8_t> full = Write(bits);
  PictureHeader h;
  // 17 + 5 + 8 + 3 + 32 + 2 + 1 + 5 + 2 * 9 + 1 = 92 bits: 11 whole bytes are not enough.
  for (std::size_t size = 0; size <= 11; ++size) {
    // Even cuts shorter than the 17-bit start code must answer kTruncated, not kStartCode. The
    // longest cut, 88 bits, ends inside the second extra byte, which starts after 73 + 9 + 1 = 83
    // bits.
    const std::vector<std::uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_EQ(Parse(cut, h), DecodeError::kTruncated) << size << " bytes";
  }
  // With the 4 marker bits the stream is 96 bits, so the twelfth byte completes the header.
  EXPECT_EQ(Parse(full, h), DecodeError::kNone);
}

}  // namespace
