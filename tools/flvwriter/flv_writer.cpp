/*
 * Builds FLV files in memory, byte by byte, and reads their tags back. AmfArray collects encoded
 * properties that ScriptData wraps with a name; the VideoData and AudioData families put codec
 * headers before payloads. The resulting bytes go to FlvWriter::Tag, which frames them with a
 * header and back pointer, and WriteFile stores the result. Numbers are big-endian throughout.
 * Sizes and counts are narrowed to their field widths without an error, so callers must keep
 * within them.
 */
#include "flvwriter/flv_writer.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

namespace flvwriter {
namespace {

// Keeps just the low 8 bits, which the wider writers rely on: PutU16 of 0x1234 appends 0x12, then
// 0x34.
void PutU8(Bytes& out, uint32_t v) { out.push_back(static_cast<uint8_t>(v)); }
void PutU16(Bytes& out, uint32_t v) {
  PutU8(out, v >> 8);
  PutU8(out, v);
}
void PutU24(Bytes& out, uint32_t v) {
  PutU8(out, v >> 16);
  PutU16(out, v & 0xFFFF);
}
void PutU32(Bytes& out, uint32_t v) {
  PutU16(out, v >> 16);
  PutU16(out, v & 0xFFFF);
}
void PutDouble(Bytes& out, double v) {
  // Takes the IEEE 754 bit pattern unchanged, then sends the high half first.
  const uint64_t bits = std::bit_cast<uint64_t>(v);
  PutU32(out, static_cast<uint32_t>(bits >> 32));
  PutU32(out, static_cast<uint32_t>(bits));
}
void PutString(Bytes& out, std::string_view s) {
  // The length field has 16 bits, so s may hold at most 65535 bytes; LongText has a 32-bit length
  // for more.
  PutU16(out, static_cast<uint32_t>(s.size()));
  out.insert(out.end(), s.begin(), s.end());
}
// One byte, then the rest (sized up front: GCC 12 misjudges an insert after a single push_back).
Bytes Prefixed(uint8_t first, std::span<const uint8_t> rest) {
  Bytes out(1 + rest.size());
  out[0] = first;
  std::copy(rest.begin(), rest.end(), out.begin() + 1);
  return out;
}
// Reads without a bounds check: the caller must have made sure that 3 bytes, or 4 for GetU32, are
// there.
uint32_t GetU24(const uint8_t* p) { return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2]; }
uint32_t GetU32(const uint8_t* p) { return (GetU24(p) << 8) | p[3]; }

}  // namespace

// Starts a property and counts it. A type marker and its value must follow directly, because the
// encoded form has no separator between key and value.
AmfArray& AmfArray::Key(std::string_view key) {
  PutString(properties_, key);
  ++count_;
  return *this;
}
AmfArray& AmfArray::Number(std::string_view key, double value) {
  Key(key);
  // The byte after the key is the AMF0 type marker, 0 for a number; the other value methods differ
  // in this marker and in the body that follows.
  PutU8(properties_, 0);
  PutDouble(properties_, value);
  return *this;
}
AmfArray& AmfArray::Boolean(std::string_view key, bool value) {
  Key(key);
  PutU8(properties_, 1);
  PutU8(properties_, value ? 1 : 0);
  return *this;
}
AmfArray& AmfArray::String(std::string_view key, std::string_view value) {
  Key(key);
  PutU8(properties_, 2);
  PutString(properties_, value);
  return *this;
}
AmfArray& AmfArray::Reference(std::string_view key, uint16_t index) {
  Key(key);
  PutU8(properties_, 7);
  PutU16(properties_, index);
  return *this;
}
AmfArray& AmfArray::Date(std::string_view key, double millis, int16_t zone) {
  Key(key);
  PutU8(properties_, 11);
  PutDouble(properties_, millis);
  // The cast keeps the two's complement bits, so a zone of -60 is written as FF C4.
  PutU16(properties_, static_cast<uint16_t>(zone));
  return *this;
}
AmfArray& AmfArray::Null(std::string_view key) {
  Key(key);
  PutU8(properties_, 5);
  return *this;
}
AmfArray& AmfArray::Undefined(std::string_view key) {
  Key(key);
  PutU8(properties_, 6);
  return *this;
}
AmfArray& AmfArray::Object(std::string_view key, const AmfArray& members) {
  Key(key);
  // The members are encoded and copied now, so later changes to them do not show up here.
  const Bytes bytes = members.AmfObject();
  properties_.insert(properties_.end(), bytes.begin(), bytes.end());
  return *this;
}
AmfArray& AmfArray::StrictArray(std::string_view key, std::span<const double> values) {
  Key(key);
  PutU8(properties_, 10);
  // Elements carry no keys and no end marker follows, so a reader depends on this count alone to
  // find the end.
  PutU32(properties_, static_cast<uint32_t>(values.size()));
  for (double v : values) {
    PutU8(properties_, 0);
    PutDouble(properties_, v);
  }
  return *this;
}
AmfArray& AmfArray::StrictArrayOfObjects(std::string_view key, std::span<const AmfArray> objects) {
  Key(key);
  PutU8(properties_, 10);
  PutU32(properties_, static_cast<uint32_t>(objects.size()));
  for (const AmfArray& object : objects) {
    const Bytes bytes = object.AmfObject();
    properties_.insert(properties_.end(), bytes.begin(), bytes.end());
  }
  return *this;
}
AmfArray& AmfArray::Array(std::string_view key, const AmfArray& members) {
  Key(key);
  const Bytes bytes = members.EcmaArray();
  properties_.insert(properties_.end(), bytes.begin(), bytes.end());
  return *this;
}
// Shared by the types whose body is a 32-bit length and text; only the marker tells them apart.
AmfArray& AmfArray::LongText(std::string_view key, uint8_t marker, std::string_view value) {
  Key(key);
  PutU8(properties_, marker);
  PutU32(properties_, static_cast<uint32_t>(value.size()));
  properties_.insert(properties_.end(), value.begin(), value.end());
  return *this;
}
AmfArray& AmfArray::LongString(std::string_view key, std::string_view value) { return LongText(key, 12, value); }
AmfArray& AmfArray::Xml(std::string_view key, std::string_view value) { return LongText(key, 15, value); }
AmfArray& AmfArray::TypedObject(std::string_view key, std::string_view className, const AmfArray& members) {
  Key(key);
  PutU8(properties_, 16);
  PutString(properties_, className);
  // Takes the bare properties, without the marker and count that EcmaArray would add, because the
  // class name has to stand between marker and properties.
  properties_.insert(properties_.end(), members.properties().begin(), members.properties().end());
  PutU24(properties_, 9);
  return *this;
}
AmfArray& AmfArray::Raw(std::string_view key, std::span<const uint8_t> markerAndBody) {
  // Nothing is added or checked, so the bytes must bring their own type marker, and a malformed
  // value can be stored on purpose.
  Key(key);
  properties_.insert(properties_.end(), markerAndBody.begin(), markerAndBody.end());
  return *this;
}
AmfArray& AmfArray::DeclaredCount(uint32_t count) {
  declared_ = count;
  return *this;
}

Bytes AmfArray::EcmaArray() const {
  Bytes out;
  PutU8(out, 8);
  // A declared count replaces the real one, while a negative declared_ means none was set. Three
  // properties with DeclaredCount(10) give a header of 10 and still three properties before the
  // end marker.
  PutU32(out, declared_ >= 0 ? static_cast<uint32_t>(declared_) : count_);
  out.insert(out.end(), properties_.begin(), properties_.end());
  // As three bytes this is 00 00 09: a key of length 0, then the object end marker.
  PutU24(out, 9);
  return out;
}

Bytes AmfArray::AmfObject() const {
  Bytes out = Prefixed(3, properties_);
  PutU24(out, 9);  // empty key, object end marker
  return out;
}

Bytes ScriptData(std::string_view name, const Bytes& value) {
  Bytes out;
  // The name is itself an AMF0 string with marker 2; value must already be encoded with its
  // marker, as EcmaArray and AmfObject return it.
  PutU8(out, 2);
  PutString(out, name);
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

Bytes VideoData(FrameType type, VideoCodec codec, std::span<const uint8_t> codecBytes) {
  // Frame type in the high four bits, codec id in the low four: type 1 with codec 7 gives 0x17.
  return Prefixed(static_cast<uint8_t>((type << 4) | codec), codecBytes);
}

Bytes Vp6Data(bool key, std::span<const uint8_t> payload, uint8_t adjustment) {
  // VP6 in FLV has one adjustment byte between the codec byte and the frame.
  return VideoData(key ? kKeyFrame : kInterFrame, kVp6, Prefixed(adjustment, payload));
}

Bytes Vp6AlphaData(bool key, std::span<const uint8_t> picture, std::span<const uint8_t> alpha, uint8_t adjustment) {
  Bytes codecBytes;
  PutU8(codecBytes, adjustment);
  // The picture's size marks where the alpha data begins; the alpha part needs none because it
  // runs to the end of the tag.
  PutU24(codecBytes, static_cast<uint32_t>(picture.size()));
  codecBytes.insert(codecBytes.end(), picture.begin(), picture.end());
  codecBytes.insert(codecBytes.end(), alpha.begin(), alpha.end());
  return VideoData(key ? kKeyFrame : kInterFrame, kVp6Alpha, codecBytes);
}

Bytes AvcData(FrameType type, AvcPacketType packetType, int32_t compositionMs, std::span<const uint8_t> payload) {
  Bytes codecBytes;
  PutU8(codecBytes, packetType);
  // The offset is a signed 24-bit field, so -40 is stored as FF FF D8.
  PutU24(codecBytes, static_cast<uint32_t>(compositionMs) & 0xFFFFFFu);
  codecBytes.insert(codecBytes.end(), payload.begin(), payload.end());
  return VideoData(type, kH264, codecBytes);
}

Bytes AvcDecoderConfig(const std::vector<Bytes>& sequenceSets, const std::vector<Bytes>& pictureSets, int lengthSize) {
  Bytes record;
  // Bytes 1 to 3 of the first sequence set hold profile, compatibility and level. A missing set,
  // or one under 4 bytes, leaves them zero instead of reading past its end.
  const Bytes* first = sequenceSets.empty() || sequenceSets[0].size() < 4 ? nullptr : &sequenceSets[0];
  PutU8(record, 1);
  for (int i = 1; i <= 3; ++i) PutU8(record, first ? (*first)[static_cast<size_t>(i)] : 0);
  // The upper six bits are reserved ones and the low two hold the length size minus 1: a size of 4
  // gives 0xFF.
  PutU8(record, static_cast<uint8_t>(0xFC | ((lengthSize - 1) & 3)));
  // Three reserved ones and a 5-bit count, so one set gives 0xE1 and at most 31 can be counted.
  PutU8(record, static_cast<uint8_t>(0xE0 | (sequenceSets.size() & 0x1F)));
  for (const Bytes& set : sequenceSets) {
    PutU16(record, static_cast<uint16_t>(set.size()));
    record.insert(record.end(), set.begin(), set.end());
  }
  PutU8(record, static_cast<uint8_t>(pictureSets.size()));
  for (const Bytes& set : pictureSets) {
    PutU16(record, static_cast<uint16_t>(set.size()));
    record.insert(record.end(), set.begin(), set.end());
  }
  return record;
}

Bytes AvcUnits(const std::vector<Bytes>& units, int lengthSize) {
  Bytes payload;
  for (const Bytes& unit : units) {
    // Writes the unit's size in lengthSize bytes, high byte first: 300 bytes with size 4 gives 00
    // 00 01 2C. lengthSize must match the one given to AvcDecoderConfig, or a reader splits the
    // units wrongly.
    for (int i = lengthSize - 1; i >= 0; --i) PutU8(payload, static_cast<uint8_t>(unit.size() >> (8 * i)));
    payload.insert(payload.end(), unit.begin(), unit.end());
  }
  return payload;
}

Bytes AudioData(SoundFormat format, std::span<const uint8_t> payload, uint8_t lowBits) {
  // The mask keeps lowBits from spilling into the format: format 2 with 0x0F gives 0x2F.
  return Prefixed(static_cast<uint8_t>((format << 4) | (lowBits & 0x0F)), payload);
}

FlvWriter::FlvWriter(uint8_t flags) {
  // Header and first back pointer take 9 + 4 bytes, so the first tag starts at offset 13.
  bytes_ = {'F', 'L', 'V', 1, flags};
  PutU32(bytes_, 9);  // data offset: the first back pointer follows the header
  PutU32(bytes_, 0);  // back pointer before the first tag
}

size_t FlvWriter::Tag(uint8_t type, uint32_t timestampMs, std::span<const uint8_t> data) {
  // Noted before anything is written, so the offset points at the tag's type byte.
  tagOffsets_.push_back(bytes_.size());
  PutU8(bytes_, type);
  PutU24(bytes_, static_cast<uint32_t>(data.size()));
  PutU24(bytes_, timestampMs & 0xFFFFFF);
  // FLV stores the top 8 timestamp bits after the lower 24: 0x01020304 becomes 02 03 04 01.
  PutU8(bytes_, timestampMs >> 24);
  PutU24(bytes_, 0);  // stream id
  bytes_.insert(bytes_.end(), data.begin(), data.end());
  // The back pointer counts the 11 header bytes and the data but not itself: 100 bytes of data
  // give 111.
  PutU32(bytes_, static_cast<uint32_t>(11 + data.size()));
  // The result is the tag's index in tagOffsets_, not its byte position.
  return tagOffsets_.size() - 1;
}

void FlvWriter::CorruptLastBackPointer(uint32_t value) {
  // Overwrites the last four bytes in place. The constructor's back pointer guarantees they exist,
  // even with no tag yet; after Append they are whatever was appended.
  uint8_t* p = bytes_.data() + bytes_.size() - 4;
  p[0] = static_cast<uint8_t>(value >> 24);
  p[1] = static_cast<uint8_t>(value >> 16);
  p[2] = static_cast<uint8_t>(value >> 8);
  p[3] = static_cast<uint8_t>(value);
}

// Adds raw bytes with no header, back pointer or entry in tagOffsets_.
void FlvWriter::Append(std::span<const uint8_t> bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }

Bytes FlvWriter::Truncated(size_t length) const {
  // A length past the end gives the whole file.
  return Bytes(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(std::min(length, bytes_.size())));
}

bool WriteBytes(const std::string& path, std::span<const uint8_t> bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose stands first so that the file is closed even after a failed write; it also reports
  // buffered data that could not be stored.
  return std::fclose(f) == 0 && ok;
}

bool FlvWriter::WriteFile(const std::string& path) const { return WriteBytes(path, bytes_); }
bool FlvWriter::WriteFile(const std::string& path, size_t length) const { return WriteBytes(path, Truncated(length)); }

std::vector<uint32_t> ConstantTimestamps(size_t n, uint32_t stepMs, uint32_t start) {
  std::vector<uint32_t> out(n);
  for (size_t k = 0; k < n; ++k) out[k] = start + static_cast<uint32_t>(k) * stepMs;
  return out;
}

std::vector<uint32_t> NtscTimestamps(size_t n, uint32_t start) {
  std::vector<uint32_t> out(n);
  // Multiplying before dividing keeps rounding from building up: the steps are 0, 33, 66, 100 ms
  // for a frame time of 1001/30 ms.
  for (size_t k = 0; k < n; ++k) out[k] = start + static_cast<uint32_t>(k * 1001 / 30);
  return out;
}

std::vector<Bytes> SplitBytes(std::span<const uint8_t> bytes, std::span<const size_t> sizes) {
  std::vector<Bytes> pieces;
  size_t at = 0;
  for (size_t k = 0; at < bytes.size(); ++k) {
    // The sizes repeat in a cycle, so 10 bytes with sizes 3 and 4 split into 3, 4, 3. A size of 0
    // counts as 1, or the loop would never advance; with no sizes everything is one piece.
    const size_t size = sizes.empty() ? bytes.size() : std::max<size_t>(1, sizes[k % sizes.size()]);
    const size_t take = std::min(size, bytes.size() - at);
    pieces.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        bytes.begin() + static_cast<std::ptrdiff_t>(at + take));
    at += take;
  }
  return pieces;
}

std::vector<TagView> ReadTags(std::span<const uint8_t> file) {
  std::vector<TagView> tags;
  if (file.size() < 9 || std::memcmp(file.data(), "FLV", 3) != 0) return tags;
  // The header names its own length at byte 5, and the 4 skips the first back pointer. 64 bits
  // keep a huge offset from wrapping round to a valid one.
  uint64_t at = uint64_t{GetU32(file.data() + 5)} + 4;
  while (at + 11 <= file.size()) {
    const uint8_t* h = file.data() + at;
    const uint32_t size = GetU24(h + 1);
    // An unknown type ends the reading; the tags found so far are still returned.
    if (h[0] != kAudioTag && h[0] != kVideoTag && h[0] != kScriptTag) break;
    // A tag whose data is cut off is left out entirely.
    if (at + 11 + size > file.size()) break;
    TagView tag;
    tag.type = h[0];
    tag.timestampMs = GetU24(h + 4) | (uint32_t{h[7]} << 24);
    tag.dataOffset = at + 11;
    tag.data.assign(h + 11, h + 11 + size);
    tags.push_back(std::move(tag));
    // Back pointers are stepped over without comparison, so a wrong one does not stop the walk.
    at += 11 + uint64_t{size} + 4;
  }
  return tags;
}

Bytes ReadFileBytes(const std::string& path) {
  Bytes out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  // A file that cannot be opened gives the same empty result as an empty file.
  if (f == nullptr) return out;
  uint8_t chunk[65536];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.insert(out.end(), chunk, chunk + got);
  std::fclose(f);
  return out;
}

}  // namespace flvwriter
