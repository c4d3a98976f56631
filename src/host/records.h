/*
 * Fixes the byte layout of the records that pass between host and importer. Padding arrays, named
 * after the byte they start at, push each used field to its offset, and the static_asserts stop
 * the build when an edit moves one. The offsets add up only with 8-byte pointers. The records are
 * plain data with raw pointers and free nothing. FileRefPlace covers a single 64-bit host value
 * that is reached by address instead of through a record.
 */
#pragma once
// The host's records as the importer reads and writes them. The host packs its records
// (no padding, little-endian), so 64-bit fields may sit at any offset. Fields are always
// copied by value; never take the address of one.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace host {

// Pointers are enough here. SuiteBroker is completed in host/suites.h, which includes this header,
// so including it back would form a cycle.
struct SuiteBroker;
struct HostSuitesRecord;
struct UtilityRecord;

#pragma pack(push, 1)

// First link of the chain that FindSuiteBroker follows. Without the packing, the compiler would
// align the pointer and move it from byte 12 to 16.
struct HostParams {
  std::uint8_t unused0[12];
  HostSuitesRecord* suites;
};

struct HostSuitesRecord {
  std::uint8_t unused0[28];
  UtilityRecord* utility;
};

// Last link of the chain: it holds a function to call for the broker, not the broker itself, so
// both the function and its answer need a null check.
struct UtilityRecord {
  std::uint8_t unused0[56];
  SuiteBroker* (*getSuiteBroker)();
};

// The numbers in the names are byte offsets: caps16 fills bytes 16 to 23, unused24 spans the next
// 24, and caps48 follows. Changing a width means resizing the padding after it.
struct PluginCapsRecord {
  std::uint8_t unused0[16];
  std::uint64_t caps16;  // 1
  std::uint8_t unused24[24];
  std::uint32_t caps48;  // 0
  std::uint64_t caps52;  // 1
  std::uint8_t unused60[8];
  std::uint32_t caps68;  // 0
};

// The texts are stored inside the record, so they must fit their arrays: 12 + 256 + 32 + 3 = 303
// bytes. An extension of three characters fills its array and leaves no room for a terminating
// zero.
struct FileTypeRecord {
  std::uint32_t fileType;
  std::uint32_t flags;
  std::uint8_t unused8[4];
  char name[256];
  char shortName[32];
  char extension[3];
};

// The slot's offset depends on the record: 0 here, but 36 in FileOpenRecord, 198 in FileInfoRecord
// and 20 in AudioRequestRecord. Code must know which record it holds before it reads the slot.
struct PixelFormatRecord {
  void* instanceSlot;
  std::uint32_t pixelFormat;
};

struct FrameSizeRecord {
  void* instanceSlot;
  std::uint8_t unused8[16];
  std::uint32_t width;
  std::uint32_t height;
};

struct FileOpenRecord {
  std::uint8_t unused0[12];
  const char16_t* path;
  std::uint8_t unused20[16];
  void* instanceSlot;
  std::uint8_t unused44[4];
  std::int32_t accessRequest;
};

// Two one-byte flags come first, so the 32-bit width starts at byte 2 and many later fields are
// unaligned too.
struct FileInfoRecord {
  std::uint8_t hasVideo;
  std::uint8_t hasAudio;
  std::uint32_t width;
  std::uint32_t height;
  std::uint8_t unused10[2];
  std::uint16_t pixelDepth;  // 32
  std::uint32_t fileType;
  std::uint8_t zero18;
  std::uint8_t unused19[3];
  std::uint8_t alphaKind;  // 2 VP6 with alpha, 5 VP6
  std::uint8_t unused23[8];
  std::uint16_t zero31;
  std::uint8_t unused33;
  std::uint32_t aspectNumerator;
  std::uint32_t aspectDenominator;
  std::uint8_t unused42[12];
  std::uint32_t one54;
  std::uint8_t unused58[12];
  std::uint32_t zero70;
  std::uint8_t unused74[88];
  std::uint32_t videoRateScale;
  std::uint32_t videoRateSampleSize;
  std::uint32_t videoDuration;
  std::uint32_t audioChannels;
  float audioSampleRate;
  std::uint32_t audioSampleType;  // 12
  // 64 bits wide, while videoDuration has only 32, so the two cannot share a narrower variable
  // without risking a cut value.
  std::uint64_t audioDuration;
  std::uint32_t one194;
  void* instanceSlot;
  std::uint8_t unused206[8];
  std::uint8_t zero214;
};

struct VideoRequestRecord {
  void* instanceSlot;
  std::uint8_t unused8[4];
  std::int64_t time;  // host ticks
  std::uint8_t unused20[8];
  std::int32_t count;
  std::uint8_t unused32[4];
  // Points to the place that holds a frame handle, not to the frame. It has the same type as the
  // handlePlace argument of CreateFrameBuffer.
  void** frameHandlePlace;
};

struct AudioRequestRecord {
  std::int64_t position;  // sample frames
  std::uint32_t frameCount;
  float** channelBuffers;
  void* instanceSlot;
};

#pragma pack(pop)

// A pointer of 4 bytes would still pass these three checks, but not the later ones:
// AudioRequestRecord expects instanceSlot at 12 + 8 = 20.
static_assert(offsetof(HostParams, suites) == 12);
static_assert(offsetof(HostSuitesRecord, utility) == 28);
static_assert(offsetof(UtilityRecord, getSuiteBroker) == 56);

static_assert(offsetof(PluginCapsRecord, caps16) == 16);
static_assert(offsetof(PluginCapsRecord, caps48) == 48);
static_assert(offsetof(PluginCapsRecord, caps52) == 52);
static_assert(offsetof(PluginCapsRecord, caps68) == 68);

static_assert(offsetof(FileTypeRecord, fileType) == 0);
static_assert(offsetof(FileTypeRecord, flags) == 4);
static_assert(offsetof(FileTypeRecord, name) == 12);
static_assert(offsetof(FileTypeRecord, shortName) == 268);
static_assert(offsetof(FileTypeRecord, extension) == 300);
// The total size is checked as well, because offsets alone would not notice a change in the length
// of the last array.
static_assert(sizeof(FileTypeRecord) == 303);

static_assert(offsetof(PixelFormatRecord, instanceSlot) == 0);
static_assert(offsetof(PixelFormatRecord, pixelFormat) == 8);

static_assert(offsetof(FrameSizeRecord, instanceSlot) == 0);
static_assert(offsetof(FrameSizeRecord, width) == 24);
static_assert(offsetof(FrameSizeRecord, height) == 28);

static_assert(offsetof(FileOpenRecord, path) == 12);
static_assert(offsetof(FileOpenRecord, instanceSlot) == 36);
static_assert(offsetof(FileOpenRecord, accessRequest) == 48);

static_assert(offsetof(FileInfoRecord, hasVideo) == 0);
static_assert(offsetof(FileInfoRecord, hasAudio) == 1);
static_assert(offsetof(FileInfoRecord, width) == 2);
static_assert(offsetof(FileInfoRecord, height) == 6);
static_assert(offsetof(FileInfoRecord, pixelDepth) == 12);
static_assert(offsetof(FileInfoRecord, fileType) == 14);
static_assert(offsetof(FileInfoRecord, zero18) == 18);
static_assert(offsetof(FileInfoRecord, alphaKind) == 22);
static_assert(offsetof(FileInfoRecord, zero31) == 31);
static_assert(offsetof(FileInfoRecord, aspectNumerator) == 34);
static_assert(offsetof(FileInfoRecord, aspectDenominator) == 38);
static_assert(offsetof(FileInfoRecord, one54) == 54);
static_assert(offsetof(FileInfoRecord, zero70) == 70);
static_assert(offsetof(FileInfoRecord, videoRateScale) == 162);
static_assert(offsetof(FileInfoRecord, videoRateSampleSize) == 166);
static_assert(offsetof(FileInfoRecord, videoDuration) == 170);
static_assert(offsetof(FileInfoRecord, audioChannels) == 174);
static_assert(offsetof(FileInfoRecord, audioSampleRate) == 178);
static_assert(offsetof(FileInfoRecord, audioSampleType) == 182);
static_assert(offsetof(FileInfoRecord, audioDuration) == 186);
static_assert(offsetof(FileInfoRecord, one194) == 194);
static_assert(offsetof(FileInfoRecord, instanceSlot) == 198);
static_assert(offsetof(FileInfoRecord, zero214) == 214);

static_assert(offsetof(VideoRequestRecord, instanceSlot) == 0);
static_assert(offsetof(VideoRequestRecord, time) == 12);
static_assert(offsetof(VideoRequestRecord, count) == 28);
static_assert(offsetof(VideoRequestRecord, frameHandlePlace) == 36);

static_assert(offsetof(AudioRequestRecord, position) == 0);
static_assert(offsetof(AudioRequestRecord, frameCount) == 8);
static_assert(offsetof(AudioRequestRecord, channelBuffers) == 12);
static_assert(offsetof(AudioRequestRecord, instanceSlot) == 20);

// The file type code "FLV " (most significant byte first) and the pixel format "bgra"
// (the bytes b, g, r, a in memory order).
inline constexpr std::uint32_t kFlvFileType = 0x464C5620;
// The low byte comes first in memory: 0x62 b, 0x67 g, 0x72 r, 0x61 a. kFlvFileType is written the
// other way round, so the two constants must not be built by the same rule.
inline constexpr std::uint32_t kPixelFormatBgra = 0x61726762;

// The host's 64-bit fileRef place: the open file object's address, or -1 when closed.
class FileRefPlace {
 public:
  // Differs from the 0 that Load gives for a missing place, so a missing place is never taken for
  // a closed file.
  static constexpr std::int64_t kClosed = -1;

  explicit FileRefPlace(void* place) : place_(static_cast<std::uint8_t*>(place)) {}
  // A missing place reads as 0 (not closed) and ignores stores.
  std::int64_t Load() const;
  void Store(std::int64_t value) const;

 private:
  // Kept as a byte pointer because the place may be unaligned. It is not owned and must outlive
  // this object.
  std::uint8_t* place_;
};

// memcpy reads the eight bytes at any alignment, where a dereferenced int64 pointer would require
// an aligned address.
inline std::int64_t FileRefPlace::Load() const {
  std::int64_t value = 0;
  if (place_ != nullptr) std::memcpy(&value, place_, sizeof value);
  return value;
}

// Const because it changes the host's bytes and not place_.
inline void FileRefPlace::Store(std::int64_t value) const {
  if (place_ != nullptr) std::memcpy(place_, &value, sizeof value);
}

}  // namespace host
