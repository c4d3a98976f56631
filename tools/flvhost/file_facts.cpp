/*
 * Classifies a file and gathers what its FLV tag chain shows, then turns those facts into a
 * sentence about a result code. InspectFile settles the kind first and runs WalkTags only for a
 * file with a full FLV header, so the tag fields stay unset for the other kinds. WalkTags follows
 * the chain by data size and falls back on FindNextTag when a header does not fit. ExplainResult
 * works from the stored facts and reopens the file only through DecoderReason, when the decoder
 * has to see the tag's data.
 */
#include "file_facts.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "codec/registry.h"

namespace flvhost {
namespace {

constexpr std::uint8_t kTagAudio = 8;
constexpr std::uint8_t kTagVideo = 9;
constexpr std::uint8_t kTagScript = 18;
constexpr std::uint8_t kTagSkipped = 20;
constexpr std::uint64_t kTagHeaderBytes = 11;

// FLV numbers are big-endian. Each byte is widened before its shift; the bytes 00 01 2C give 300.
std::uint32_t Be24(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2]; }
std::uint32_t Be32(const std::uint8_t* p) { return (Be24(p) << 8) | p[3]; }

std::string TagTypeName(std::uint8_t type) {
  switch (type) {
    case kTagAudio: return "audio";
    case kTagVideo: return "video";
    case kTagScript: return "script data";
    default: return "type " + std::to_string(type);
  }
}

// Quotes bytes for a message so that binary data cannot garble the terminal. Quotes and
// backslashes are escaped as well, which keeps the result unambiguous: the bytes 47 00 22 become
// "G\x00\x22".
std::string Printable(const std::string& bytes) {
  std::string text = "\"";
  char hex[8];
  for (const char c : bytes) {
    // Where char is signed, bytes from 0x80 up are negative and would print as eight hex digits,
    // so the value is made unsigned first.
    const auto u = static_cast<unsigned char>(c);
    if (u >= 32 && u < 127 && c != '"' && c != '\\') {
      text += c;
    } else {
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      text += hex;
    }
  }
  return text + "\"";
}

bool IsKnownType(std::uint8_t type) {
  return type == kTagAudio || type == kTagVideo || type == kTagScript || type == kTagSkipped;
}

// The next offset at or after `from` where a tag header (known type, stream id 0) is followed, behind its
// data, by a back pointer that fits it (11 + data size, or 4 more): where the plug-in's walk goes on
// after something that is no tag.
std::optional<std::uint64_t> FindNextTag(std::ifstream& in, std::uint64_t from, std::uint64_t size) {
  constexpr std::uint64_t kChunk = 64 * 1024;
  // Each read reaches one header length past the chunk, so a header that straddles two chunks is
  // still seen whole, while the search advances by kChunk and tests each offset once.
  std::vector<std::uint8_t> chunk(kChunk + kTagHeaderBytes);
  for (std::uint64_t start = from; start + kTagHeaderBytes <= size; start += kChunk) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(start));
    in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
    const auto got = static_cast<std::uint64_t>(in.gcount());
    for (std::uint64_t i = 0; i < kChunk && i + kTagHeaderBytes <= got; ++i) {
      const std::uint8_t* h = chunk.data() + i;
      if (!IsKnownType(h[0]) || h[8] != 0 || h[9] != 0 || h[10] != 0) continue;
      const std::uint64_t dataSize = Be24(h + 1);
      const std::uint64_t end = start + i + kTagHeaderBytes + dataSize;
      // A candidate needs room for its back pointer, since that pointer is the proof that the
      // header was not chance data. A last tag without one is therefore not found here.
      if (end + 4 > size) continue;
      std::array<std::uint8_t, 4> bp{};
      // A read that hit the end of the file leaves the stream failed, and a failed stream would
      // refuse the next read.
      in.clear();
      in.seekg(static_cast<std::streamoff>(end));
      in.read(reinterpret_cast<char*>(bp.data()), 4);
      const std::uint64_t value = Be32(bp.data());
      // For 100 data bytes the accepted back pointers are 111 and 115.
      if (in.gcount() == 4 && (value == kTagHeaderBytes + dataSize || value == kTagHeaderBytes + dataSize + 4)) {
        return start + i;
      }
    }
  }
  return std::nullopt;
}

// Walks the tag chain from the data offset, reading each tag's header and first data bytes, stepping over
// garbage to the next tag as the plug-in does.
void WalkTags(std::ifstream& in, std::uint64_t dataOffset, FileFacts& facts) {
  bool keySeen = false;
  std::uint64_t at = dataOffset;  // a back pointer
  for (;;) {
    if (at + 4 >= facts.size) return;  // the end, right behind a tag or its back pointer
    const std::uint64_t tagOffset = at + 4;
    // Two bytes beyond the header are enough to classify a tag: the first data byte holds the
    // frame type and codec or the sound format, the second the AVC packet type.
    std::array<std::uint8_t, kTagHeaderBytes + 2> header{};
    in.clear();
    in.seekg(static_cast<std::streamoff>(tagOffset));
    const std::uint64_t available = facts.size - tagOffset;
    const std::uint64_t want = std::min<std::uint64_t>(header.size(), available);
    in.read(reinterpret_cast<char*>(header.data()), static_cast<std::streamsize>(want));
    if (!in) return;
    const std::uint8_t type = header[0];
    // With fewer than 11 bytes left the size field may be incomplete, so it is not used and the
    // tag counts as not fitting.
    const std::uint64_t dataSize = available >= kTagHeaderBytes ? Be24(header.data() + 1) : 0;
    const bool fits = available >= kTagHeaderBytes && available >= kTagHeaderBytes + dataSize;
    if (!IsKnownType(type) || !fits) {
      if (const auto next = FindNextTag(in, tagOffset + 1, facts.size)) {
        // The loop expects a back pointer's offset, four bytes before the tag. The search starts
        // at tagOffset + 1, so this value is larger than the old one and the walk cannot loop
        // forever.
        at = *next - 4;
        continue;
      }
      // Only with no later tag to go on from is the spot recorded, as a cut when the type is a
      // tag's and as a break otherwise; at most one of the two is set. Tags count from 0, so the
      // number of complete tags is also the number of the one that was cut.
      if (IsKnownType(type)) {
        facts.cut = FileFacts::Cut{facts.completeTags, type, tagOffset};
      } else {
        facts.brokenAt = tagOffset;
      }
      return;
    }
    const std::uint8_t first = dataSize > 0 ? header[kTagHeaderBytes] : 0;
    // The fourth timestamp byte holds the top 8 bits, although it is stored after the lower 24: 00
    // 00 28 followed by 01 gives 0x01000028.
    const std::uint32_t timestamp = Be24(header.data() + 4) | (std::uint32_t{header[7]} << 24);
    if (type == kTagAudio && dataSize > 0 && !facts.soundFormat) facts.soundFormat = first >> 4;
    // H.264 sequence headers and end-of-sequence tags (AVC packet type 0 and 2) carry no picture.
    const bool avcNoPicture = (first & 0x0F) == 7 && (dataSize < 2 || header[kTagHeaderBytes + 1] != 1);
    const bool keyTag = type == kTagVideo && dataSize > 0 && (first >> 4) == 1;
    // The first tag marked as a key frame (an H.264 sequence header included) is where the codec settles.
    if (keyTag && !facts.firstKeyVideo) {
      facts.firstKeyVideo = FileFacts::TagData{tagOffset + kTagHeaderBytes, static_cast<std::uint32_t>(dataSize)};
    }
    // Frame type 5 is a command frame without a picture. A first byte of 0x17 means key frame (1)
    // with codec 7, 0x27 an inter frame of the same codec.
    const bool picture = type == kTagVideo && dataSize > 0 && (first >> 4) != 5 && !avcNoPicture;
    if (picture) {
      if (!facts.videoCodec) facts.videoCodec = first & 0x0F;
      if (keyTag) keySeen = true;
      // Pictures before the first key frame still settle videoCodec, but get no timestamp.
      if (keySeen) facts.frameTimestamps.push_back(timestamp);
    }
    ++facts.completeTags;
    at = tagOffset + kTagHeaderBytes + dataSize;
  }
}

// Why the codec's decoder refuses the tag that settles the codec; empty when it takes it.
std::string DecoderReason(const FileFacts& facts) {
  if (!facts.firstKeyVideo || facts.firstKeyVideo->size == 0) return "";
  std::ifstream in(facts.path, std::ios::binary);
  std::vector<std::uint8_t> data(facts.firstKeyVideo->size);
  in.seekg(static_cast<std::streamoff>(facts.firstKeyVideo->offset));
  in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!in) return "";
  const auto decoder = codec::CreateVideoDecoder(*facts.videoCodec, codec::VideoSettings{});
  if (!decoder) return "";
  codec::PictureSize size;
  const codec::VideoResult probe = decoder->Probe(data.data(), static_cast<std::uint32_t>(data.size()), &size);
  return probe.ok() ? "" : probe.reason;
}

}  // namespace

FileFacts InspectFile(const std::string& path) {
  FileFacts facts;
  facts.path = path;
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(status)) return facts;
  if (std::filesystem::is_directory(status)) {
    facts.kind = FileFacts::Kind::Folder;
    return facts;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    facts.kind = FileFacts::Kind::Unreadable;
    facts.readError = std::error_code(errno, std::generic_category()).message();
    return facts;
  }
  facts.size = std::filesystem::file_size(path, ec);
  if (ec || facts.size == 0) {
    facts.kind = FileFacts::Kind::Empty;
    return facts;
  }
  std::array<std::uint8_t, 9> header{};
  in.read(reinterpret_cast<char*>(header.data()), static_cast<std::streamsize>(std::min<std::uint64_t>(9, facts.size)));
  const std::size_t got = static_cast<std::size_t>(in.gcount());
  in.clear();
  const std::string start(reinterpret_cast<const char*>(header.data()), std::min<std::size_t>(got, 3));
  // Compares only as many bytes as were read, so a file holding just "FL" is reported as a short
  // header and not as a foreign format.
  const bool flvSoFar = std::string_view("FLV").substr(0, start.size()) == start;
  if (!flvSoFar) {
    facts.kind = FileFacts::Kind::NotFlv;
    facts.firstBytes = start;
    return facts;
  }
  if (got < header.size()) {
    facts.kind = FileFacts::Kind::ShortHeader;
    return facts;
  }
  facts.kind = FileFacts::Kind::Flv;
  // Bytes 5 to 8 of the header hold the data offset. It is usually 9, which puts the first back
  // pointer at 9 and the first tag at 13.
  WalkTags(in, Be32(header.data() + 5), facts);
  return facts;
}

std::string VideoCodecName(std::uint8_t codecId) {
  const std::string name = codec::VideoCodecName(codecId);
  return name == "unknown" ? "codec id " + std::to_string(codecId) : name;
}

std::string SoundFormatName(std::uint8_t soundFormat) { return codec::AudioCodecName(soundFormat); }

// For a 1000 byte file whose tag 12 is video and starts at 900, the text ends "inside tag 12
// (video, starting at byte 900) at byte 1000".
std::string CutShortText(const FileFacts& facts) {
  if (!facts.cut) return "";
  return "the file is cut short: it ends inside tag " + std::to_string(facts.cut->tagNumber) + " (" +
         TagTypeName(facts.cut->tagType) + ", starting at byte " + std::to_string(facts.cut->tagOffset) + ") at byte " +
         std::to_string(facts.size);
}

std::string ExplainResult(const FileFacts& facts, std::string_view operation, int result) {
  using Kind = FileFacts::Kind;
  switch (facts.kind) {
    case Kind::Missing: return "no such file";
    case Kind::Folder: return "this is a folder, not a file";
    case Kind::Unreadable: return "the file cannot be read: " + facts.readError;
    case Kind::Empty: return "the file is empty";
    case Kind::ShortHeader:
      return "the file is too short for an FLV header: " + std::to_string(facts.size) + " byte" +
             (facts.size == 1 ? "" : "s");
    case Kind::NotFlv: return "not an FLV file: it starts with " + Printable(facts.firstBytes) + " instead of \"FLV\"";
    case Kind::Flv: break;
  }
  // Past this point the explanations rest on the streams and the tag chain, which are not used to
  // explain an OpenFile result.
  if (operation == "OpenFile") return "";
  if (result == 30 && facts.videoCodec && codec::IsVideoCodecDecodable(*facts.videoCodec)) {
    // The decoder's own reason says more than the codec's name, so it is tried before the general
    // sentence below.
    const std::string reason = DecoderReason(facts);
    if (!reason.empty()) return "the " + VideoCodecName(*facts.videoCodec) + " video cannot be decoded: " + reason;
  }
  if (result == 30 && facts.videoCodec) {
    return "the video is " + VideoCodecName(*facts.videoCodec) + " (codec id " + std::to_string(*facts.videoCodec) +
           "), which this plug-in does not decode";
  }
  if (result == 6) {
    // Audio is named only if no video picture was found; with both streams present, neither
    // sentence applies and the answer stays empty.
    if (facts.soundFormat && !facts.videoCodec) {
      return "the only stream is " + SoundFormatName(*facts.soundFormat) + " audio (sound format " +
             std::to_string(*facts.soundFormat) + "), " +
             (codec::IsAudioFormatDecodable(*facts.soundFormat) ? "whose first tags this plug-in cannot decode"
                                                                : "which this plug-in does not decode");
    }
    if (!facts.soundFormat && !facts.videoCodec) return "the file holds no audio or video tags";
  }
  if (result == 2) {
    if (facts.cut) return CutShortText(facts);
    if (facts.brokenAt) return "the tag chain breaks at byte " + std::to_string(*facts.brokenAt);
  }
  return "";
}

}  // namespace flvhost
