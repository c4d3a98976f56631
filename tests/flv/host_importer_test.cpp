// The importer through the built plug-in and the test host: streams made by our own writers are
// reported, their pictures equal what the decoder itself makes of the same payloads and their sound
// what libmpg123 makes of the same bytes; sequential playback decodes one payload per frame; the
// real sample files open, report their streams and deliver every frame and their audio.
#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "flvwriter/flv_writer.h"
#include "flvwriter/mp3_fixture.h"
#include "mp3_reference.h"
#include "sample_files.h"
#include "tools/testhost/test_host.h"
#include "vp6/decoder.h"
#include "vp6/decoder_internal.h"
#include "vp6enc/writer/encoder.h"

namespace {

using flvwriter::Bytes;

// The process id in the name keeps test processes that run at the same time from overwriting each
// other's files. Within one process the caller's name alone must tell files apart.
std::string TempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("flv_host_" + std::to_string(::getpid()) + "_" + name)).string();
}

// Entry k of alphas belongs to entry k of pictures. An empty alphas means a clip without alpha,
// and TagData and DecoderPictures both choose their form of the tag by that.
struct Vp6Clip {
  int width = 0, height = 0;
  std::vector<vp6writer::Payload> pictures, alphas;
};

// Colour and alpha are encoded as two separate sequences with the same configuration and key
// interval, so their key frames fall on the same indices and one key flag per tag fits both.
Vp6Clip EncodeClip(int width, int height, int frames, int keyInterval, bool alpha) {
  Vp6Clip clip{width, height, {}, {}};
  std::vector<vp6writer::Picture> scenes, alphaScenes;
  for (int k = 0; k < frames; ++k) {
    scenes.push_back(vp6writer::MakeScene(vp6writer::Motion::Pan, width, height, k));
    if (alpha) alphaScenes.push_back(vp6writer::MakeAlphaScene(width, height, k));
  }
  const vp6writer::EncoderConfig config;
  clip.pictures = vp6writer::EncodeSequence(config, scenes, 30, keyInterval);
  if (alpha) clip.alphas = vp6writer::EncodeSequence(config, alphaScenes, 30, keyInterval);
  return clip;
}

// The key flag is worked out from the index, not read from the payload, so keyInterval must be the
// nonzero interval EncodeClip was given. With 10, tags 0, 10 and 20 are marked as key frames.
Bytes TagData(const Vp6Clip& clip, size_t k, int keyInterval) {
  const bool key = k % static_cast<size_t>(keyInterval) == 0;
  return clip.alphas.empty() ? flvwriter::Vp6Data(key, clip.pictures[k])
                             : flvwriter::Vp6AlphaData(key, clip.pictures[k], clip.alphas[k]);
}

// Both the plug-in's decoders and the reference decoders below post-process at this level, not at
// the level their decode timing would choose, so that the pictures compared do not depend on how
// busy the machine is.
constexpr int kPostProcLevel = 4;

// What the decoder itself makes of the payloads, decoded in order the way the importer hands them
// over: top-down BGRA, 4 x width bytes per row.
std::vector<Bytes> DecoderPictures(const Vp6Clip& clip, int keyInterval, int width, int height) {
  // One decoder lives through the whole clip, because a picture between key frames builds on those
  // before it. A clip with alpha needs a second decoder with a state of its own.
  std::vector<Bytes> out;
  vp6::Vp6Decoder* picture = vp6::CreateDecoder();
  vp6::Vp6Decoder* alpha = clip.alphas.empty() ? nullptr : vp6::CreateDecoder();
  vp6::SetFixedPostProcLevel(picture, kPostProcLevel);
  if (alpha != nullptr) vp6::SetFixedPostProcLevel(alpha, kPostProcLevel);
  std::int32_t w = 0, h = 0;
  for (size_t k = 0; k < clip.pictures.size(); ++k) {
    const Bytes data = TagData(clip, k, keyInterval);
    if (alpha == nullptr) {
      // The payload starts after two bytes: the frame type and codec byte, then VP6's size
      // adjustment byte. The probe runs on the first payload alone, before any decoding; the size
      // it answers is not used, as the caller gives the output size.
      if (k == 0) vp6::ProbeDimensions(picture, data.data() + 2, static_cast<uint32_t>(data.size() - 2), &w, &h);
      EXPECT_EQ(vp6::DecodePayload(picture, data.data() + 2, static_cast<uint32_t>(data.size() - 2)),
                vp6::Vp6Result::Ok);
    } else {
      // In a tag with alpha, five bytes precede the colour payload: frame type and codec, size
      // adjustment, and a three-byte offset to the alpha data. The alpha payload follows the
      // colour payload, so a colour payload of 200 bytes puts it at 205.
      const size_t offset = 5 + clip.pictures[k].size();
      if (k == 0)
        vp6::ProbeDimensions(picture, data.data() + offset, static_cast<uint32_t>(data.size() - offset), &w, &h);
      EXPECT_EQ(vp6::DecodePayload(alpha, data.data() + offset, static_cast<uint32_t>(data.size() - offset)),
                vp6::Vp6Result::Ok);
      // The alpha picture must be decoded and taken before it is linked, since the colour decode
      // and the output below combine with it. No output description is passed because its pixels
      // are not wanted by themselves.
      EXPECT_EQ(vp6::GetFrame(alpha, nullptr, width, height), vp6::Vp6Result::Ok);
      vp6::LinkAlpha(picture, alpha);
      // The length runs to the end of the tag, so the alpha bytes behind the colour payload are
      // handed over as well.
      EXPECT_EQ(vp6::DecodePayload(picture, data.data() + 5, static_cast<uint32_t>(data.size() - 5)),
                vp6::Vp6Result::Ok);
    }
    // A new buffer for every picture, as it is moved into the result below. A 96x64 picture takes
    // 96 * 64 * 4 = 24576 bytes.
    Bytes bgra(static_cast<size_t>(width) * height * 4);
    vp6::BgraOutputDesc desc{3, width, height, 0, width * 4, bgra.data()};
    EXPECT_EQ(vp6::GetFrame(picture, &desc, width, height), vp6::Vp6Result::Ok);
    out.push_back(std::move(bgra));
  }
  vp6::DestroyDecoder(alpha);
  vp6::DestroyDecoder(picture);
  return out;
}

// Loads the seam build of the plug-in, not the build the audio format tests load. The tests here
// also fix the post-processing level and count payload decodes through the host.
class HostImporter : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(host.Load(testhost::BuiltSeamPluginPath())) << host.LoadError(); }
  // Runs after the test body, when the clips declared there are gone. A listed path that was never
  // written does no harm: remove answers false for a missing file.
  void TearDown() override {
    for (const std::string& p : files) std::filesystem::remove(p);
  }
  std::string Write(const std::string& name, const Bytes& bytes) {
    const std::string path = TempPath(name);
    flvwriter::WriteBytes(path, bytes);
    files.push_back(path);
    return path;
  }
  // Matches the 40 ms tag spacing most clips here are written with: frame 13 is asked for at the
  // time of the tag stamped 520 ms.
  std::int64_t FrameTime(int frame) const { return frame * host.FrameTicks(3); }  // 25 fps
  testhost::TestHost host;
  std::vector<std::string> files;
};

// The field what serves both as the test's name and as its temporary file's name, so it must be
// unique and made of characters a gtest name allows.
struct ClipCase {
  const char* what;
  bool alpha;
  int width, height;
};

// HostImporter brings the gtest fixture and the loaded host; the parameter interface adds
// GetParam, which TEST_P needs.
class HostVp6Clips : public HostImporter, public testing::WithParamInterface<ClipCase> {};

// Pictures are compared byte for byte and samples bit for bit, with no tolerance. This works
// because plug-in and reference get the same payloads and the same fixed post-processing level.
TEST_P(HostVp6Clips, PicturesEqualTheDecodersAndSoundTheLibrarys) {
  const ClipCase& c = GetParam();
  // Key frames fall on 0, 10 and 20, so playback crosses two group borders and ends inside an
  // unfinished group.
  constexpr int kFrames = 24, kKey = 10;
  const Vp6Clip clip = EncodeClip(c.width, c.height, kFrames, kKey, c.alpha);
  const auto mp3 = flvwriter::EncodeMp3(flvwriter::SinePcm(44100, 2, 44100), 2, 44100);
  flvwriter::FlvWriter w;
  w.Script(0, flvwriter::OnMetaData(
                  flvwriter::AmfArray().Number("framerate", 25).Number("width", c.width).Number("height", c.height)));
  const size_t pieces[] = {300};
  // The sound is written in full before the first video tag, so the two streams are not
  // interleaved by time in this file.
  flvwriter::AddMp3Tags(w, mp3, pieces);
  for (size_t k = 0; k < kFrames; ++k) w.Video(static_cast<uint32_t>(k * 40), TagData(clip, k, kKey));
  const std::string path = Write(c.what, w.bytes());

  // Must be the level DecoderPictures uses, and must be set before the plug-in decodes anything,
  // or the pictures could differ without a decoding error.
  ASSERT_TRUE(host.FixPostProcLevel(kPostProcLevel));
  testhost::Clip file(host);
  ASSERT_EQ(file.Open(path), 0);
  testhost::FileInfo info;
  ASSERT_EQ(file.GetFileInfo(&info), 0);
  EXPECT_TRUE(info.hasVideo);
  EXPECT_TRUE(info.hasAudio);
  EXPECT_EQ(info.width, static_cast<uint32_t>(c.width));
  EXPECT_EQ(info.height, static_cast<uint32_t>(c.height));
  EXPECT_EQ(info.alphaKind, c.alpha ? 2 : 5);
  EXPECT_EQ(info.rateScale, 25u);
  EXPECT_EQ(info.rateSampleSize, 1u);
  // The duration counts in units of rateSampleSize / rateScale seconds times the sample size: at
  // 25 / 1, 24 frames give 24.
  EXPECT_EQ(info.videoDuration, static_cast<uint32_t>(kFrames));
  EXPECT_EQ(info.audioChannels, 2u);

  // Sound: the whole announced duration in 1024-frame requests equals libmpg123's decode.
  const std::vector<float> reference = flvtest::DirectMp3Decode(mp3.Joined());
  const uint64_t total = info.audioDuration;
  // The walk is complete and no duration is announced: the audio timestamps give it (last − first).
  ASSERT_GT(total, 40000u);
  // The reference is interleaved stereo, two floats per frame. This bound keeps the largest index
  // read below, total * 2 - 1, inside it.
  ASSERT_LE(total * 2, reference.size());
  // The last request may reach past the end; it must still succeed, but samples are compared only
  // below total. With a total of 43000 the last request starts at 41984 and 1016 of its frames are
  // compared.
  for (uint64_t at = 0; at < total; at += 1024) {
    std::vector<std::vector<float>> samples;
    ASSERT_EQ(file.ReadAudio(static_cast<int64_t>(at), 1024, 2, &samples), 0);
    for (uint64_t j = 0; j < 1024 && at + j < total; ++j) {
      ASSERT_EQ(samples[0][j], reference[(at + j) * 2]) << at + j;
      ASSERT_EQ(samples[1][j], reference[(at + j) * 2 + 1]) << at + j;
    }
  }

  const std::vector<Bytes> expected = DecoderPictures(clip, kKey, c.width, c.height);
  // The count is taken as a difference, so payloads decoded while the file was opened and reported
  // do not matter.
  const std::int32_t before = host.PayloadDecodeCount();
  for (int k = 0; k < kFrames; ++k) {
    testhost::Picture picture;
    ASSERT_EQ(file.ReadVideoFrame(FrameTime(k), &picture), 0) << k;
    ASSERT_EQ(picture.bgra, expected[static_cast<size_t>(k)]) << "frame " << k;
  }
  // The same 24 is expected of the clip with alpha, so a tag's colour and alpha payloads count as
  // one. Restarting from the key frame for each request would give far more.
  EXPECT_EQ(host.PayloadDecodeCount() - before, kFrames);  // sequential playback: one payload per frame
  // A repeated request decodes again from the key frame and yields the same picture.
  testhost::Picture again;
  // Playback stands at frame 23, so this is a step back: frame 13 depends on 10, 11 and 12, the
  // start of its group.
  ASSERT_EQ(file.ReadVideoFrame(FrameTime(13), &again), 0);
  EXPECT_EQ(again.bgra, expected[13]);
}

// 100x40 is not a multiple of VP6's 16x16 macroblocks, so the coded picture is larger than the
// shown one; the other two sizes fit exactly.
INSTANTIATE_TEST_SUITE_P(Clips, HostVp6Clips,
                         testing::Values(ClipCase{"vp6", false, 96, 64}, ClipCase{"vp6alpha", true, 64, 48},
                                         ClipCase{"cropped", false, 100, 40}),
                         [](const auto& info) { return std::string(info.param.what); });

// Through the plug-in: once its background worker is idle (its diagnostic request says so), a request deep
// inside a long key-frame group decodes from one of the worker's checkpoints (at most the longest interval
// of payloads, not the whole group) and its picture is the decoder's.
TEST_F(HostImporter, DeepRequestsDecodeFromTheBackgroundWorkersCheckpoints) {
  // With the interval equal to the frame count, frame 0 is the one key frame, and without
  // checkpoints frame 129 would cost 130 payloads from it.
  constexpr int kFrames = 130, kKey = 130;
  constexpr std::int32_t kBackgroundIdle = 1001;  // answers 0 when the worker has nothing to do
  const Vp6Clip clip = EncodeClip(320, 192, kFrames, kKey, false);
  flvwriter::FlvWriter w;
  w.Script(0, flvwriter::OnMetaData(flvwriter::AmfArray().Number("framerate", 25)));
  for (size_t k = 0; k < kFrames; ++k) w.Video(static_cast<uint32_t>(k * 40), TagData(clip, k, kKey));
  const std::string path = Write("long-group.flv", w.bytes());
  const std::vector<Bytes> expected = DecoderPictures(clip, kKey, 320, 192);

  ASSERT_TRUE(host.FixPostProcLevel(kPostProcLevel));
  testhost::Clip file(host);
  ASSERT_EQ(file.Open(path), 0);
  testhost::FileInfo info;
  ASSERT_EQ(file.GetFileInfo(&info), 0);
  testhost::Picture picture;
  ASSERT_EQ(file.ReadVideoFrame(FrameTime(0), &picture), 0);  // hands the file to the worker
  ASSERT_EQ(picture.bgra, expected[0]);
  // Each round sleeps at least 1 ms, so a worker that stays busy fails the test after a minute or
  // more instead of hanging it.
  for (int waited = 0; host.Call(kBackgroundIdle, nullptr, nullptr) != 0; ++waited) {
    ASSERT_LT(waited, 60000) << "the worker does not become idle";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Both requests would break the limit of 64 without a checkpoint: 129 lies 129 payloads after
  // frame 0, and 70, a step back from 129, would need 71 from the key frame.
  for (const int k : {kFrames - 1, 70}) {
    // Read anew for each request. With the worker idle, the difference comes from this request
    // alone.
    const std::int32_t before = host.PayloadDecodeCount();
    ASSERT_EQ(file.ReadVideoFrame(FrameTime(k), &picture), 0);
    EXPECT_EQ(picture.bgra, expected[static_cast<size_t>(k)]) << k;
    EXPECT_LE(host.PayloadDecodeCount() - before, 64) << k;  // the longest interval between checkpoints
  }
}

TEST_F(HostImporter, UnsupportedAndDamagedFiles) {
  flvwriter::FlvWriter screen;
  // A key frame of a codec the importer does not decode. The MP3 sound added next is ordinary, yet
  // the file as a whole must answer 30.
  screen.Video(0, flvwriter::VideoData(flvwriter::kKeyFrame, flvwriter::kScreenVideo, Bytes{0, 0, 0x84, 0}));
  flvwriter::AddMp3Tags(screen, flvwriter::EncodeMp3(flvwriter::SinePcm(4410, 1, 44100), 1, 44100));
  testhost::Clip a(host);
  ASSERT_EQ(a.Open(Write("screen.flv", screen.bytes())), 0);
  testhost::FileInfo info;
  EXPECT_EQ(a.GetFileInfo(&info), 30);
  testhost::Picture picture;
  // After the refused file information, a frame request must answer an error too, and not a
  // picture.
  EXPECT_EQ(a.ReadVideoFrame(0, &picture), 5);

  testhost::Clip b(host);
  // Nine bytes, the length of an FLV header, but with another signature, so it is the signature
  // and not the length that has Open refuse the file.
  EXPECT_EQ(b.Open(Write("notflv.flv", Bytes{'F', 'W', 'S', 9, 0, 0, 0, 0, 0})), 2);

  const Vp6Clip clip = EncodeClip(32, 32, 4, 10, false);
  flvwriter::FlvWriter full;
  for (size_t k = 0; k < 4; ++k) full.Video(static_cast<uint32_t>(k * 40), TagData(clip, k, 10));
  testhost::Clip c(host);
  // No metadata tag was written, so tag index 2 is also picture 2, and the cut leaves three bytes
  // of its data.
  ASSERT_EQ(c.Open(Write("cut.flv", full.Truncated(full.tagDataOffset(2) + 3))), 0);
  ASSERT_EQ(c.GetFileInfo(&info), 0);  // cut inside the third tag's data: the two tags before it import
  // Without a frame rate in the metadata the sample size need not be 1, so the division is what
  // turns the duration into frames.
  EXPECT_EQ(info.videoDuration / info.rateSampleSize, 2u);
  EXPECT_EQ(c.ReadVideoFrame(0, &picture), 0);
}

// The real files: what the README says of them, every frame delivered, the audio read to its end.
struct SampleCase {
  const char* file;
  // The size to be shown, which can be smaller than the coded one: the 608x400 file must report
  // 600x400.
  uint32_t width, height;
  bool audio;
  // 0 leaves the channel count unchecked, also for files that do have audio.
  uint32_t channels;
  uint32_t rateScale, rateSampleSize;  // the metadata rate, or the timestamps' estimate where it differs
};

class HostSamples : public HostImporter, public testing::WithParamInterface<SampleCase> {};

TEST_P(HostSamples, OpenReportAndDeliverEverything) {
  const SampleCase& c = GetParam();
  const std::string path = std::string(FLVIMPORT_SAMPLES_DIR) + "/" + c.file;
  if (!std::filesystem::exists(path)) SAMPLE_ABSENT() << "no sample " << path;
  std::ifstream md5(std::string(FLVIMPORT_SAMPLES_DIR) + "/md5/" + c.file + ".pp0.md5");
  size_t frames = 0;
  // The list holds one line per frame. Only the number of lines is used, not the sums themselves,
  // and an empty line does not count.
  for (std::string line; std::getline(md5, line);) frames += !line.empty();

  testhost::Clip file(host);
  ASSERT_EQ(file.Open(path), 0);
  testhost::FileInfo info;
  ASSERT_EQ(file.GetFileInfo(&info), 0);
  EXPECT_TRUE(info.hasVideo);
  EXPECT_EQ(info.width, c.width);
  EXPECT_EQ(info.height, c.height);
  EXPECT_EQ(info.rateScale, c.rateScale);
  EXPECT_EQ(info.rateSampleSize, c.rateSampleSize);
  EXPECT_EQ(info.hasAudio, c.audio);
  if (c.audio && c.channels != 0) {
    EXPECT_EQ(info.audioChannels, c.channels);
  }

  if (c.audio) {
    const uint64_t total = info.audioDuration;
    // Going 4096 past the total makes the last request start at or behind the end of the sound,
    // and it must succeed as well. A total of 10000 gives requests at 0, 4096, 8192 and 12288.
    for (uint64_t at = 0; at < total + 4096; at += 4096) {
      std::vector<std::vector<float>> samples;
      ASSERT_EQ(file.ReadAudio(static_cast<int64_t>(at), 4096, info.audioChannels, &samples), 0) << at;
    }
  }

  // The truncated file is stepped through like the others, but its frame requests may fail;
  // nothing is asserted about their results.
  const bool stub = std::string(c.file).find("truncated") != std::string::npos;
  // Frame k lies at k frames of the reported rate from the first; step through them in order.
  const double fps = static_cast<double>(info.rateScale) / info.rateSampleSize;
  const std::int64_t tickRate = host.TickRate();
  std::int32_t delivered = 0;
  // Two requests lie past the last listed frame; for a complete file they must deliver a picture
  // too.
  for (size_t k = 0; k < frames + 2; ++k) {
    testhost::Picture picture;
    // The product comes before the division, and the fraction is cut off at the end. At 12000 /
    // 1000, or 12 fps, frame 6 falls on half the tick rate.
    const std::int64_t ticks = static_cast<std::int64_t>(static_cast<double>(k) * tickRate / fps);
    const std::int32_t result = file.ReadVideoFrame(ticks, &picture);
    if (!stub) {
      ASSERT_EQ(result, 0) << k;
    }
    delivered += result == 0;
  }
  if (!stub) {
    EXPECT_EQ(delivered, static_cast<std::int32_t>(frames + 2));
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, HostSamples,
                         // The stub's 20 fps stands after a cuePoints array of ECMA arrays in its metadata.
                         testing::Values(SampleCase{"digits-608x400-5frames-mp3.flv", 600, 400, true, 0, 2000, 1000},
                                         SampleCase{"train-640x480-mono-mp3.flv", 640, 480, true, 1, 30, 1},
                                         SampleCase{"laugh-352x288-10fps-mp3.flv", 352, 288, true, 1, 8596, 1000},
                                         SampleCase{"odd-416x304-cuepoints.flv", 401, 294, false, 0, 24, 1},
                                         SampleCase{"meta360-coded368.flv", 480, 360, false, 0, 11080, 1000},
                                         SampleCase{"no-size-metadata.flv", 480, 352, false, 0, 12004, 1000},
                                         SampleCase{"tiny-304x48.flv", 300, 35, false, 0, 12000, 1000},
                                         SampleCase{"truncated-keyframe-stub.flv", 192, 160, true, 0, 20000, 1000}),
                         [](const auto& info) {
                           // The part before the first hyphen becomes the test name, for example
                           // "digits", so every sample's first word must be different.
                           std::string name = info.param.file;
                           return name.substr(0, name.find('-'));
                         });

}  // namespace

namespace {

// What one instance answers about a file: its info, a few pictures and the first audio.
struct Answers {
  // When this is not 0, Ask stops there and the vectors below stay empty.
  std::int32_t infoResult = -1;
  testhost::FileInfo info;
  std::vector<std::int32_t> frameResults;
  std::vector<Bytes> pictures;
  std::vector<std::int32_t> audioResults;
  // One entry per channel and request, in order: a stereo file gives left and right at 0, then
  // left and right at 4096.
  std::vector<std::vector<float>> audio;
};

Answers Ask(testhost::TestHost& host, testhost::Clip& clip) {
  Answers a;
  a.infoResult = clip.GetFileInfo(&a.info);
  if (a.infoResult != 0) return a;
  if (a.info.hasVideo) {
    const double fps = static_cast<double>(a.info.rateScale) / a.info.rateSampleSize;
    // Skips ahead twice and then goes back, so the answers depend on seeking and on what the
    // instance kept, not just on playback in order.
    for (const int k : {0, 3, 7, 1}) {
      testhost::Picture picture;
      // Results are recorded, not asserted, so files that cannot be answered in full can be
      // compared too. The picture is stored even after a failure, which keeps both vectors in
      // step.
      a.frameResults.push_back(
          clip.ReadVideoFrame(static_cast<std::int64_t>(k * static_cast<double>(host.TickRate()) / fps), &picture));
      a.pictures.push_back(picture.bgra);
    }
  }
  if (a.info.hasAudio) {
    for (const std::int64_t at : {std::int64_t{0}, std::int64_t{4096}}) {
      std::vector<std::vector<float>> samples;
      a.audioResults.push_back(clip.ReadAudio(at, 4096, a.info.audioChannels, &samples));
      for (auto& channel : samples) a.audio.push_back(std::move(channel));
    }
  }
  return a;
}

void ExpectSameAnswers(const Answers& got, const Answers& fresh, const std::string& what) {
  // The assertion leaves only this helper, not the calling test, which goes on with its next pair.
  ASSERT_EQ(got.infoResult, fresh.infoResult) << what;
  EXPECT_EQ(got.info.hasVideo, fresh.info.hasVideo) << what;
  EXPECT_EQ(got.info.hasAudio, fresh.info.hasAudio) << what;
  EXPECT_EQ(got.info.width, fresh.info.width) << what;
  EXPECT_EQ(got.info.height, fresh.info.height) << what;
  EXPECT_EQ(got.info.alphaKind, fresh.info.alphaKind) << what;
  EXPECT_EQ(got.info.rateScale, fresh.info.rateScale) << what;
  EXPECT_EQ(got.info.rateSampleSize, fresh.info.rateSampleSize) << what;
  EXPECT_EQ(got.info.videoDuration, fresh.info.videoDuration) << what;
  EXPECT_EQ(got.info.audioChannels, fresh.info.audioChannels) << what;
  EXPECT_EQ(got.info.audioSampleRate, fresh.info.audioSampleRate) << what;
  EXPECT_EQ(got.info.audioDuration, fresh.info.audioDuration) << what;
  EXPECT_EQ(got.frameResults, fresh.frameResults) << what;
  // Compared as a plain condition so that a failure prints the message and not whole pixel
  // buffers.
  EXPECT_TRUE(got.pictures == fresh.pictures) << what << ": pictures differ";
  EXPECT_EQ(got.audioResults, fresh.audioResults) << what;
  EXPECT_TRUE(got.audio == fresh.audio) << what << ": samples differ";
}

// The probe's reproducers: generated files with different codecs, sizes and audio, and files whose
// metadata or first key frame would mislead an instance that remembered too much.
std::vector<std::pair<std::string, Bytes>> ReproducerFiles() {
  // The order matters: the test of the growing file takes the first entry and expects its ten
  // frames.
  std::vector<std::pair<std::string, Bytes>> files;
  const Vp6Clip small = EncodeClip(96, 64, 10, 5, false);
  const Vp6Clip alpha = EncodeClip(64, 48, 8, 4, true);
  const Vp6Clip wide = EncodeClip(160, 96, 8, 4, false);
  const auto stereo = flvwriter::EncodeMp3(flvwriter::SinePcm(22050, 2, 44100), 2, 44100);
  const auto mono = flvwriter::EncodeMp3(flvwriter::SinePcm(11025, 1, 22050), 1, 22050);
  // The interval passed here must be the one the clip was encoded with, 5 for small and 4 for
  // alpha and wide, or TagData marks the wrong tags as key frames.
  const auto video = [](flvwriter::FlvWriter& w, const Vp6Clip& clip, int keyInterval, uint32_t stepMs) {
    for (size_t k = 0; k < clip.pictures.size(); ++k)
      w.Video(static_cast<uint32_t>(k * stepMs), TagData(clip, k, keyInterval));
  };
  {
    flvwriter::FlvWriter w;
    w.Script(0, flvwriter::OnMetaData(flvwriter::AmfArray().Number("framerate", 25)));
    flvwriter::AddMp3Tags(w, stereo);
    video(w, small, 5, 40);
    files.emplace_back("vp6 96x64, MP3 44.1 kHz stereo", w.bytes());
  }
  {
    flvwriter::FlvWriter w;
    // No metadata at all, so the timestamps are the one source of the rate: steps of 83 ms are
    // about 12 fps.
    video(w, alpha, 4, 83);
    files.emplace_back("vp6 with alpha 64x48, no audio", w.bytes());
  }
  {
    flvwriter::FlvWriter w;
    // The announced half second fits the sound but outlasts the video, whose last picture is
    // stamped 7 * 33 = 231 ms.
    w.Script(0, flvwriter::OnMetaData(flvwriter::AmfArray().Number("framerate", 30).Number("duration", 0.5)));
    flvwriter::AddMp3Tags(w, mono);
    video(w, wide, 4, 33);
    files.emplace_back("vp6 160x96, MP3 22.05 kHz mono", w.bytes());
  }
  {
    flvwriter::FlvWriter w;
    w.Video(0, flvwriter::Vp6Data(true, Bytes{1, 2}));  // a key frame cut to a few bytes
    // The whole clip starts at 0 as well, so the short key frame and the first full one share a
    // timestamp.
    video(w, small, 5, 40);
    files.emplace_back("short key frame first", w.bytes());
  }
  {
    flvwriter::FlvWriter w;
    video(w, wide, 4, 40);
    w.Script(0, flvwriter::OnMetaData(flvwriter::AmfArray().Number("width", 0).Number("height", 0)));
    w.Script(0, flvwriter::OnMetaData(flvwriter::AmfArray().Number("width", 16).Number("height", 2)));
    files.emplace_back("zero and tiny metadata sizes after the key frame", w.bytes());
  }
  {
    flvwriter::FlvWriter w;
    // Pictures and sound equal those of the first entry; only the metadata differs, so a rate or
    // duration remembered from one shows up in the other.
    w.Script(0, flvwriter::OnMetaData(flvwriter::AmfArray().Number("duration", -1)));
    flvwriter::AddMp3Tags(w, stereo);
    video(w, small, 5, 40);
    files.emplace_back("negative duration", w.bytes());
  }
  {
    flvwriter::FlvWriter w;
    // Ask ends at the file information here, so pairs with this file check that neither a refusal
    // nor an earlier success is carried over.
    w.Video(0, flvwriter::VideoData(flvwriter::kKeyFrame, flvwriter::kScreenVideo, Bytes{0, 0, 0x84, 0}));
    flvwriter::AddMp3Tags(w, mono);
    files.emplace_back("unsupported video codec", w.bytes());
  }
  return files;
}

TEST_F(HostImporter, AFileReplacedBetweenCloseAndReopenAnswersAsForAFreshInstance) {
  ASSERT_TRUE(host.FixPostProcLevel(kPostProcLevel));
  const auto fixtures = ReproducerFiles();
  const std::string path = TempPath("replaced.flv");
  files.push_back(path);
  const std::string freshPath = TempPath("fresh.flv");
  files.push_back(freshPath);
  for (const auto& [firstName, first] : fixtures) {
    for (const auto& [secondName, second] : fixtures) {
      // Compares addresses, which works because both names refer to elements of the same vector.
      // Seven files leave 42 ordered pairs, each tried in both directions.
      if (&first == &second) continue;
      const std::string what = firstName + " replaced by " + secondName;
      ASSERT_TRUE(flvwriter::WriteBytes(path, first));
      testhost::Clip clip(host);
      ASSERT_EQ(clip.Open(path), 0) << what;
      // The answers are dropped; the call is there to make the instance read and decode the first
      // file, so that it has something to remember.
      Ask(host, clip);
      ASSERT_EQ(clip.Close(), 0);
      const auto before = std::filesystem::last_write_time(path);
      ASSERT_TRUE(flvwriter::WriteBytes(path, second));
      // Set after the write, which stamps the file itself. Two seconds more than the first file's
      // time make the change visible even where the file system keeps coarse times.
      std::filesystem::last_write_time(path, before + std::chrono::seconds(2));
      ASSERT_EQ(clip.Open(path), 0) << what;
      const Answers got = Ask(host, clip);

      // The comparison uses another path and another clip object, so nothing the reopened instance
      // kept for its own path is shared through the name.
      ASSERT_TRUE(flvwriter::WriteBytes(freshPath, second));
      testhost::Clip fresh(host);
      ASSERT_EQ(fresh.Open(freshPath), 0) << what;
      ExpectSameAnswers(got, Ask(host, fresh), what);
    }
  }
}

TEST_F(HostImporter, AFileThatGrewWhileOpenAnswersAsForAFreshInstanceAfterReopening) {
  ASSERT_TRUE(host.FixPostProcLevel(kPostProcLevel));
  const Bytes whole = ReproducerFiles()[0].second;
  const std::string path = TempPath("grown.flv");
  files.push_back(path);
  // Integer division gives the first part, and the append below writes the rest from the same
  // point: 1001 bytes split into 500 and 501.
  ASSERT_TRUE(
      flvwriter::WriteBytes(path, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2))));
  testhost::Clip clip(host);
  ASSERT_EQ(clip.Open(path, 1), 0);
  Ask(host, clip);
  {
    // The inner block matters: the stream's destructor flushes and closes the file before the clip
    // is closed and reopened. The clip itself is still open during the append.
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char*>(whole.data() + whole.size() / 2),
              static_cast<std::streamsize>(whole.size() - whole.size() / 2));
  }
  ASSERT_EQ(clip.Close(), 0);
  ASSERT_EQ(clip.Open(path, 1), 0);
  const Answers got = Ask(host, clip);
  testhost::Clip fresh(host);
  ASSERT_EQ(fresh.Open(path, 1), 0);
  ExpectSameAnswers(got, Ask(host, fresh), "grown while open");
  // Equal answers alone would also come from two instances that both saw just the first half; the
  // full ten frames rule that out.
  EXPECT_EQ(got.info.videoDuration, 10u);
}

}  // namespace
