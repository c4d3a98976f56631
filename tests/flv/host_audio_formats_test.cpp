// Every decodable sound format through the built plug-in and the test host: files our writers make
// (linear PCM, ADPCM, G.711, Speex, 8 kHz MP3) decode exactly to their references; a tag of another
// format in the middle keeps the audio's length as silence; the real Speex and AAC samples report
// the stream's own rate and channels and deliver sound to their end.
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "flvwriter/flv_writer.h"
#include "flvwriter/mp3_fixture.h"
#include "flvwriter/pcm_fixture.h"
#include "flvwriter/speex_fixture.h"
#include "mp3_reference.h"
#include "sample_files.h"
#include "tools/testhost/test_host.h"
#if FLVIMPORT_HAVE_AAC
#include "faad_reference.h"
#endif

namespace {

using flvwriter::Bytes;

std::string TempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("flv_audio_" + std::to_string(::getpid()) + "_" + name)).string();
}

// A generated stream: its tags and the interleaved samples the plug-in must deliver.
struct Stream {
  const char* what = "";
  double rate = 0;
  uint32_t channels = 0;
  std::vector<std::pair<uint32_t, Bytes>> tags;  // timestamp, tag data
  std::vector<float> expected;
};

std::vector<int16_t> Tone(uint32_t frames, uint32_t channels, double rate) {
  std::vector<int16_t> out;
  for (float s : flvwriter::SinePcm(frames, channels, static_cast<uint32_t>(rate)))
    out.push_back(flvwriter::ToInt16(s));
  return out;
}

uint8_t HeaderBits(uint32_t rateCode, uint32_t bits, uint32_t channels) {
  return static_cast<uint8_t>((rateCode << 2) | (bits == 16 ? 2 : 0) | (channels == 2 ? 1 : 0));
}

constexpr double kRates[] = {5512.5, 11025, 22050, 44100};

// Tags of `frames` frames each; `encode` makes one tag's payload and appends its expected samples.
template <typename Encode>
void AddTags(Stream& s, const std::vector<int16_t>& pcm, uint32_t framesPerTag, flvwriter::SoundFormat format,
             uint8_t header, Encode encode) {
  const size_t frames = pcm.size() / s.channels;
  for (size_t at = 0; at < frames; at += framesPerTag) {
    const size_t n = std::min<size_t>(framesPerTag, frames - at);
    const std::span<const int16_t> part(pcm.data() + at * s.channels, n * s.channels);
    const uint32_t ms = static_cast<uint32_t>(std::llround(at * 1000.0 / s.rate));
    s.tags.emplace_back(ms, flvwriter::AudioData(format, encode(part), header));
  }
}

Stream PcmStream(flvwriter::SoundFormat format, uint32_t bits, uint32_t channels, uint32_t rateCode) {
  Stream s{"pcm", kRates[rateCode], channels, {}, {}};
  const std::vector<int16_t> pcm = Tone(static_cast<uint32_t>(s.rate / 2), channels, s.rate);
  AddTags(s, pcm, 1024, format, HeaderBits(rateCode, bits, channels), [&](std::span<const int16_t> part) {
    for (int16_t v : part) s.expected.push_back(bits == 16 ? v / 32768.0f : ((v >> 8) * 256) / 32768.0f);
    return flvwriter::EncodePcm(part, bits);
  });
  return s;
}

Stream AdpcmStream(int codeBits, uint32_t channels) {
  Stream s{"adpcm", 22050, channels, {}, {}};
  const std::vector<int16_t> pcm = Tone(11025, channels, s.rate);
  AddTags(s, pcm, 4096, flvwriter::kAdpcm, HeaderBits(2, 16, channels), [&](std::span<const int16_t> part) {
    flvwriter::AdpcmPayload p = flvwriter::EncodeAdpcm(part, channels, codeBits);
    for (int16_t v : p.decoded) s.expected.push_back(v / 32768.0f);
    return p.payload;
  });
  return s;
}

Stream G711Stream(bool aLaw) {
  Stream s{"g711", 8000, 1, {}, {}};
  const std::vector<int16_t> pcm = Tone(4000, 1, s.rate);
  AddTags(s, pcm, 160, aLaw ? flvwriter::kALaw : flvwriter::kMuLaw, HeaderBits(0, 16, 1),
          [&](std::span<const int16_t> part) {
            Bytes codes;
            for (int16_t v : part) {
              codes.push_back(aLaw ? flvwriter::CompressALaw(v) : flvwriter::CompressMuLaw(v));
              const int16_t e =
                  aLaw ? flvwriter::ReferenceExpandALaw(codes.back()) : flvwriter::ReferenceExpandMuLaw(codes.back());
              s.expected.push_back(e / 32768.0f);
            }
            return codes;
          });
  return s;
}

Stream SpeexStream(uint32_t framesPerPacket) {
  Stream s{"speex", 16000, 1, {}, {}};
  const std::vector<Bytes> packets = flvwriter::EncodeSpeex(flvwriter::SinePcm(8000, 1, 16000), framesPerPacket);
  flvwriter::FlvWriter w;
  flvwriter::AddSpeexTags(w, packets, framesPerPacket);
  for (const flvwriter::TagView& t : flvwriter::ReadTags(w.bytes())) s.tags.emplace_back(t.timestampMs, t.data);
  s.expected = flvwriter::DirectSpeexDecode(packets, framesPerPacket);
  return s;
}

Stream Mp3At8kStream() {
  Stream s{"mp3 8k", 8000, 1, {}, {}};
  const flvwriter::Mp3Stream mp3 = flvwriter::EncodeMp3(flvwriter::SinePcm(8000, 1, 8000), 1, 8000, 16);
  EXPECT_EQ(mp3.sampleRate, 8000u);
  flvwriter::FlvWriter w;
  flvwriter::AddMp3Tags(w, mp3);
  for (const flvwriter::TagView& t : flvwriter::ReadTags(w.bytes())) {
    Bytes data = t.data;
    data[0] = static_cast<uint8_t>((flvwriter::kMp3At8k << 4) | (data[0] & 0x0F));
    s.tags.emplace_back(t.timestampMs, data);
  }
  s.expected = flvtest::DirectMp3Decode(mp3.Joined());
  return s;
}

class HostAudioFormats : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(host.Load(testhost::BuiltPluginPath())) << host.LoadError(); }
  void TearDown() override {
    for (const std::string& p : files) std::filesystem::remove(p);
  }

  // Writes the stream as an audio-only file announcing exactly its expected length, reads it all
  // through the plug-in in requests of 1000 frames, and answers the interleaved samples.
  std::vector<float> ReadThroughPlugin(const Stream& s, const std::string& name, testhost::FileInfo* info) {
    flvwriter::FlvWriter w(4);
    const double frames = static_cast<double>(s.expected.size() / s.channels);
    w.Script(0, flvwriter::OnMetaData(flvwriter::AmfArray().Number("duration", (frames + 0.5) / s.rate)));
    for (const auto& [ms, data] : s.tags) w.Audio(ms, data);
    const std::string path = TempPath(name);
    flvwriter::WriteBytes(path, w.bytes());
    files.push_back(path);
    testhost::Clip clip(host);
    std::vector<float> out;
    EXPECT_EQ(clip.Open(path), 0);
    EXPECT_EQ(clip.GetFileInfo(info), 0);
    if (!info->hasAudio || info->audioChannels == 0) return out;
    for (uint64_t at = 0; at < info->audioDuration; at += 1000) {
      std::vector<std::vector<float>> samples;
      EXPECT_EQ(clip.ReadAudio(static_cast<int64_t>(at), 1000, info->audioChannels, &samples), 0) << at;
      for (uint64_t j = 0; j < 1000 && at + j < info->audioDuration; ++j) {
        for (const auto& channel : samples) out.push_back(channel[j]);
      }
    }
    clip.Close();
    return out;
  }

  void ExpectExact(const Stream& s, const std::string& name) {
    SCOPED_TRACE(name);
    testhost::FileInfo info;
    const std::vector<float> got = ReadThroughPlugin(s, name, &info);
    EXPECT_TRUE(info.hasAudio);
    EXPECT_EQ(info.audioSampleRate, static_cast<float>(s.rate));
    EXPECT_EQ(info.audioChannels, s.channels);
    EXPECT_EQ(info.audioDuration, s.expected.size() / s.channels);
    ASSERT_EQ(got.size(), s.expected.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], s.expected[i]) << i;
  }

  testhost::TestHost host;
  std::vector<std::string> files;
};

TEST_F(HostAudioFormats, LinearPcmDecodesExactly) {
  for (flvwriter::SoundFormat format : {flvwriter::kPcm, flvwriter::kPcmLittleEndian}) {
    for (uint32_t bits : {8u, 16u}) {
      for (uint32_t channels : {1u, 2u}) {
        for (uint32_t rate : {0u, 3u}) {
          ExpectExact(PcmStream(format, bits, channels, rate),
                      "pcm" + std::to_string(format) + "_" + std::to_string(bits) + "_" + std::to_string(channels) +
                          "_" + std::to_string(rate));
        }
      }
    }
  }
}

TEST_F(HostAudioFormats, AdpcmDecodesToTheFormatsArithmetic) {
  for (int codeBits = 2; codeBits <= 5; ++codeBits) {
    for (uint32_t channels : {1u, 2u}) {
      ExpectExact(AdpcmStream(codeBits, channels), "adpcm" + std::to_string(codeBits) + "_" + std::to_string(channels));
    }
  }
}

TEST_F(HostAudioFormats, G711DecodesToTheStandardsExpansion) {
  ExpectExact(G711Stream(true), "alaw");
  ExpectExact(G711Stream(false), "mulaw");
}

TEST_F(HostAudioFormats, SpeexEqualsTheLibrarysDecode) {
  ExpectExact(SpeexStream(1), "speex1");
  ExpectExact(SpeexStream(4), "speex4");
}

TEST_F(HostAudioFormats, Mp3At8kHzEqualsTheLibrarysDecode) { ExpectExact(Mp3At8kStream(), "mp3at8k"); }

TEST_F(HostAudioFormats, ATagOfAnotherFormatBecomesSilenceOfItsLength) {
  Stream s = PcmStream(flvwriter::kPcmLittleEndian, 16, 1, 3);  // 1024-frame tags, 23 or 24 ms apart
  // Tag 5 turns into a G.711 tag: its place until tag 6 is silence, the rest stays where it was.
  const uint32_t start = s.tags[5].first, end = s.tags[6].first;
  s.tags[5].second[0] = static_cast<uint8_t>((flvwriter::kALaw << 4) | (s.tags[5].second[0] & 0x0F));
  const size_t silenceFrames = static_cast<size_t>(std::llround((end - start) / 1000.0 * s.rate));
  std::vector<float> expected(s.expected.begin(), s.expected.begin() + 5 * 1024);
  expected.insert(expected.end(), silenceFrames, 0.0f);
  expected.insert(expected.end(), s.expected.begin() + 6 * 1024, s.expected.end());
  testhost::FileInfo info;
  const std::vector<float> got = ReadThroughPlugin(s, "codecchange", &info);
  ASSERT_GE(got.size(), expected.size() - 1024);
  for (size_t i = 0; i < std::min(got.size(), expected.size()); ++i) ASSERT_EQ(got[i], expected[i]) << i;
}

// The real samples with Speex and AAC audio: rate and channels of the stream (the tag headers all
// claim something else), and every request answered with sound.
struct SampleAudio {
  const char* file;
  float rate;
  uint32_t channels;
  bool silent;  // the recording's audio is digital silence
};

class HostAudioSamples : public HostAudioFormats, public testing::WithParamInterface<SampleAudio> {};

TEST_P(HostAudioSamples, ReportTheStreamsFormatAndDeliverSound) {
  const SampleAudio& c = GetParam();
  const std::string path = std::string(FLVIMPORT_SAMPLES_DIR) + "/" + c.file;
  if (!std::filesystem::exists(path)) SAMPLE_ABSENT() << "no sample " << path;
  testhost::Clip clip(host);
  ASSERT_EQ(clip.Open(path), 0);
  testhost::FileInfo info;
  const std::int32_t result = clip.GetFileInfo(&info);
  // Files whose video the plug-in does not decode answer 30 (unsupported video) as a whole.
  if (result == 30) GTEST_SKIP() << "video codec not decoded by this build";
  if (!FLVIMPORT_HAVE_AAC && std::string(c.file).find("aac") != std::string::npos) {
    // A build without AAC: no audio stream (an audio-only file has no stream at all).
    EXPECT_TRUE(result == 6 || (result == 0 && !info.hasAudio)) << result;
    return;
  }
  ASSERT_EQ(result, 0);
  ASSERT_TRUE(info.hasAudio);
  EXPECT_EQ(info.audioSampleRate, c.rate);
  EXPECT_EQ(info.audioChannels, c.channels);
  double energy = 0;
  for (uint64_t at = 0; at < info.audioDuration; at += 4096) {
    std::vector<std::vector<float>> samples;
    ASSERT_EQ(clip.ReadAudio(static_cast<int64_t>(at), 4096, info.audioChannels, &samples), 0) << at;
    for (const auto& channel : samples) {
      for (float v : channel) energy += double{v} * v;
    }
  }
  const double rms = std::sqrt(energy / (static_cast<double>(info.audioDuration) * info.audioChannels));
  if (c.silent) {
    EXPECT_EQ(rms, 0.0);
  } else {
    EXPECT_GT(rms, 0.005);
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, HostAudioSamples,
                         testing::Values(SampleAudio{"aac-audio-only-146s.flv", 44100, 2, false},
                                         SampleAudio{"h264-baseline-160x120-speex.flv", 16000, 1, false},
                                         SampleAudio{"h264-baseline-160x120-aac.flv", 44100, 2, false},
                                         SampleAudio{"h264-high-480x360-seqheader-changes-aac16k.flv", 16000, 1, false},
                                         SampleAudio{"h264-main-200x200-cropped-aac48k.flv", 48000, 2, true},
                                         SampleAudio{"h264-main-240x320-slices-heaac.flv", 44100, 2, false}),
                         [](const auto& info) {
                           std::string name = info.param.file;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

}  // namespace

#if FLVIMPORT_HAVE_AAC
namespace {

// AAC through the plug-in: the whole stream equals libfaad2's own decode of the same raw frames,
// sample for sample, placed where the stream's first decoded frame falls (the library gives no
// samples for the first frame, so the audio may start with up to one frame of silence).
TEST_F(HostAudioFormats, AacThroughThePluginEqualsTheLibrarysDecode) {
  for (const char* name : {"aac-audio-only-146s.flv", "h264-main-240x320-slices-heaac.flv"}) {
    SCOPED_TRACE(name);
    const std::string path = std::string(FLVIMPORT_SAMPLES_DIR) + "/" + name;
    if (!std::filesystem::exists(path)) SAMPLE_ABSENT() << "no sample " << path;
    std::vector<Bytes> tags;
    for (flvwriter::TagView& tag : flvwriter::ReadTags(flvwriter::ReadFileBytes(path))) {
      if (tag.type == flvwriter::kAudioTag && tag.data.size() > 2) tags.push_back(std::move(tag.data));
    }
    const std::vector<float> reference = audiotest::DirectFaadDecode(tags);
    testhost::Clip clip(host);
    ASSERT_EQ(clip.Open(path), 0);
    testhost::FileInfo info;
    ASSERT_EQ(clip.GetFileInfo(&info), 0);
    ASSERT_EQ(info.audioChannels, 2u);
    std::vector<float> got;
    for (uint64_t at = 0; at < info.audioDuration; at += 4096) {
      std::vector<std::vector<float>> samples;
      ASSERT_EQ(clip.ReadAudio(static_cast<int64_t>(at), 4096, 2, &samples), 0) << at;
      for (uint64_t j = 0; j < 4096 && at + j < info.audioDuration; ++j) {
        got.push_back(samples[0][j]);
        got.push_back(samples[1][j]);
      }
    }
    // The first sample that is not silence in both: where the reference's first one lies.
    const auto firstSound = [](const std::vector<float>& v) {
      return static_cast<size_t>(std::find_if(v.begin(), v.end(), [](float s) { return s != 0.0f; }) - v.begin());
    };
    const size_t offset = firstSound(got) - firstSound(reference);
    ASSERT_LE(offset, 2u * 2048) << "more than one frame of leading silence";
    const size_t common = std::min(got.size() - offset, reference.size());
    EXPECT_GE(common + 2 * 2048, reference.size());
    for (size_t i = 0; i < common; ++i) ASSERT_EQ(got[offset + i], reference[i]) << i;
  }
}

}  // namespace
#endif
