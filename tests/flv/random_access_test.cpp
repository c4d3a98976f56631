// Random access with the real decoders: whatever order the host asks for frames in (random,
// reverse, ping-pong, repeats), on one thread or eight, with the memory budget under pressure,
// every picture equals the one a plain decode from the key frame delivers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "flv/checkpoint_builder.h"
#include "flv/frame_choice.h"
#include "flv/scrub_cache.h"
#include "reader_harness.h"
#include "vp6enc/writer/encoder.h"

namespace {

using flvwriter::Bytes;
using host::HostResult;

// Both the references and the orders post-process at this fixed level, so that the pictures do not
// depend on the decode timing.
constexpr int kPostProcLevel = 4;

// FNV-1a over a picture's 64-bit words: equal pictures, equal fingerprints (the pictures themselves would take
// hundreds of megabytes for the longer files).
std::uint64_t Fingerprint(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t h = 14695981039346656037ull ^ bytes.size();
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    h = (h ^ word) * 1099511628211ull;
  }
  for (; i < bytes.size(); ++i) h = (h ^ bytes[i]) * 1099511628211ull;
  return h;
}

// A VP6 (or VP6 with alpha) file of pan pictures with a golden refresh now and then, model updates
// and a key frame every `keyInterval` frames, at 25 fps.
Bytes LongGroupFile(int width, int height, int frames, int keyInterval, bool alpha) {
  std::vector<vp6writer::Picture> scenes, alphaScenes;
  for (int k = 0; k < frames; ++k) {
    scenes.push_back(vp6writer::MakeScene(vp6writer::Motion::Pan, width, height, k));
    if (alpha) alphaScenes.push_back(vp6writer::MakeAlphaScene(width, height, k));
  }
  vp6writer::EncoderConfig config;
  config.reorder = vp6writer::ReorderUpdates::Adaptive;
  config.modeUpdates = vp6writer::ModeUpdates::Both;
  const auto pictures = vp6writer::EncodeSequence(config, scenes, 40, keyInterval, 7);
  const auto alphas =
      alpha ? vp6writer::EncodeSequence(config, alphaScenes, 40, keyInterval, 7) : std::vector<vp6writer::Payload>{};
  flvwriter::FlvWriter w;
  w.Script(0, flvwriter::OnMetaData(flvwriter::AmfArray().Number("framerate", 25)));
  for (int k = 0; k < frames; ++k) {
    const bool key = k % keyInterval == 0;
    const auto i = static_cast<size_t>(k);
    w.Video(static_cast<uint32_t>(k * 40),
            alpha ? flvwriter::Vp6AlphaData(key, pictures[i], alphas[i]) : flvwriter::Vp6Data(key, pictures[i]));
  }
  return w.bytes();
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// One instance of the importer over a file, on the calling thread; with `background`, the process's
// background worker makes checkpoints of its stream ahead of its requests.
class Instance {
 public:
  // `costs`: what the instance takes as measured (the harness measures nothing itself).
  explicit Instance(const Bytes& file, bool background = false, const FlvClipReader::DecodeCosts& costs = {}) {
    h.reader.videoSettings.fixedPostProcLevel = kPostProcLevel;
    h.reader.backgroundCheckpoints = background;
    EXPECT_EQ(h.Open(file), HostResult::Success);
    EXPECT_EQ(h.Info(), HostResult::Success);
    h.reader.decodeCosts = costs;
  }
  // Frames at the reported rate (the duration counts rate units of videoRateSampleSize each).
  std::int64_t FrameCount() const {
    return h.info.videoDuration / std::max<std::uint32_t>(h.info.videoRateSampleSize, 1);
  }
  // The fingerprint of the picture delivered for frame k, or 0 when the request fails.
  std::uint64_t Picture(std::int64_t k) {
    std::vector<std::uint8_t> picture;
    const HostResult result = h.Video(FrameTime(k), &picture);
    h.frames.clear();
    return result == HostResult::Success ? Fingerprint(picture) : 0;
  }
  std::int64_t FrameTime(std::int64_t k) const {
    return k * flvtest::kTickRate * h.info.videoRateSampleSize / h.info.videoRateScale;
  }
  flvtest::ReaderHarness h;
};

// What a plain decode delivers: each frame in order on a fresh instance, decoding on from the frame
// before (from the key frame at each group's start).
std::vector<std::uint64_t> PlainPictures(const Bytes& file) {
  Instance plain(file);
  std::vector<std::uint64_t> pictures;
  for (std::int64_t k = 0; k < plain.FrameCount(); ++k) pictures.push_back(plain.Picture(k));
  return pictures;
}

std::vector<std::int64_t> RandomOrder(std::int64_t frames, int count, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::int64_t> pick(0, frames - 1);
  std::vector<std::int64_t> order;
  for (int i = 0; i < count; ++i) order.push_back(pick(random));
  return order;
}

// The orders an editing host asks in: random, reverse, ping-pong around a point walking forwards
// (a few back, a few on), every frame twice, and random again with a repeat after each request.
std::vector<std::pair<const char*, std::vector<std::int64_t>>> RequestOrders(std::int64_t frames) {
  std::vector<std::pair<const char*, std::vector<std::int64_t>>> orders;
  orders.emplace_back("random", RandomOrder(frames, static_cast<int>(std::min<std::int64_t>(frames, 80)), 7));
  std::vector<std::int64_t> reverse;
  for (std::int64_t k = frames - 1; k >= 0; --k) reverse.push_back(k);
  orders.emplace_back("reverse", reverse);
  std::vector<std::int64_t> pingPong;
  for (std::int64_t at = 0; at < frames; at += 11) {
    for (std::int64_t d : {0, -1, -2, -3, -2, -1, 0, 1, 2, 1, 0, 5, -9}) {
      pingPong.push_back(std::clamp<std::int64_t>(at + d, 0, frames - 1));
    }
  }
  orders.emplace_back("ping-pong", pingPong);
  std::vector<std::int64_t> twice;
  for (std::int64_t k = 0; k < frames; k += 5) twice.insert(twice.end(), {k, k});
  orders.emplace_back("repeats", twice);
  std::vector<std::int64_t> randomRepeats;
  for (const std::int64_t k : RandomOrder(frames, 30, 11)) randomRepeats.insert(randomRepeats.end(), {k, k});
  orders.emplace_back("random with repeats", randomRepeats);
  return orders;
}

// Each order over the first `frames` frames (all when 0) on a fresh instance, and all of them one after
// another on one more instance (whose checkpoints and pictures then come from the orders before); with
// `background`, the background worker makes checkpoints of each instance's stream meanwhile.
void ExpectEveryOrderDeliversThePlainPictures(const Bytes& file, std::int64_t frames = 0, bool background = false,
                                              const FlvClipReader::DecodeCosts& costs = {}) {
  const std::vector<std::uint64_t> plain = PlainPictures(file);
  ASSERT_FALSE(plain.empty());
  for (const std::uint64_t picture : plain) ASSERT_NE(picture, 0u);
  if (frames == 0 || frames > static_cast<std::int64_t>(plain.size())) frames = static_cast<std::int64_t>(plain.size());
  Instance shared(file, background, costs);
  for (const auto& [name, order] : RequestOrders(frames)) {
    Instance fresh(file, background, costs);
    for (size_t i = 0; i < order.size(); ++i) {
      const std::int64_t k = order[i];
      ASSERT_EQ(fresh.Picture(k), plain[static_cast<size_t>(k)]) << name << " request " << i << ": frame " << k;
      ASSERT_EQ(shared.Picture(k), plain[static_cast<size_t>(k)]) << name << " request " << i << ": frame " << k;
    }
  }
}

TEST(RandomAccess, GeneratedLongGroupsInEveryOrder) {
  // 320x192: a checkpoint after every 30th frame; a group of 70 and a short one of 30 (without).
  ASSERT_EQ(FlvClipReader::CheckpointInterval(320, 192, 70, 0, flv::kScrubMemoryBudget), 30u);
  ASSERT_EQ(FlvClipReader::CheckpointInterval(320, 192, 30, 0, flv::kScrubMemoryBudget), 0u);
  ExpectEveryOrderDeliversThePlainPictures(LongGroupFile(320, 192, 100, 70, false));
}

TEST(RandomAccess, CheckpointsAfterEveryOtherFrameFromASlowMeasuredDecode) {
  // 3 ms a frame: a checkpoint after every other frame, where the picture size alone gives 30.
  const FlvClipReader::DecodeCosts slow{0.003, 0.003, 0.0002, 0.0001};
  ASSERT_EQ(FlvClipReader::CheckpointInterval(320, 192, 70, 0, flv::kScrubMemoryBudget, slow), 2u);
  const Bytes file = LongGroupFile(320, 192, 100, 70, false);
  Instance played(file, false, slow);
  for (std::int64_t k = 0; k < 70; ++k) ASSERT_NE(played.Picture(k), 0u);
  EXPECT_EQ(flv::ScrubCache::Process().CheckpointCount(played.h.reader.scrubOwner), 34u);  // after 2, 4, ..., 68
  ExpectEveryOrderDeliversThePlainPictures(file, 0, false, slow);
}

TEST(RandomAccess, GeneratedLongGroupsWithAlphaInEveryOrder) {
  ExpectEveryOrderDeliversThePlainPictures(LongGroupFile(320, 192, 80, 80, true));
}

TEST(RandomAccess, SamplesInEveryOrder) {
  // VP6, and H.263 (checkpoints inside its groups of about 58 frames; disposable pictures).
  for (const char* name : {"train-640x480-mono-mp3.flv", "laugh-352x288-10fps-mp3.flv", "odd-416x304-cuepoints.flv",
                           "h263-420x314-custom16.flv", "h263-128x96-disposable-nellymoser.flv"}) {
    const std::string path = std::string(FLVIMPORT_SAMPLES_DIR) + "/" + name;
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no sample " << path;
    SCOPED_TRACE(name);
    // The train's first 100 frames: two key-frame groups.
    ExpectEveryOrderDeliversThePlainPictures(ReadFile(path), 100);
  }
}

// Instances on eight threads, each its own random order over the same file, deliver what one
// thread's plain decode does (the store they share is the only state between them).
TEST(RandomAccess, EightThreadsDeliverWhatOneDoes) {
  const Bytes file = LongGroupFile(320, 192, 100, 100, false);  // checkpoints after 30, 60 and 90
  const std::vector<std::uint64_t> plain = PlainPictures(file);
  const auto frames = static_cast<std::int64_t>(plain.size());
  std::vector<int> wrong(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      Instance instance(file);
      for (const std::int64_t k : RandomOrder(frames, 40, 100 + static_cast<unsigned>(t))) {
        wrong[static_cast<size_t>(t)] += instance.Picture(k) != plain[static_cast<size_t>(k)];
        wrong[static_cast<size_t>(t)] += instance.Picture(k) != plain[static_cast<size_t>(k)];  // a redraw
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(8, 0));
}

// 32 instances of a 1920x1088 file: the store's accounting stays inside the budget after every
// request while far more is asked of it, and the pictures stay right after others' entries pushed
// an instance's own out.
TEST(RandomAccess, ThirtyTwoFullHdInstancesStayInsideTheBudget) {
  const Bytes file = LongGroupFile(1920, 1088, 9, 9, false);
  const std::vector<std::uint64_t> plain = PlainPictures(file);
  ASSERT_EQ(plain.size(), 9u);
  std::vector<std::unique_ptr<Instance>> instances;
  for (int i = 0; i < 32; ++i) instances.push_back(std::make_unique<Instance>(file));
  flv::ScrubCache& cache = flv::ScrubCache::Process();
  std::size_t most = 0;
  for (const std::int64_t k : {8, 3, 7, 7, 1}) {
    for (auto& instance : instances) {
      ASSERT_EQ(instance->Picture(k), plain[static_cast<size_t>(k)]) << k;
      ASSERT_LE(cache.HeldBytes(), cache.Budget());
      most = std::max(most, cache.HeldBytes());
    }
  }
  EXPECT_GT(most, cache.Budget() / 2);  // the budget was under pressure
}

// ---- Checkpoints made ahead by the background worker ----

flv::CheckpointBuilder& Worker() { return flv::CheckpointBuilder::Process(); }

TEST(BackgroundCheckpoints, GeneratedLongGroupsInEveryOrder) {
  ExpectEveryOrderDeliversThePlainPictures(LongGroupFile(320, 192, 100, 70, false), 0, true);
}

TEST(BackgroundCheckpoints, GeneratedLongGroupsWithAlphaInEveryOrder) {
  ExpectEveryOrderDeliversThePlainPictures(LongGroupFile(320, 192, 80, 80, true), 0, true);
}

TEST(BackgroundCheckpoints, SamplesInEveryOrder) {
  for (const char* name : {"train-640x480-mono-mp3.flv", "h263-128x96-disposable-nellymoser.flv"}) {
    const std::string path = std::string(FLVIMPORT_SAMPLES_DIR) + "/" + name;
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no sample " << path;
    SCOPED_TRACE(name);
    ExpectEveryOrderDeliversThePlainPictures(ReadFile(path), 150, true);
  }
}

// While the host plays the stream the worker leaves it alone; once the host jumps, the worker goes through
// the stream, and then a request anywhere in the long group decodes from one of its checkpoints: at most an
// interval of payloads where the instance alone would decode from the key frame.
TEST(BackgroundCheckpoints, RequestsDecodeFromTheWorkersCheckpoints) {
  const Bytes file = LongGroupFile(320, 192, 200, 200, false);
  ASSERT_EQ(FlvClipReader::CheckpointInterval(320, 192, 200, 0, flv::kScrubMemoryBudget), 30u);
  const std::vector<std::uint64_t> plain = PlainPictures(file);
  Instance instance(file, true);
  const flv::ScrubCache::Owner owner = instance.h.reader.scrubOwner;
  const std::uint64_t putBefore = Worker().CheckpointsPut();
  ASSERT_EQ(instance.Picture(0), plain[0]);  // the first request hands the stream to the worker
  for (std::int64_t k = 1; k <= 40; ++k) ASSERT_EQ(instance.Picture(k), plain[static_cast<size_t>(k)]) << k;
  Worker().WaitUntilIdle();  // the host plays: nothing to do
  ASSERT_EQ(instance.Picture(120), plain[120]);
  Worker().WaitUntilIdle();
  // After 30, 60, ..., 180; the instance's runs kept those up to 120 at most.
  EXPECT_EQ(flv::ScrubCache::Process().CheckpointCount(owner), 6u);
  EXPECT_GE(Worker().CheckpointsPut() - putBefore, 2u);
  for (const std::int64_t k : {199, 95, 31, 150, 60}) {
    const std::uint64_t before = instance.h.reader.payloadsDecoded;
    ASSERT_EQ(instance.Picture(k), plain[static_cast<size_t>(k)]) << k;
    EXPECT_LE(instance.h.reader.payloadsDecoded - before, 30u) << k;
  }
}

// Closing an instance while the worker decodes its stream: Close returns once the worker has let go, nothing
// of the stream is put after it, and the instance opened again gets its pictures right.
TEST(BackgroundCheckpoints, CloseWhileTheWorkerIsInsideAGroup) {
  const Bytes file = LongGroupFile(160, 96, 240, 240, false);  // one long group
  const std::vector<std::uint64_t> plain = PlainPictures(file);
  Instance instance(file, true);
  const flv::ScrubCache::Owner owner = instance.h.reader.scrubOwner;
  ASSERT_EQ(instance.Picture(0), plain[0]);
  // Inside the group: the worker has put a checkpoint of it and goes on to the next.
  while (!(Worker().WorkingOn(owner) && flv::ScrubCache::Process().CheckpointCount(owner) != 0) && !Worker().Idle()) {
    std::this_thread::yield();
  }
  ASSERT_EQ(instance.h.Close(), HostResult::Success);
  EXPECT_FALSE(Worker().WorkingOn(owner));
  const std::size_t kept = flv::ScrubCache::Process().CheckpointCount(owner);
  Worker().WaitUntilIdle();
  EXPECT_EQ(flv::ScrubCache::Process().CheckpointCount(owner), kept);
  ASSERT_EQ(instance.h.Reopen(), HostResult::Success);
  for (const std::int64_t k : {239, 150, 10, 151}) ASSERT_EQ(instance.Picture(k), plain[static_cast<size_t>(k)]) << k;
}

// The index grows past what the worker was given (the first walk indexes 500 tags), by a request past it or
// by the instance walking on once the worker is through: the next request hands it the longer index, and the
// worker goes on with it.
TEST(BackgroundCheckpoints, AGrownIndexReachesTheWorker) {
  const Bytes file = LongGroupFile(160, 96, 700, 350, false);
  ASSERT_EQ(FlvClipReader::CheckpointInterval(160, 96, 350, 0, flv::kScrubMemoryBudget), 64u);
  const std::vector<std::uint64_t> plain = PlainPictures(file);
  Instance instance(file, true);
  const flv::ScrubCache::Owner owner = instance.h.reader.scrubOwner;
  ASSERT_EQ(instance.Picture(0), plain[0]);
  ASSERT_EQ(instance.h.reader.FrameCount(), 500u);
  ASSERT_EQ(instance.Picture(650), plain[650]);
  ASSERT_EQ(instance.h.reader.FrameCount(), 700u);
  Worker().WaitUntilIdle();
  // After 64, 128, ..., 320 and 414, 478, ..., 670.
  EXPECT_EQ(flv::ScrubCache::Process().CheckpointCount(owner), 10u);
  for (const std::int64_t k : {699, 200, 500}) ASSERT_EQ(instance.Picture(k), plain[static_cast<size_t>(k)]) << k;

  // Once the worker has been through the index it has, the next request walks on for it.
  Instance second(file, true);
  ASSERT_EQ(second.Picture(0), plain[0]);
  Worker().WaitUntilIdle();
  ASSERT_EQ(second.h.reader.FrameCount(), 500u);
  ASSERT_EQ(second.Picture(100), plain[100]);
  EXPECT_EQ(second.h.reader.FrameCount(), 700u);
  Worker().WaitUntilIdle();
  EXPECT_EQ(flv::ScrubCache::Process().CheckpointCount(second.h.reader.scrubOwner), 10u);
  ASSERT_EQ(second.Picture(680), plain[680]);
}

// Instances opened, asked and closed (some in the middle of the worker's work on them, some disposed
// without a close) on six threads at once deliver what one thread's plain decode does; once the last has
// gone, so has the worker's thread.
TEST(BackgroundCheckpoints, InstancesComeAndGoOnSixThreadsWhileTheWorkerBuilds) {
  const Bytes file = LongGroupFile(160, 96, 200, 200, false);  // one long group
  const std::vector<std::uint64_t> plain = PlainPictures(file);
  const auto frames = static_cast<std::int64_t>(plain.size());
  std::vector<int> wrong(6, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        Instance instance(file, true);
        const auto seed = static_cast<unsigned>(10 * t + round);
        for (const std::int64_t k : RandomOrder(frames, 6, seed)) {
          wrong[static_cast<size_t>(t)] += instance.Picture(k) != plain[static_cast<size_t>(k)];
        }
        if ((t + round) % 2 == 0) instance.h.Close();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(6, 0));
  EXPECT_TRUE(Worker().Idle());
  EXPECT_FALSE(Worker().WorkerRunning());
}

// Sixteen 1920x1088 instances whose checkpoints would take more than the budget: with the worker making
// them too, the store's accounting stays inside the budget, the worker stops when it has no room (it
// becomes idle), and the pictures stay right.
TEST(BackgroundCheckpoints, SixteenFullHdInstancesStayInsideTheBudget) {
  const Bytes file = LongGroupFile(1920, 1088, 9, 9, false);
  const std::vector<std::uint64_t> plain = PlainPictures(file);
  ASSERT_EQ(plain.size(), 9u);
  std::vector<std::unique_ptr<Instance>> instances;
  for (int i = 0; i < 16; ++i) instances.push_back(std::make_unique<Instance>(file, true));
  flv::ScrubCache& cache = flv::ScrubCache::Process();
  const std::uint64_t putBefore = Worker().CheckpointsPut();
  for (const std::int64_t k : {0, 8, 3, 7, 1}) {
    for (auto& instance : instances) {
      ASSERT_EQ(instance->Picture(k), plain[static_cast<size_t>(k)]) << k;
      ASSERT_LE(cache.HeldBytes(), cache.Budget());
    }
  }
  Worker().WaitUntilIdle();
  EXPECT_LE(cache.HeldBytes(), cache.Budget());
  EXPECT_GT(cache.HeldBytes(), cache.Budget() / 2);
  EXPECT_GT(Worker().CheckpointsPut(), putBefore);
  for (auto& instance : instances) ASSERT_EQ(instance->Picture(5), plain[5]);
}

}  // namespace
