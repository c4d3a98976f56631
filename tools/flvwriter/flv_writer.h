#pragma once
// Writes FLV files for tests and demos: header, tags with back pointers, onMetaData arrays,
// VP6 and VP6-with-alpha video tags, MP3 and other audio tags, and cuts at any byte.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace flvwriter {

using Bytes = std::vector<uint8_t>;

enum TagType : uint8_t { kAudioTag = 8, kVideoTag = 9, kScriptTag = 18 };
enum VideoCodec : uint8_t { kH263 = 2, kScreenVideo = 3, kVp6 = 4, kVp6Alpha = 5, kH264 = 7 };
enum FrameType : uint8_t { kKeyFrame = 1, kInterFrame = 2, kDisposableFrame = 3, kInfoFrame = 5 };
enum SoundFormat : uint8_t {
  kPcm = 0,
  kAdpcm = 1,
  kMp3 = 2,
  kPcmLittleEndian = 3,
  kNellymoser = 6,
  kALaw = 7,
  kMuLaw = 8,
  kAac = 10,
  kSpeex = 11,
  kMp3At8k = 14,
};

// An AMF0 ECMA array, built property by property in the order they are added.
class AmfArray {
 public:
  AmfArray& Number(std::string_view key, double value);
  AmfArray& Boolean(std::string_view key, bool value);
  AmfArray& String(std::string_view key, std::string_view value);
  AmfArray& Reference(std::string_view key, uint16_t index);
  AmfArray& Date(std::string_view key, double millis, int16_t zone);
  AmfArray& Null(std::string_view key);                                                     // marker 5
  AmfArray& Undefined(std::string_view key);                                                // marker 6
  AmfArray& Object(std::string_view key, const AmfArray& members);                          // marker 3, object end
  AmfArray& StrictArray(std::string_view key, std::span<const double> values);              // marker 10
  AmfArray& StrictArrayOfObjects(std::string_view key, std::span<const AmfArray> objects);  // marker 10
  AmfArray& Array(std::string_view key, const AmfArray& members);      // marker 8, count, object end
  AmfArray& LongString(std::string_view key, std::string_view value);  // marker 12, u32 length
  AmfArray& Xml(std::string_view key, std::string_view value);         // marker 15, u32 length
  AmfArray& TypedObject(std::string_view key, std::string_view className, const AmfArray& members);  // marker 16
  AmfArray& Raw(std::string_view key, std::span<const uint8_t> markerAndBody);
  // The property count written into the header; by default the number of properties added.
  AmfArray& DeclaredCount(uint32_t count);

  uint32_t count() const { return count_; }
  const Bytes& properties() const { return properties_; }  // without count and end marker
  Bytes EcmaArray() const;                                 // marker 8, u32 count, properties, end marker 00 00 09
  Bytes AmfObject() const;                                 // marker 3, properties, end marker 00 00 09

 private:
  AmfArray& Key(std::string_view key);
  AmfArray& LongText(std::string_view key, uint8_t marker, std::string_view value);  // u32 length, bytes
  Bytes properties_;
  uint32_t count_ = 0;
  int64_t declared_ = -1;
};

// Script tag data: the name as an AMF0 string, then the value bytes.
Bytes ScriptData(std::string_view name, const Bytes& value);
inline Bytes OnMetaData(const AmfArray& array) { return ScriptData("onMetaData", array.EcmaArray()); }

// Video tag data: frame type and codec byte, then the codec's own bytes.
Bytes VideoData(FrameType type, VideoCodec codec, std::span<const uint8_t> codecBytes);
// VP6: one adjustment byte, then the payload.
Bytes Vp6Data(bool key, std::span<const uint8_t> payload, uint8_t adjustment = 0);
// VP6 with alpha: adjustment byte, 24-bit offset to alpha (the picture payload's size), the picture
// payload, then the alpha payload.
Bytes Vp6AlphaData(bool key, std::span<const uint8_t> picture, std::span<const uint8_t> alpha, uint8_t adjustment = 0);
// H.264: AVCPacketType (0 sequence header, 1 units, 2 end of sequence), the signed 24-bit
// composition time offset, then the payload.
enum AvcPacketType : uint8_t { kAvcSequenceHeader = 0, kAvcUnits = 1, kAvcEndOfSequence = 2 };
Bytes AvcData(FrameType type, AvcPacketType packetType, int32_t compositionMs, std::span<const uint8_t> payload);
// A decoder configuration record (version 1) holding the parameter sets (whole units, header
// byte first); profile, compatibility and level are copied from the first sequence set.
Bytes AvcDecoderConfig(const std::vector<Bytes>& sequenceSets, const std::vector<Bytes>& pictureSets,
                       int lengthSize = 4);
// Units each preceded by its length in `lengthSize` (1, 2 or 4) big-endian bytes.
Bytes AvcUnits(const std::vector<Bytes>& units, int lengthSize = 4);
// Audio tag data: format in the upper four bits of the first byte (the rest describe rate, size,
// channels: 0x0F by default), then the payload.
Bytes AudioData(SoundFormat format, std::span<const uint8_t> payload, uint8_t lowBits = 0x0F);

class FlvWriter {
 public:
  // flags: 1 = video present, 4 = audio present (read by nobody here).
  explicit FlvWriter(uint8_t flags = 5);

  // Any tag; data is written as given. Returns the tag's index.
  size_t Tag(uint8_t type, uint32_t timestampMs, std::span<const uint8_t> data);
  size_t Video(uint32_t timestampMs, const Bytes& data) { return Tag(kVideoTag, timestampMs, data); }
  size_t Audio(uint32_t timestampMs, const Bytes& data) { return Tag(kAudioTag, timestampMs, data); }
  size_t Script(uint32_t timestampMs, const Bytes& data) { return Tag(kScriptTag, timestampMs, data); }
  // Writes a back pointer that is wrong on purpose after the last tag (a walk ignores it).
  void CorruptLastBackPointer(uint32_t value);
  // Appends raw bytes (e.g. garbage after the last tag).
  void Append(std::span<const uint8_t> bytes);

  size_t tagCount() const { return tagOffsets_.size(); }
  uint64_t tagOffset(size_t tag) const { return tagOffsets_[tag]; }  // of the 11-byte header
  uint64_t tagDataOffset(size_t tag) const { return tagOffsets_[tag] + 11; }
  const Bytes& bytes() const { return bytes_; }
  // The file cut after `length` bytes (the whole file when length is larger).
  Bytes Truncated(size_t length) const;
  bool WriteFile(const std::string& path) const;
  bool WriteFile(const std::string& path, size_t length) const;

 private:
  Bytes bytes_;
  std::vector<uint64_t> tagOffsets_;
};

bool WriteBytes(const std::string& path, std::span<const uint8_t> bytes);

// Timestamps for n frames: constant step, or the 33/34 ms pattern of 29.97 fps (frame k at
// floor(k * 1001 / 30) ms), each from `start`.
std::vector<uint32_t> ConstantTimestamps(size_t n, uint32_t stepMs, uint32_t start = 0);
std::vector<uint32_t> NtscTimestamps(size_t n, uint32_t start = 0);

// Splits bytes into pieces of the given sizes, cycling through them; the last piece may be shorter.
std::vector<Bytes> SplitBytes(std::span<const uint8_t> bytes, std::span<const size_t> sizes);

// One tag of an existing FLV file, as found by following its back pointers forward.
struct TagView {
  uint8_t type = 0;
  uint32_t timestampMs = 0;
  uint64_t dataOffset = 0;
  Bytes data;
};
// The tags of a whole file (stops quietly at the first incomplete or unknown tag).
std::vector<TagView> ReadTags(std::span<const uint8_t> file);
Bytes ReadFileBytes(const std::string& path);

}  // namespace flvwriter
