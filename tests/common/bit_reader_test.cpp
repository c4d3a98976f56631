/*
 * Pins down the bit reader and the bit window that reads ahead of it, largely by comparing them
 * with a simpler model. A reader is set up over a byte vector, then advanced by reading, skipping
 * or aligning. Reading past the end gives zeros and sets an overread flag that stays set. A window
 * is opened from a reader, refilled before fields are taken, and closed to give the position back.
 */
#include "common/bit_reader.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using common::BitReader;

BitReader ReaderOver(const std::vector<std::uint8_t>& bytes) {
  BitReader reader;
  common::InitBitReader(reader, bytes.data(), bytes.size());
  return reader;
}

// Bit i of the buffer, most significant first; zero past the end.
std::uint32_t BitAt(const std::vector<std::uint8_t>& bytes, std::size_t i) {
  return i / 8 < bytes.size() ? (bytes[i / 8] >> (7 - i % 8)) & 1u : 0u;
}

TEST(BitReader, ReadsFieldsMostSignificantBitFirst) {
  const std::vector<std::uint8_t> bytes = {0xA5, 0x3C, 0xF0};
  BitReader reader = ReaderOver(bytes);
  EXPECT_EQ(common::ReadBits(reader, 3), 0x5u);   // 101
  EXPECT_EQ(common::ReadBits(reader, 7), 0x14u);  // 00101 00
  EXPECT_TRUE(common::ReadBit(reader));           // 1
  // A zero-width read must not move the position, or the 13 bits expected next (24 - 3 - 7 - 1)
  // would not end exactly at the buffer's end.
  EXPECT_EQ(common::ReadBits(reader, 0), 0u);
  EXPECT_EQ(common::ReadBits(reader, 13), 0x1CF0u);  // 11100 11110000
  EXPECT_EQ(common::BitsLeft(reader), 0u);
  EXPECT_FALSE(common::Overread(reader));
}

TEST(BitReader, EveryWidthAtEveryPositionMatchesBitByBitReading) {
  std::vector<std::uint8_t> bytes(11);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0x9D * (i + 1) ^ 0x5A);
  const std::size_t totalBits = bytes.size() * 8;
  // The 11 bytes hold 88 bits, so starts run to 96 and include the exact end, 88, which is not yet
  // an overread.
  for (std::size_t start = 0; start <= totalBits + 8; ++start) {
    for (int n = 0; n <= 32; ++n) {
      // A fresh reader per case keeps the sticky overread flag of one case out of the next.
      BitReader reader = ReaderOver(bytes);
      common::SkipBits(reader, start);
      const bool startedPastEnd = start > totalBits;
      std::uint32_t expected = 0;
      for (int k = 0; k < n; ++k) expected = (expected << 1) | (startedPastEnd ? 0u : BitAt(bytes, start + k));
      ASSERT_EQ(common::PeekBits(reader, n), expected) << "start " << start << " n " << n;
      ASSERT_EQ(common::ReadBits(reader, n), expected) << "start " << start << " n " << n;
      // Ending exactly at the end is allowed: from bit 80, 8 bits leave the flag clear and 9 set
      // it.
      ASSERT_EQ(common::Overread(reader), start + n > totalBits) << "start " << start << " n " << n;
    }
  }
}

TEST(BitReader, OverreadIsStickyAndStopsAtTheEnd) {
  const std::vector<std::uint8_t> bytes = {0xFF, 0xFF};
  BitReader reader = ReaderOver(bytes);
  EXPECT_EQ(common::ReadBits(reader, 12), 0xFFFu);
  EXPECT_EQ(common::ReadBits(reader, 8), 0xF0u);  // four real bits, four zeros
  EXPECT_TRUE(common::Overread(reader));
  EXPECT_EQ(common::BitsLeft(reader), 0u);
  EXPECT_EQ(common::BytePosition(reader), 2u);
  EXPECT_EQ(common::ReadBits(reader, 32), 0u);
  // Aligning after an overread must neither clear the flag nor count as a fresh start.
  common::AlignToByte(reader);
  EXPECT_TRUE(common::Overread(reader));
}

TEST(BitReader, PeekDoesNotConsumeOrFlag) {
  const std::vector<std::uint8_t> bytes = {0x80};
  BitReader reader = ReaderOver(bytes);
  // The 24 bits beyond the single byte come back as zeros in the low end, yet looking at them is
  // not an overread.
  EXPECT_EQ(common::PeekBits(reader, 32), 0x80000000u);
  EXPECT_FALSE(common::Overread(reader));
  EXPECT_EQ(common::BitsLeft(reader), 8u);
}

TEST(BitReader, AlignToByteSkipsToTheNextBoundaryOnly) {
  const std::vector<std::uint8_t> bytes = {0x00, 0xC3, 0x00};
  BitReader reader = ReaderOver(bytes);
  // Already on a boundary, so this must not move; after skipping one bit, the second call goes
  // from bit 1 to bit 8.
  common::AlignToByte(reader);
  EXPECT_EQ(common::BytePosition(reader), 0u);
  common::SkipBits(reader, 1);
  common::AlignToByte(reader);
  EXPECT_EQ(common::BytePosition(reader), 1u);
  EXPECT_EQ(common::ReadBits(reader, 8), 0xC3u);
  EXPECT_EQ(common::BitsLeft(reader), 8u);
}

TEST(BitReader, EmptyAndNullBuffersReadZerosAndFlag) {
  BitReader reader;
  // A null buffer counts as empty whatever size is passed with it, so the 5 here must not be
  // believed.
  common::InitBitReader(reader, nullptr, 5);
  EXPECT_EQ(common::BitsLeft(reader), 0u);
  EXPECT_EQ(common::ReadBits(reader, 1), 0u);
  EXPECT_TRUE(common::Overread(reader));
}

TEST(BitReader, SkipPastTheEndFlagsWithoutWrapping) {
  const std::vector<std::uint8_t> bytes = {0x12, 0x34};
  BitReader reader = ReaderOver(bytes);
  // The largest possible count must pin the position at the end, byte 2, instead of overflowing to
  // a position inside the buffer.
  common::SkipBits(reader, static_cast<std::size_t>(-1));
  EXPECT_TRUE(common::Overread(reader));
  EXPECT_EQ(common::BitsLeft(reader), 0u);
  EXPECT_EQ(common::BytePosition(reader), 2u);
}

// The window against the reader: the same fields from every start, with widths 1..32 in a fixed
// pseudo-random order, over buffers shorter and longer than one 8-byte load, until well past the end;
// closing hands back the reader's position and overread flag.
TEST(BitWindow, ReadsWhatTheReaderReadsAndHandsBackItsPosition) {
  std::uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (std::size_t size = 0; size <= 19; ++size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(next() >> 13);
    for (std::size_t start = 0; start <= size * 8 + 3; ++start) {
      BitReader expected = ReaderOver(bytes);
      common::SkipBits(expected, start);
      // Copied after the skip, so both sides start from the same position and the same overread
      // state, including starts up to 3 bits past the end.
      BitReader reader = expected;
      common::BitWindow window = common::OpenBitWindow(reader);
      for (int field = 0; field < 12; ++field) {
        // The shifted value modulo 32 is 0 to 31, so the width is 1 to 32.
        const int n = 1 + static_cast<int>(next() >> 16) % 32;
        // Refilling before each field guarantees 32 available bits, enough for the widest one;
        // past the end these include zero padding.
        common::RefillBitWindow(window, reader);
        ASSERT_GE(window.available, 32);
        ASSERT_EQ(common::ReadWindow(window, n), common::ReadBits(expected, n))
            << "size " << size << " start " << start << " field " << field;
      }
      common::CloseBitWindow(window, reader);
      EXPECT_EQ(reader.position, expected.position) << "size " << size << " start " << start;
      EXPECT_EQ(common::Overread(reader), common::Overread(expected)) << "size " << size << " start " << start;
    }
  }
}

TEST(BitWindow, CloseWithinTheBufferKeepsTheReaderClean) {
  const std::vector<std::uint8_t> bytes = {0xA5, 0x3C, 0xF0, 0x0F};
  BitReader reader = ReaderOver(bytes);
  common::SkipBits(reader, 3);
  common::BitWindow window = common::OpenBitWindow(reader);
  // Only 29 real bits remain after the skip, so a refill to at least 32 bits holds padding.
  // Closing must give back what was not consumed, leaving 32 - 3 - 7 = 22 bits, and must not
  // report the padding as an overread.
  common::RefillBitWindow(window, reader);
  EXPECT_EQ(common::PeekWindow(window, 7), 0x14u);  // 00101 00
  EXPECT_EQ(common::ReadWindow(window, 7), 0x14u);
  common::CloseBitWindow(window, reader);
  EXPECT_EQ(common::BitsLeft(reader), 22u);
  EXPECT_FALSE(common::Overread(reader));
}

}  // namespace
