// flvhost info and audio on an audio-only FLV with a stereo MP3 tone sweep.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "e2e_support.h"
#include "flv_assembly.h"
#include "tone_sweep.h"
#include "tools/testhost/test_host.h"
#include "wav_io.h"

namespace flvhost_e2e {
namespace {

constexpr std::uint32_t kRate = 44100;
constexpr std::uint32_t kFrames = kRate * 3 / 2;  // 1.5 s

std::string WriteSweepFile(const std::string& folder) {
  const auto pcm = demogen::StereoToneSweep(kFrames, kRate, 220, 1760);
  const auto mp3 = flvwriter::EncodeMp3(pcm, 2, kRate);
  demogen::FlvContent content;
  content.audio = &mp3;
  const std::string path = folder + "/sweep.flv";
  EXPECT_TRUE(WriteFile(path, demogen::AssembleFlv(content)));
  return path;
}

TEST(FlvhostAudio, InfoJsonDescribesTheAudioStream) {
  const std::string path = WriteSweepFile(TestFolder());
  const RunResult run = RunFlvhost({"info", "--json", path});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto j = nlohmann::json::parse(run.out);
  EXPECT_EQ(j["filename"], path);
  EXPECT_EQ(j["has_video"], false);
  EXPECT_FALSE(j.contains("width"));
  EXPECT_EQ(j["has_audio"], true);
  EXPECT_EQ(j["channels"], 2);
  EXPECT_EQ(j["sample_rate"], 44100);
  // The length is the onMetaData duration: every MP3 frame the encoder wrote, its delay and padding included.
  EXPECT_GE(j["nb_samples"].get<std::int64_t>(), kFrames);
  EXPECT_LE(j["nb_samples"].get<std::int64_t>(), kFrames + 3 * 1152);
  EXPECT_NEAR(j["duration"].get<double>(), j["nb_samples"].get<double>() / 44100, 1e-9);

  const RunResult text = RunFlvhost({"info", path, path});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_NE(text.out.find("video: none"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("audio: MP3 as 32-bit float, 2 channels, 44100 Hz"), std::string::npos) << text.out;
  const RunResult two = RunFlvhost({"info", "--json", path, path});
  ASSERT_EQ(two.exitCode, 0);
  EXPECT_EQ(nlohmann::json::parse(two.out).size(), 2u);
  // A file that fails is named on stderr; the others are still described, and the exit code says so.
  const RunResult mixed = RunFlvhost({"info", "--json", path, path + ".missing"});
  EXPECT_EQ(mixed.exitCode, 1);
  const auto array = nlohmann::json::parse(mixed.out);
  ASSERT_TRUE(array.is_array());
  EXPECT_EQ(array.size(), 1u);
  EXPECT_EQ(mixed.err, "flvhost: " + path + ".missing: no such file (OpenFile answered 2)\n");
}

// The WAV holds exactly what the host gets from the plug-in with requests of the same size.
TEST(FlvhostAudio, WavHoldsTheHostSamplesAtTheReportedLength) {
  const std::string folder = TestFolder();
  const std::string path = WriteSweepFile(folder);
  const std::string wavPath = folder + "/sweep.wav";
  const RunResult run = RunFlvhost({"audio", path, "--out", wavPath, "--chunk", "1000"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find(wavPath), std::string::npos);

  std::string error;
  const auto wav = flvhost::ReadWav(wavPath, &error);
  ASSERT_TRUE(wav.has_value()) << error;
  EXPECT_TRUE(wav->isFloat);
  EXPECT_EQ(wav->channels, 2);
  EXPECT_EQ(wav->sampleRate, 44100);

  testhost::TestHost host;
  ASSERT_TRUE(host.Load(testhost::BuiltPluginPath())) << host.LoadError();
  testhost::Clip clip(host);
  ASSERT_EQ(clip.Open(path), 0);
  testhost::FileInfo info;
  ASSERT_EQ(clip.GetFileInfo(&info), 0);
  ASSERT_EQ(wav->Frames(), static_cast<std::int64_t>(info.audioDuration));
  std::vector<std::vector<float>> chunk;
  double energy = 0;
  for (std::int64_t p = 0; p < wav->Frames(); p += 1000) {
    const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(1000, wav->Frames() - p));
    ASSERT_EQ(clip.ReadAudio(p, n, 2, &chunk), 0);
    for (std::uint32_t i = 0; i < n; ++i)
      for (int ch = 0; ch < 2; ++ch) {
        const float s = wav->samples[static_cast<std::size_t>((p + i) * 2 + ch)];
        ASSERT_EQ(s, chunk[static_cast<std::size_t>(ch)][i]) << "frame " << p + i << " channel " << ch;
        energy += static_cast<double>(s) * s;
      }
  }
  // The sweep's level survives the MP3 round trip: RMS of a sine at 0.4 is 0.28.
  const double rms = std::sqrt(energy / static_cast<double>(wav->samples.size()));
  EXPECT_NEAR(rms, 0.4 / std::sqrt(2.0), 0.03);
}

TEST(FlvhostAudio, FramesOfAFileWithoutVideoAreRefused) {
  const std::string folder = TestFolder();
  const std::string path = WriteSweepFile(folder);
  const RunResult run = RunFlvhost({"frames", path, "--all", "--out", folder + "/f"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "flvhost: " + path + ": the file has no video stream\n");
}

}  // namespace
}  // namespace flvhost_e2e

namespace flvhost_e2e {
namespace {

// info names the audio format of the file's first audio tag, decoded or not.
TEST(FlvhostAudio, InfoNamesEveryAudioFormat) {
  struct Case {
    flvwriter::SoundFormat format;
    flvwriter::Bytes payload;
    std::string text;  // expected in the text form
    std::string json;  // audio_codec_name, or "" when there is no audio stream
  };
  const std::vector<Case> cases = {
      {flvwriter::kALaw, flvwriter::Bytes(800, 0xD5), "audio: G.711 A-law as 32-bit float, 1 channel, 8000 Hz",
       "g711_alaw"},
      {flvwriter::kPcmLittleEndian, flvwriter::Bytes(800, 0), "audio: linear PCM (little-endian) as 32-bit float",
       "pcm_le"},
      {flvwriter::kNellymoser, flvwriter::Bytes(64, 0x55), "Nellymoser audio (sound format 6)", ""},
  };
  for (const Case& c : cases) {
    flvwriter::FlvWriter w(4);
    w.Script(0, flvwriter::OnMetaData(flvwriter::AmfArray().Number("duration", 0.1)));
    w.Audio(0, flvwriter::AudioData(c.format, c.payload, 0x02));
    const std::string path = TestFolder() + "/format" + std::to_string(c.format) + ".flv";
    ASSERT_TRUE(WriteFile(path, w.bytes()));
    const RunResult text = RunFlvhost({"info", path});
    EXPECT_NE((text.out + text.err).find(c.text), std::string::npos) << text.out << text.err;
    if (c.json.empty()) continue;
    const RunResult json = RunFlvhost({"info", "--json", path});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(nlohmann::json::parse(json.out)["audio_codec_name"], c.json);
  }
}

}  // namespace
}  // namespace flvhost_e2e
