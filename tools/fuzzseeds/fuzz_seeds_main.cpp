// flvimport-fuzz-seeds: writes the seed corpora of the fuzz targets.
//
//   flvimport-fuzz-seeds OUT [--samples DIR] [--max-bytes N]
//
// OUT/vp6         option bytes + length-prefixed VP6 payloads (fuzz/vp6)
// OUT/h263        an option byte + length-prefixed bare H.263 pictures (fuzz/h263)
// OUT/flv         FLV files (fuzz/flv), among them H.264 streams from libx264 where it is built
// OUT/metadata    a split byte + script tag data (fuzz/metadata)
// OUT/bitreaders  a script length + reads + data (fuzz/bitreaders)
// With --samples, every .flv of DIR adds its first N bytes (default 131072) as an FLV seed, its
// first video payloads as VP6 or H.263 seeds and its script tags as metadata seeds.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "flvwriter/flv_writer.h"
#include "flvwriter/mp3_fixture.h"
#include "flvwriter/pcm_fixture.h"
#include "flvwriter/speex_fixture.h"
#if FUZZSEEDS_HAVE_H264FIXTURE
#include "h264fixture/h264_fixture.h"
#endif
#if FUZZSEEDS_HAVE_VP6WRITER
#include "vp6enc/writer/encoder.h"
#include "vp6enc/writer/picture.h"
#endif
#if FUZZSEEDS_HAVE_H263WRITER
#include "h263enc/writer/encoder.h"
#endif

namespace fs = std::filesystem;
using flvwriter::Bytes;

namespace {

// Counts successful calls of Write, for the summary main prints at the end.
int g_written = 0;

// Ends the whole program at the first file that cannot be written, so callers need no error
// handling and the closing summary appears only when every write succeeded. The folder must exist
// already; main creates it.
void Write(const fs::path& folder, const std::string& name, const Bytes& bytes) {
  if (!flvwriter::WriteBytes((folder / name).string(), bytes)) {
    std::fprintf(stderr, "flvimport-fuzz-seeds: cannot write %s\n", (folder / name).string().c_str());
    std::exit(1);
  }
  ++g_written;
}

// Four bytes, lowest first, unlike the big-endian numbers inside FLV: a length of 300 becomes 2C
// 01 00 00.
void AppendLength(Bytes& out, std::size_t length) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
}

// A fuzz/vp6 input: option bytes, then the payloads.
Bytes Vp6Input(std::uint8_t options, std::uint8_t crop, const std::vector<Bytes>& payloads) {
  // No payload count is stored: the length prefixes alone separate the payloads, which run to the
  // end of the input.
  Bytes out;
  out.push_back(options);
  out.push_back(crop);
  for (const Bytes& payload : payloads) {
    AppendLength(out, payload.size());
    out.insert(out.end(), payload.begin(), payload.end());
  }
  return out;
}

// Alpha and picture payloads interleaved, as fuzz/vp6 reads them in alpha-pair mode.
std::vector<Bytes> Interleave(const std::vector<Bytes>& alpha, const std::vector<Bytes>& picture) {
  // The shorter list sets the number of pairs, so the output has an even number of entries and
  // each alpha payload stands directly before its picture.
  std::vector<Bytes> out;
  for (std::size_t k = 0; k < std::min(alpha.size(), picture.size()); ++k) {
    out.push_back(alpha[k]);
    out.push_back(picture[k]);
  }
  return out;
}

// The vector is first filled with the split value throughout, then everything after byte 0 is
// overwritten by the tag data, which leaves split as the leading byte.
Bytes MetadataInput(std::uint8_t split, const Bytes& tag) {
  Bytes out(1 + tag.size(), split);
  std::copy(tag.begin(), tag.end(), out.begin() + 1);
  return out;
}

// Seven properties of three AMF types, with the size and rate left to the caller. The codec id is
// fixed at 4 (kVp6), whatever the file around it holds.
flvwriter::AmfArray TypicalMetadata(double width, double height, double rate) {
  flvwriter::AmfArray array;
  array.Number("duration", 1.5).Number("width", width).Number("height", height).Number("framerate", rate);
  array.Number("videocodecid", 4).Boolean("stereo", false).String("encoder", "fuzzseeds");
  return array;
}

// Each array puts a different obstacle in a reader's way: skippable types ahead of the size, a
// null between width and height, nested values, and values of the wrong type or range.
std::vector<flvwriter::AmfArray> MetadataVariety() {
  std::vector<flvwriter::AmfArray> arrays;
  arrays.push_back(TypicalMetadata(640, 480, 30));
  flvwriter::AmfArray steps;
  // Boolean, string, reference and date have bodies of different lengths, so a reader must step
  // over each one correctly to arrive at width.
  steps.Boolean("b", true).String("s", "text").Reference("r", 3).Date("d", 1e12, -60).Number("width", 320);
  steps.Number("height", 240).Number("framerate", 29.97).Number("duration", 12);
  arrays.push_back(steps);
  flvwriter::AmfArray stops;
  const double cues[] = {0.5, 1.0};
  // The null sits between the two sizes, which shows whether a reader still finds height after it.
  stops.Number("width", 200).Null("n").Number("height", 100);
  arrays.push_back(stops);
  flvwriter::AmfArray nested;
  // The inner width of 1 and the outer one of 64 differ, so taking the object's member for the
  // file's own width shows up in the result.
  nested.Object("o", flvwriter::AmfArray().Number("width", 1)).StrictArray("a", cues).Number("width", 64);
  arrays.push_back(nested);
  flvwriter::AmfArray wrongTypes;
  wrongTypes.String("framerate", "25").Boolean("width", true).Number("duration", -1).Number("height", 0);
  // The declared count of 40 stands against five properties actually written, so only the end
  // marker tells where the array really ends.
  wrongTypes.Undefined("u").DeclaredCount(40);
  arrays.push_back(wrongTypes);
  return arrays;
}

// Every array of MetadataVariety yields two files, one with its tag alone and one with a second
// tag behind it. The split byte is 255 where the input holds a single tag.
void MetadataSeeds(const fs::path& folder) {
  int n = 0;
  for (const flvwriter::AmfArray& array : MetadataVariety()) {
    const Bytes tag = flvwriter::OnMetaData(array);
    Write(folder, "writer-" + std::to_string(n) + ".bin", MetadataInput(255, tag));
    // Two tags: the same array, then one with a smaller width.
    Bytes two = tag;
    const Bytes second = flvwriter::OnMetaData(flvwriter::AmfArray().Number("width", 16).Number("height", 16));
    two.insert(two.end(), second.begin(), second.end());
    // The first tag's share of the bytes on a scale of 0 to 255, rounded down: 150 of 200 bytes
    // give 255 × 150 / 200 = 191. As the second tag is never empty, the result stays below 255.
    const auto split = static_cast<std::uint8_t>(255 * tag.size() / two.size());
    Write(folder, "writer-two-" + std::to_string(n) + ".bin", MetadataInput(split, two));
    ++n;
  }
  // The same kind of array under a different name, which a reader must not mistake for onMetaData.
  Write(folder, "other-name.bin",
        MetadataInput(255, flvwriter::ScriptData("onCuePoint", TypicalMetadata(1, 2, 3).EcmaArray())));
  // The name is a true prefix of onMetaData, so a comparison over only the shorter length would
  // wrongly match it.
  Write(folder, "prefix-name.bin",
        MetadataInput(255, flvwriter::ScriptData("onMeta", TypicalMetadata(8, 8, 3).EcmaArray())));
}

// Writes eight scripts of growing size from a generator with a fixed start value, so each run
// produces the same files. Changing the order of the next() calls changes every byte that follows.
void BitReaderSeeds(const fs::path& folder) {
  std::uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    // The top byte is used because the low bits of such a generator repeat after short periods.
    return static_cast<std::uint8_t>(seed >> 24);
  };
  for (int n = 0; n < 8; ++n) {
    // Runs from 16 to 16 + 24 × 7 = 184 and must stay below 256, since it is stored in one byte.
    const int reads = 16 + 24 * n;
    const int dataBytes = n * 5;
    // The braces make a vector of one byte holding the value of reads; parentheses would make one
    // of that many zero bytes.
    Bytes input{static_cast<std::uint8_t>(reads)};
    // The mask clears the low three bits and k % 8 fills them, so every eight reads in a row go
    // through all values 0 to 7 there, while the upper five bits vary.
    for (int k = 0; k < reads; ++k) input.push_back(static_cast<std::uint8_t>((next() & 0xF8) | (k % 8)));
    // Seed 0 gets no data at all, so its reads start at the end of the input; seed 7 gets 35
    // bytes.
    for (int k = 0; k < dataBytes; ++k) input.push_back(next());
    Write(folder, "script-" + std::to_string(n) + ".bin", input);
  }
}

// An FLV file: metadata, video tags (every payload its own tag), MP3 audio when given.
Bytes FlvFile(const flvwriter::AmfArray& metadata, const std::vector<Bytes>& videoData, std::uint32_t stepMs,
              const flvwriter::Mp3Stream* mp3) {
  // All audio tags go in before the first video tag, so timestamps jump back to 0 where the video
  // begins. Frame k is stamped k × stepMs.
  flvwriter::FlvWriter writer;
  writer.Script(0, flvwriter::OnMetaData(metadata));
  if (mp3 != nullptr) flvwriter::AddMp3Tags(writer, *mp3);
  for (std::size_t k = 0; k < videoData.size(); ++k) writer.Video(static_cast<std::uint32_t>(k) * stepMs, videoData[k]);
  return writer.bytes();
}

flvwriter::Mp3Stream SmallMp3(std::uint32_t channels, std::uint32_t rate) {
  // A quarter of a second of tone, for instance 5512 samples per channel at 22050 Hz, keeps the
  // seeds small.
  const std::uint32_t frames = rate / 4;
  return flvwriter::EncodeMp3(flvwriter::SinePcm(frames, channels, rate), channels, rate, 64);
}

#if FUZZSEEDS_HAVE_VP6WRITER
// One encoder run; name also becomes the file name of its seeds, so two cases must not share one.
struct Vp6Case {
  const char* name;
  int width, height, frames, keyInterval, goldenInterval, quantiser;
  vp6writer::EncoderConfig config;
};

std::vector<Vp6Case> Vp6Cases() {
  std::vector<Vp6Case> cases;
  const auto add = [&cases](const char* name, int w, int h, int frames, auto tweak) {
    // Defaults are a key interval of 3, a golden interval of 2 and quantiser 30. tweak runs after
    // them and so may override any of these as well as the config.
    Vp6Case c{name, w, h, frames, 3, 2, 30, {}};
    c.config.searchRange = 8;
    tweak(c);
    cases.push_back(c);
  };
  // WriterSeeds takes the first case as the base of its alpha seeds, so moving another case to the
  // front changes those files too.
  add("bool-v8", 48, 32, 6, [](Vp6Case&) {});
  add("huffman", 48, 32, 5, [](Vp6Case& c) { c.config.huffman = true; });
  add("profile0-v6", 32, 32, 5, [](Vp6Case& c) {
    c.config.version = 6;
    c.config.profile = 0;
  });
  add("mixed-partition-v7", 64, 48, 5, [](Vp6Case& c) {
    c.config.version = 7;
    c.config.separatedCoefficients = false;
    c.config.filterMode = 1;
  });
  add("bilinear-loopfilter", 48, 48, 6, [](Vp6Case& c) {
    c.config.filterMode = 0;
    c.config.loopFilter = 2;
    c.config.modeVariety = true;
  });
  add("updates", 48, 32, 6, [](Vp6Case& c) {
    c.config.reorder = vp6writer::ReorderUpdates::Random;
    c.config.modeUpdates = vp6writer::ModeUpdates::Both;
    c.config.coefficientUpdates = vp6writer::CoefficientUpdates::Random;
  });
  add("random-syntax", 48, 48, 6, [](Vp6Case& c) {
    c.config.randomSyntax = true;
    c.config.randomWideVectors = true;
    // A fixed seed keeps the random choices the same from run to run.
    c.config.seed = 7;
  });
  add("random-syntax-huffman", 32, 32, 5, [](Vp6Case& c) {
    c.config.randomSyntax = true;
    c.config.huffman = true;
    c.config.seed = 9;
  });
  // With 16-pixel macroblocks this picture is ten wide and one high, and the next case is one wide
  // and six high, so nearly every block lies on a picture edge.
  add("strip", 160, 16, 4, [](Vp6Case& c) { c.quantiser = 10; });
  add("column", 16, 96, 4, [](Vp6Case& c) {
    c.quantiser = 60;
    c.goldenInterval = 1;
  });
  return cases;
}

// The two scenes differ only in content: size, picture count, quantiser and intervals come from
// the same case. WriterSeeds depends on this when it pairs picture and alpha payloads by index.
std::vector<Bytes> Encode(const Vp6Case& c, bool alpha) {
  std::vector<vp6writer::Picture> pictures;
  for (int k = 0; k < c.frames; ++k) {
    pictures.push_back(alpha ? vp6writer::MakeAlphaScene(c.width, c.height, k)
                             : vp6writer::MakeScene(vp6writer::Motion::MovingObject, c.width, c.height, k, 3));
  }
  std::vector<Bytes> payloads;
  for (const auto& payload :
       vp6writer::EncodeSequence(c.config, pictures, c.quantiser, c.keyInterval, c.goldenInterval))
    payloads.push_back(Bytes(payload.begin(), payload.end()));
  return payloads;
}

// Each case becomes a bare VP6 input and an FLV file around the same payloads, so both fuzz
// targets start from equal streams. The first case is then encoded again with an alpha stream.
void WriterSeeds(const fs::path& vp6Folder, const fs::path& flvFolder) {
  const flvwriter::Mp3Stream mono = SmallMp3(1, 22050);
  const flvwriter::Mp3Stream stereo = SmallMp3(2, 44100);
  int n = 0;
  for (const Vp6Case& c : Vp6Cases()) {
    const std::vector<Bytes> picture = Encode(c, false);
    // Output modes 1..4 in turn; every other seed crops and asks twice.
    const auto options = static_cast<std::uint8_t>(((1 + n % 4) << 1) | (n % 2 ? 0x50 : 0));
    // The option byte comes out as 0x02, 0x54, 0x06 and 0x58 for n = 0 to 3, then starts over.
    Write(vp6Folder, std::string(c.name) + ".bin", Vp6Input(options, 0x21, picture));

    std::vector<Bytes> tags;
    // The key flag is worked out from the index, not read from the payload, so it has to follow
    // the interval given to the encoder: with 3, frames 0 and 3 are key frames.
    for (std::size_t k = 0; k < picture.size(); ++k)
      tags.push_back(flvwriter::Vp6Data(k % static_cast<std::size_t>(c.keyInterval) == 0, picture[k]));
    const Bytes file = FlvFile(TypicalMetadata(c.width, c.height, 25), tags, 40, n % 2 ? &mono : &stereo);
    Write(flvFolder, std::string(c.name) + ".flv", file);
    ++n;
  }
  // VP6 with alpha: the alpha stream from the alpha scene, as a pair and as an FLV file.
  const Vp6Case c = Vp6Cases().front();
  // The payloads made here feed the pair inputs as well as the FLV files below.
  const std::vector<Bytes> picture = Encode(c, false);
  const std::vector<Bytes> alpha = Encode(c, true);
  // Bit 0 is what sets these two inputs apart from the other VP6 seeds: 0x03 is output mode 1 with
  // that bit added.
  Write(vp6Folder, "alpha-pair.bin", Vp6Input(0x03, 0, Interleave(alpha, picture)));
  // The options combine to 0x55: bit 0, output mode 2 and the same 0x50 that the odd cases above
  // carry.
  Write(vp6Folder, "alpha-pair-crop.bin", Vp6Input(0x15 | 0x40, 0x35, Interleave(alpha, picture)));
  std::vector<Bytes> tags;
  for (std::size_t k = 0; k < picture.size(); ++k)
    tags.push_back(flvwriter::Vp6AlphaData(k % static_cast<std::size_t>(c.keyInterval) == 0, picture[k], alpha[k]));
  const Bytes file = FlvFile(TypicalMetadata(c.width, c.height, 30), tags, 33, &mono);
  Write(flvFolder, "alpha.flv", file);
  // The same file cut inside a tag, and with the alpha offset pointing past the tag.
  Write(flvFolder, "alpha-cut.flv",
        Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() * 2 / 3)));
  // Byte 0 holds frame type and codec, byte 1 the adjustment, and byte 2 the top byte of the
  // 24-bit alpha offset. Setting it to 0x7F gives an offset of at least 0x7F0000, over 8 million
  // bytes. Only the first tag is changed, so the later ones stay well formed.
  std::vector<Bytes> badOffset = tags;
  badOffset[0][2] = 0x7F;
  Write(flvFolder, "alpha-bad-offset.flv", FlvFile(TypicalMetadata(c.width, c.height, 30), badOffset, 33, nullptr));
}
#endif

// FLV files that need no VP6 writer: other codecs, broken chains, audio only.
void ContainerSeeds(const fs::path& folder) {
  // Used for the audio-only file below.
  const flvwriter::Mp3Stream mono = SmallMp3(1, 22050);
  const Bytes empty;
  {
    flvwriter::FlvWriter writer;
    writer.Script(0, flvwriter::OnMetaData(TypicalMetadata(320, 240, 25)));
    // At 64 kbit/s and 22050 Hz a frame takes about 72 × 64000 / 22050 = 209 bytes, so a 417-byte
    // tag covers about two frames and a 100-byte tag less than half of one.
    flvwriter::AddMp3Tags(writer, mono, std::vector<std::size_t>{417, 100});
    Write(folder, "audio-only.flv", writer.bytes());
  }
  {
    flvwriter::FlvWriter writer;
    writer.Video(0, flvwriter::VideoData(flvwriter::kKeyFrame, flvwriter::kH263, Bytes{0, 0, 0x84, 0}));
    // The leading 1 marks a raw AAC frame, yet no tag with the decoder configuration comes before
    // it.
    writer.Audio(0, flvwriter::AudioData(flvwriter::kAac, Bytes{1, 2, 3}));
    Write(folder, "h263-aac.flv", writer.bytes());
  }
  {
    flvwriter::FlvWriter writer;
    // Type 20 is none of the three tag types, and it comes first, so a reader meets it before any
    // tag it knows.
    writer.Tag(20, 0, Bytes{1, 2});
    // Leaves a tag of one byte: the audio header with no MP3 data behind it.
    writer.Audio(0, flvwriter::AudioData(flvwriter::kMp3, empty));
    writer.Video(0, flvwriter::VideoData(flvwriter::kInfoFrame, flvwriter::kVp6, Bytes{0}));
    // Has to come after the last tag and before the raw bytes, as it changes the back pointer that
    // closes that tag.
    writer.CorruptLastBackPointer(0xFFFFFFFF);
    // Four bytes are fewer than the 11 of a tag header, so the file ends inside one.
    writer.Append(Bytes{0x30, 0, 0, 1});
    Write(folder, "odd-tags.flv", writer.bytes());
  }
  Write(folder, "header-only.flv", flvwriter::FlvWriter().bytes());
}

// A fuzz/h263 input: the option byte, then the pictures.
Bytes H263Input(std::uint8_t options, const std::vector<Bytes>& pictures) {
  // The braces again make a single byte. Unlike a VP6 input, there is no crop byte between the
  // options and the first length.
  Bytes out{options};
  for (const Bytes& picture : pictures) {
    AppendLength(out, picture.size());
    out.insert(out.end(), picture.begin(), picture.end());
  }
  return out;
}

#if FUZZSEEDS_HAVE_H263WRITER
// Short writer streams, each exercising a part of the syntax.
void H263WriterSeeds(const fs::path& folder) {
  // configure is a plain function pointer, so the lambdas in the table must not capture anything.
  struct Case {
    const char* name;
    int width, height, quantiser, keyInterval, disposableEvery;
    void (*configure)(h263writer::EncoderConfig&);
    std::uint8_t options;
  };
  // Five pictures are encoded per case, so a key interval of 100 brings no second key picture,
  // while 3 and 2 do. The 33 × 17 case is one pixel past whole macroblocks in both directions,
  // which leaves blocks mostly outside the picture.
  const Case cases[] = {
      {"plain", 64, 48, 6, 100, 0, [](h263writer::EncoderConfig&) {}, 0x12},
      {"version0", 48, 32, 3, 3, 0,
       [](h263writer::EncoderConfig& c) {
         c.version = 0;
         c.escapeEvery = 3;
       },
       0x10},
      {"escapes", 48, 32, 1, 100, 0, [](h263writer::EncoderConfig& c) { c.escapeEvery = 2; }, 0x13},
      {"four-vectors-dquant", 64, 48, 8, 100, 2,
       [](h263writer::EncoderConfig& c) {
         c.fourVectorEvery = 2;
         c.dquantEvery = 3;
       },
       0x16},
      {"random-vectors", 48, 48, 10, 100, 0,
       [](h263writer::EncoderConfig& c) {
         c.randomVectors = true;
         c.fourVectorEvery = 3;
       },
       0x22},
      {"stuffing-custom16", 33, 17, 5, 2, 0,
       [](h263writer::EncoderConfig& c) {
         c.stuffingEvery = 3;
         c.extraInfoBytes = 2;
         c.sizeCoding = h263writer::SizeCoding::kCustom16;
       },
       0x12},
  };
  for (const Case& c : cases) {
    // A fresh config for each case keeps the settings of one from leaking into the next.
    h263writer::EncoderConfig config;
    c.configure(config);
    std::vector<vp6writer::Picture> scenes;
    for (int k = 0; k < 5; ++k)
      scenes.push_back(vp6writer::MakeScene(vp6writer::Motion::MovingObject, c.width, c.height, k, 3));
    std::vector<Bytes> pictures;
    for (const auto& p : h263writer::EncodeSequence(config, scenes, c.quantiser, c.keyInterval, c.disposableEvery))
      pictures.push_back(p.bytes);
    Write(folder, std::string(c.name) + ".bin", H263Input(c.options, pictures));
  }
}
#endif

// Audio-only files, one per sound format the importer decodes (and Nellymoser, which it does not),
// each with a few tags of a tone, and one whose stream changes format in the middle.
void AudioFormatSeeds(const fs::path& folder) {
  using flvwriter::AudioData;
  // Holds 2048 frames of two channels, interleaved, which makes 4096 values; the counts passed to
  // first() below are values, not frames.
  std::vector<std::int16_t> tone;
  for (float v : flvwriter::SinePcm(2048, 2, 22050)) tone.push_back(flvwriter::ToInt16(v));
  const std::span<const std::int16_t> stereo(tone);
  std::vector<std::int16_t> mono(tone.begin(), tone.begin() + 2048);
  // Writes one file with the header flag for audio alone (4), a metadata tag and the given tags,
  // the k-th at k × stepMs. Callers choose stepMs to match the playing time of one tag.
  const auto audioFile = [&](const std::string& name, const std::vector<Bytes>& tags, std::uint32_t stepMs) {
    flvwriter::FlvWriter writer(4);
    writer.Script(0, flvwriter::OnMetaData(flvwriter::AmfArray().Number("duration", 0.2)));
    for (std::size_t k = 0; k < tags.size(); ++k) writer.Audio(static_cast<std::uint32_t>(k * stepMs), tags[k]);
    Write(folder, "audio-" + name + ".flv", writer.bytes());
  };
  // 1024 values are 512 stereo frames, or 2048 bytes.
  const Bytes pcm16 = flvwriter::EncodePcm(stereo.first(1024), 16);
  const Bytes pcm8 = flvwriter::EncodePcm(std::span<const std::int16_t>(mono).first(512), 8);
  // The low bits 0x08 say 22 kHz, 8-bit, mono, so 512 samples last 23 ms, which is the step
  // between tags.
  audioFile("pcm", {AudioData(flvwriter::kPcm, pcm8, 0x08), AudioData(flvwriter::kPcm, pcm8, 0x08)}, 23);
  // Both tags carry the same bytes, but 0x0F declares stereo and 0x0E mono, so the channel count
  // changes within the stream. At the declared 44.1 kHz, 512 stereo frames last 11 ms.
  audioFile("pcm-le",
            {AudioData(flvwriter::kPcmLittleEndian, pcm16, 0x0F), AudioData(flvwriter::kPcmLittleEndian, pcm16, 0x0E)},
            11);
  // The smallest and the largest code size the two-bit size field can express.
  for (int codeBits : {2, 5}) {
    const flvwriter::AdpcmPayload adpcm = flvwriter::EncodeAdpcm(stereo.first(1024), 2, codeBits);
    audioFile("adpcm" + std::to_string(codeBits), {AudioData(flvwriter::kAdpcm, adpcm.payload, 0x0B)}, 23);
  }
  for (const bool aLaw : {true, false}) {
    Bytes codes;
    // One code per sample: 320 codes make two tags of 160, each 20 ms long at 8 kHz.
    for (std::size_t i = 0; i < 320; ++i)
      codes.push_back(aLaw ? flvwriter::CompressALaw(mono[i]) : flvwriter::CompressMuLaw(mono[i]));
    const flvwriter::SoundFormat format = aLaw ? flvwriter::kALaw : flvwriter::kMuLaw;
    audioFile(aLaw ? "alaw" : "mulaw",
              {AudioData(format, Bytes(codes.begin(), codes.begin() + 160), 0x02),
               AudioData(format, Bytes(codes.begin() + 160, codes.end()), 0x02)},
              20);
  }
  std::vector<Bytes> speex;
  // 1600 samples are five 20 ms frames, so this gives three packets, the last with a single frame.
  for (const Bytes& packet : flvwriter::EncodeSpeex(flvwriter::SinePcm(1600, 1, 16000), 2)) {
    speex.push_back(AudioData(flvwriter::kSpeex, packet, 0x02));
  }
  audioFile("speex", speex, 40);
  std::vector<Bytes> mp3At8k;
  // An MP3 frame at 8 kHz has 576 samples and lasts 72 ms, which is the step used for the tags.
  for (const Bytes& frame : flvwriter::EncodeMp3(flvwriter::SinePcm(1600, 1, 8000), 1, 8000, 16).frames) {
    mp3At8k.push_back(AudioData(flvwriter::kMp3At8k, frame, 0x02));
  }
  audioFile("mp3-8k", mp3At8k, 72);
  // AAC: an AudioSpecificConfig (LC, 44.1 kHz, stereo), then frames only a fuzzer can make sense of
  // (the real files' seeds carry real ones).
  audioFile("aac",
            {AudioData(flvwriter::kAac, Bytes{0, 0x12, 0x10}),
             AudioData(flvwriter::kAac, Bytes{1, 0x21, 0x10, 0x04, 0x60, 0x8C, 0x1C}),
             AudioData(flvwriter::kAac, Bytes{1, 0x21, 0x10, 0x04, 0x60, 0x8C, 0x1C})},
            23);
  audioFile("nellymoser", {AudioData(flvwriter::kNellymoser, Bytes(64, 0x55), 0x02)}, 23);
  // Goes from PCM to A-law and back, so a decoder has to switch in both directions. 0xD5 is the
  // code CompressALaw gives for sample 0, which makes the middle tag silent.
  audioFile("format-change",
            {AudioData(flvwriter::kPcmLittleEndian, pcm16, 0x0F), AudioData(flvwriter::kALaw, Bytes(64, 0xD5), 0x02),
             AudioData(flvwriter::kPcmLittleEndian, pcm16, 0x0F)},
            23);
}

// Turns each .flv file of the folder into up to seven seeds: one file prefix, at most four
// metadata inputs, and a VP6 and an H.263 input when it has such video.
void SampleSeeds(const fs::path& samples, std::size_t maxBytes, const fs::path& out) {
  std::error_code error;
  std::vector<fs::path> files;
  // With the error code, a folder that cannot be opened gives no entries instead of throwing.
  for (const auto& entry : fs::directory_iterator(samples, error))
    if (entry.path().extension() == ".flv") files.push_back(entry.path());
  // Directory order is unspecified; sorting makes the order of work the same on each run.
  std::sort(files.begin(), files.end());
  for (const fs::path& path : files) {
    // The whole file is read, since maxBytes limits only the FLV seed: tags beyond that point can
    // still supply payloads and metadata.
    const Bytes file = flvwriter::ReadFileBytes(path.string());
    const std::string stem = "sample-" + path.stem().string();
    Write(out / "flv", stem + ".flv",
          Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(std::min(file.size(), maxBytes))));
    std::vector<Bytes> payloads;
    std::vector<Bytes> pictures;
    bool keySeen = false;
    int scripts = 0;
    for (const flvwriter::TagView& tag : flvwriter::ReadTags(file)) {
      // Stands before the video test because that one skips the rest of the loop body; script tags
      // are thus still collected once six VP6 payloads are in.
      if (tag.type == flvwriter::kScriptTag && scripts < 4)
        Write(out / "metadata", stem + "-" + std::to_string(scripts++) + ".bin", MetadataInput(255, tag.data));
      // Two bytes are the least needed, as data[0] is read here and two leading bytes are dropped
      // for VP6 below.
      if (tag.type != flvwriter::kVideoTag || tag.data.size() < 2 || payloads.size() >= 6) continue;
      const int frameType = tag.data[0] >> 4, codec = tag.data[0] & 15;
      if (codec == flvwriter::kH263 && frameType != flvwriter::kInfoFrame && pictures.size() < 6) {
        // Only the frame type and codec byte is dropped, as the input holds bare pictures. They
        // are taken from the first one on, key picture or not.
        pictures.push_back(Bytes(tag.data.begin() + 1, tag.data.end()));
      }
      if (codec != flvwriter::kVp6 || frameType == flvwriter::kInfoFrame) continue;
      // Inter frames ahead of the first key frame are left out, as they have nothing to be
      // predicted from: types 2, 1, 2 yield the last two payloads.
      keySeen = keySeen || frameType == flvwriter::kKeyFrame;
      // Drops the frame type and codec byte and also the VP6 adjustment byte.
      if (keySeen) payloads.push_back(Bytes(tag.data.begin() + 2, tag.data.end()));
    }
    if (!payloads.empty()) Write(out / "vp6", stem + ".bin", Vp6Input(0x02, 0, payloads));
    if (!pictures.empty()) Write(out / "h263", stem + ".bin", H263Input(0x12, pictures));
  }
}

}  // namespace

#if FUZZSEEDS_HAVE_H264FIXTURE
// Small H.264 files from libx264: Baseline, B-pictures with a pyramid, a size change mid-stream.
void H264Seeds(const fs::path& flv) {
  struct Case {
    const char* name;
    const char* profile;
    int bframes, pyramid;
    std::vector<h264fixture::Segment> segments;
  };
  const Case cases[] = {
      {"h264-baseline", "baseline", 0, 0, {{48, 32, 6}}},
      {"h264-high-bpyramid", "high", 3, 2, {{64, 48, 10}}},
      {"h264-size-change", "main", 1, 0, {{48, 32, 4}, {32, 32, 4}}},
  };
  for (const Case& c : cases) {
    // New options for each case, so nothing carries over from the one before.
    h264fixture::Options o;
    o.profile = c.profile;
    o.bframes = c.bframes;
    o.bPyramid = c.pyramid;
    o.refs = 2;
    // The six- and ten-picture cases run past this key interval.
    o.keyint = 4;
    o.segments = c.segments;
    // The work folder is the output folder itself, so main has to create it before this runs.
    o.workFolder = flv.string();
    h264fixture::Fixture fixture;
    // An empty string means success; any other ends the program, as a failed write does.
    const std::string error = h264fixture::MakeFixture(o, &fixture);
    if (!error.empty()) {
      std::fprintf(stderr, "flvimport-fuzz-seeds: %s: %s\n", c.name, error.c_str());
      std::exit(1);
    }
    Write(flv, std::string(c.name) + ".flv", fixture.file);
  }
}
#endif

int main(int argc, char** argv) {
  if (argc < 2 || std::string(argv[1]) == "--help") {
    std::fprintf(stderr, "usage: flvimport-fuzz-seeds OUT [--samples DIR] [--max-bytes N]\n");
    // Asking for help counts as success, a missing output folder as a usage error.
    return argc < 2 ? 2 : 0;
  }
  const fs::path out = argv[1];
  fs::path samples;
  std::size_t maxBytes = 131072;
  // Options come as name and value pairs, so the index moves by two.
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--samples") {
      samples = argv[i + 1];
    } else if (option == "--max-bytes") {
      maxBytes = std::strtoull(argv[i + 1], nullptr, 10);
    } else {
      std::fprintf(stderr, "flvimport-fuzz-seeds: unknown option %s\n", option.c_str());
      return 2;
    }
  }
  // Must come before any seed is written. All five folders are made even when an encoder is not
  // built in, because SampleSeeds can fill them too.
  for (const char* name : {"vp6", "h263", "flv", "metadata", "bitreaders"}) fs::create_directories(out / name);
  MetadataSeeds(out / "metadata");
  BitReaderSeeds(out / "bitreaders");
  ContainerSeeds(out / "flv");
  AudioFormatSeeds(out / "flv");
#if FUZZSEEDS_HAVE_VP6WRITER
  WriterSeeds(out / "vp6", out / "flv");
#endif
#if FUZZSEEDS_HAVE_H263WRITER
  H263WriterSeeds(out / "h263");
#endif
#if FUZZSEEDS_HAVE_H264FIXTURE
  H264Seeds(out / "flv");
#endif
  // Without a sample folder, or with a path that is no folder, this step is skipped and the
  // program still succeeds.
  if (!samples.empty() && fs::is_directory(samples)) SampleSeeds(samples, maxBytes, out);
  std::printf("flvimport-fuzz-seeds: %d seeds in %s\n", g_written, out.string().c_str());
  return 0;
}
