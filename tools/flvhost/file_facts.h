#pragma once
// What flvhost can tell about a file by looking at it itself: whether it exists and is a file, whether it
// starts like an FLV file, and a walk over its tag chain (where the chain ends, the codecs of the first
// audio and video tags, the timestamps of the coded frames). Used to explain the plug-in's result codes
// and to ask the plug-in for exact frame times; the plug-in's own answers stay the authority.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace flvhost {

struct FileFacts {
  enum class Kind { Missing, Folder, Unreadable, Empty, NotFlv, ShortHeader, Flv };
  Kind kind = Kind::Missing;
  std::string path;
  std::string readError;   // Unreadable: the system's reason
  std::uint64_t size = 0;  // bytes
  std::string firstBytes;  // NotFlv: up to the first three bytes
  std::uint64_t completeTags = 0;
  // The file ends inside a tag: the tag's number (from 0), its type and the offset of its header.
  struct Cut {
    std::uint64_t tagNumber = 0;
    std::uint8_t tagType = 0;
    std::uint64_t tagOffset = 0;
  };
  std::optional<Cut> cut;
  // The chain holds something that is no tag at this offset (the walk stops there).
  std::optional<std::uint64_t> brokenAt;
  std::optional<std::uint8_t> videoCodec;  // codec id of the first video tag with a picture
  // The data of the first video tag the container marks as a key frame (where the importer settles
  // the codec): its file offset and size.
  struct TagData {
    std::uint64_t offset = 0;
    std::uint32_t size = 0;
  };
  std::optional<TagData> firstKeyVideo;
  std::optional<std::uint8_t> soundFormat;  // sound format of the first audio tag with data
  // Timestamps (ms) of the coded frames as the importer counts them: video tags with a picture, from
  // the first key frame on.
  std::vector<std::uint32_t> frameTimestamps;
};

// Looks at the file. Reads only the header, the tag headers and the first data byte of each tag.
FileFacts InspectFile(const std::string& path);

// Names of FLV codec ids and sound formats ("H.264", "AAC", ...); "codec id N" for unknown ones.
std::string VideoCodecName(std::uint8_t codecId);
std::string SoundFormatName(std::uint8_t soundFormat);

// What the file shows about why `operation` answered `result`; empty when it shows nothing more than the
// result's meaning. For unsupported video of a codec the plug-in decodes, the decoder's own reason
// (its probe of the tag that settles the codec).
std::string ExplainResult(const FileFacts& facts, std::string_view operation, int result);

// "ends inside tag N (video) at byte X of Y": for a file whose last tag is incomplete; empty otherwise.
std::string CutShortText(const FileFacts& facts);

}  // namespace flvhost
