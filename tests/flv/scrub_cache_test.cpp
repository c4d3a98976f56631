// The process-wide checkpoint and picture store on its own: ranges, least-recently-used eviction
// across owners, entries in use, the budget under many large owners, and many threads at once.
#include "flv/scrub_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

namespace {

using flv::ScrubCache;

// A snapshot that only claims a size.
class SizedSnapshot final : public codec::VideoSnapshot {
 public:
  explicit SizedSnapshot(std::size_t bytes, int* alive = nullptr) : bytes_(bytes), alive_(alive) {
    if (alive_ != nullptr) ++*alive_;
  }
  ~SizedSnapshot() override {
    if (alive_ != nullptr) --*alive_;
  }
  std::size_t Bytes() const override { return bytes_; }

 private:
  std::size_t bytes_;
  int* alive_;
};

std::unique_ptr<codec::VideoSnapshot> Snapshot(std::size_t bytes, int* alive = nullptr) {
  return std::make_unique<SizedSnapshot>(bytes, alive);
}

// A snapshot of its own bytes and parts it may share with others (a part: a byte block of that size).
class SharingSnapshot final : public codec::VideoSnapshot {
 public:
  SharingSnapshot(std::size_t bytes, std::vector<std::shared_ptr<const std::vector<std::uint8_t>>> parts)
      : bytes_(bytes), parts_(std::move(parts)) {}
  std::size_t Bytes() const override { return bytes_; }
  SharedPart Shared(int k) const override {
    if (k >= static_cast<int>(parts_.size())) return {};
    return {parts_[static_cast<size_t>(k)].get(), parts_[static_cast<size_t>(k)]->size()};
  }

 private:
  std::size_t bytes_;
  std::vector<std::shared_ptr<const std::vector<std::uint8_t>>> parts_;
};

constexpr std::size_t kMiB = std::size_t{1} << 20;

TEST(ScrubCache, FindsTheLatestCheckpointInARangeOfItsOwnerOnly) {
  ScrubCache cache(100 * kMiB);
  const ScrubCache::Owner a = cache.NewOwner();
  const ScrubCache::Owner b = cache.NewOwner();
  ASSERT_NE(a, b);
  for (std::uint32_t frame : {6u, 12u, 18u}) ASSERT_TRUE(cache.PutCheckpoint(a, frame, Snapshot(kMiB)));
  ASSERT_TRUE(cache.PutCheckpoint(b, 15, Snapshot(kMiB)));
  struct Case {
    std::uint32_t first, last;
    std::optional<std::uint32_t> found;
  };
  for (const Case& c : {Case{0, 17, 12}, Case{0, 18, 18}, Case{13, 17, std::nullopt}, Case{0, 5, std::nullopt},
                        Case{7, 100, 18}, Case{12, 12, 12}, Case{20, 10, std::nullopt}}) {
    const auto checkpoint = cache.FindCheckpoint(a, c.first, c.last);
    ASSERT_EQ(checkpoint.has_value(), c.found.has_value()) << c.first << ".." << c.last;
    if (checkpoint) {
      EXPECT_EQ(checkpoint->frame, *c.found) << c.first << ".." << c.last;
    }
  }
  EXPECT_EQ(cache.FindCheckpoint(b, 0, 100)->frame, 15u);
  EXPECT_EQ(cache.CheckpointCount(a), 3u);
  EXPECT_EQ(cache.HeldBytes(), 4 * kMiB);
  cache.Forget(a);
  EXPECT_EQ(cache.CheckpointCount(a), 0u);
  EXPECT_EQ(cache.CheckpointCount(b), 1u);
  EXPECT_EQ(cache.HeldBytes(), kMiB);
}

TEST(ScrubCache, EvictsTheLeastRecentlyUsedAcrossOwnersButNothingInUse) {
  ScrubCache cache(10 * kMiB);
  const ScrubCache::Owner a = cache.NewOwner();
  const ScrubCache::Owner b = cache.NewOwner();
  int alive = 0;
  ASSERT_TRUE(cache.PutCheckpoint(a, 1, Snapshot(4 * kMiB, &alive)));
  ASSERT_TRUE(cache.PutCheckpoint(b, 1, Snapshot(4 * kMiB, &alive)));
  ASSERT_TRUE(cache.FindCheckpoint(a, 1, 1));  // a's is now the more recently used
  ASSERT_TRUE(cache.PutCheckpoint(b, 2, Snapshot(4 * kMiB, &alive)));
  EXPECT_EQ(cache.CheckpointCount(a), 1u);
  EXPECT_EQ(cache.CheckpointCount(b), 1u);
  EXPECT_TRUE(cache.HasCheckpoint(b, 2));
  EXPECT_EQ(alive, 2);  // b's first one is gone
  EXPECT_LE(cache.HeldBytes(), cache.Budget());

  // Held by a caller, a's checkpoint stays while b's make room for each other; with nothing else to
  // evict a new one does not fit and is dropped.
  const auto held = cache.FindCheckpoint(a, 1, 1);
  ASSERT_TRUE(held);
  ASSERT_TRUE(cache.PutCheckpoint(b, 3, Snapshot(4 * kMiB, &alive)));
  EXPECT_TRUE(cache.HasCheckpoint(a, 1));
  EXPECT_FALSE(cache.HasCheckpoint(b, 2));
  EXPECT_FALSE(cache.PutCheckpoint(b, 4, Snapshot(7 * kMiB, &alive)));
  EXPECT_TRUE(cache.HasCheckpoint(a, 1));
  EXPECT_TRUE(cache.HasCheckpoint(b, 3));  // not evicted for an entry that could not fit anyway
  EXPECT_FALSE(cache.PutCheckpoint(a, 5, Snapshot(11 * kMiB, &alive)));  // larger than the budget
  EXPECT_EQ(alive, 2);                                                   // a's (also held by the caller) and b's third
  EXPECT_LE(cache.HeldBytes(), cache.Budget());
}

// Checkpoints made ahead take only room nobody used since their mark: what the instances use, and what
// was made ahead since the mark, stays; PeekCheckpoint leaves the order of use alone.
TEST(ScrubCache, CheckpointsMadeAheadEvictOnlyWhatWasUsedBeforeTheirMark) {
  ScrubCache cache(4 * kMiB);
  const ScrubCache::Owner host = cache.NewOwner();
  const ScrubCache::Owner ahead = cache.NewOwner();
  ASSERT_TRUE(cache.PutCheckpoint(host, 1, Snapshot(kMiB)));
  ASSERT_TRUE(cache.PutCheckpoint(host, 2, Snapshot(kMiB)));
  const ScrubCache::UseMark mark = cache.MarkUse();
  ASSERT_TRUE(cache.FindCheckpoint(host, 2, 2));  // used after the mark
  ASSERT_TRUE(cache.PutCheckpointAhead(ahead, 10, Snapshot(kMiB), mark));
  ASSERT_TRUE(cache.PutCheckpointAhead(ahead, 20, Snapshot(kMiB), mark));  // the budget is full now
  EXPECT_TRUE(cache.PutCheckpointAhead(ahead, 30, Snapshot(kMiB), mark));  // evicts 1, untouched since the mark
  EXPECT_FALSE(cache.HasCheckpoint(host, 1));
  EXPECT_FALSE(cache.PutCheckpointAhead(ahead, 40, Snapshot(kMiB), mark));  // only newer entries are left
  for (std::uint32_t frame : {10u, 20u, 30u}) EXPECT_TRUE(cache.HasCheckpoint(ahead, frame)) << frame;
  EXPECT_TRUE(cache.HasCheckpoint(host, 2));
  EXPECT_FALSE(cache.HasCheckpoint(ahead, 40));
  EXPECT_LE(cache.HeldBytes(), cache.Budget());
  // A checkpoint already there stays as it is.
  ASSERT_NE(cache.PeekCheckpoint(ahead, 10), nullptr);
  const codec::VideoSnapshot* before = cache.PeekCheckpoint(ahead, 10).get();
  EXPECT_TRUE(cache.PutCheckpointAhead(ahead, 10, Snapshot(kMiB), cache.MarkUse()));
  EXPECT_EQ(cache.PeekCheckpoint(ahead, 10).get(), before);
  EXPECT_EQ(cache.PeekCheckpoint(ahead, 11), nullptr);

  // A later mark lets what came before go, oldest first (the host's 2, then 10: peeking at 10 did not
  // make it newer than 20).
  const ScrubCache::UseMark later = cache.MarkUse();
  (void)cache.PeekCheckpoint(ahead, 10);
  EXPECT_TRUE(cache.PutCheckpointAhead(ahead, 50, Snapshot(kMiB), later));
  EXPECT_FALSE(cache.HasCheckpoint(host, 2));
  EXPECT_TRUE(cache.PutCheckpointAhead(ahead, 60, Snapshot(kMiB), later));
  EXPECT_FALSE(cache.HasCheckpoint(ahead, 10));
  for (std::uint32_t frame : {20u, 30u, 50u, 60u}) EXPECT_TRUE(cache.HasCheckpoint(ahead, frame)) << frame;
  // The host's own puts evict as before, whatever was made ahead.
  EXPECT_TRUE(cache.PutCheckpoint(host, 3, Snapshot(2 * kMiB)));
  EXPECT_LE(cache.HeldBytes(), cache.Budget());
}

TEST(ScrubCache, APartSharedBySeveralCheckpointsCountsOnce) {
  ScrubCache cache(10 * kMiB);
  const ScrubCache::Owner a = cache.NewOwner();
  const auto golden = std::make_shared<const std::vector<std::uint8_t>>(2 * kMiB);
  const auto other = std::make_shared<const std::vector<std::uint8_t>>(kMiB);
  const auto put = [&](std::uint32_t frame, std::vector<std::shared_ptr<const std::vector<std::uint8_t>>> parts) {
    return cache.PutCheckpoint(a, frame, std::make_unique<SharingSnapshot>(kMiB, std::move(parts)));
  };
  ASSERT_TRUE(put(1, {golden}));
  EXPECT_EQ(cache.HeldBytes(), 3 * kMiB);
  ASSERT_TRUE(put(2, {golden}));
  ASSERT_TRUE(put(3, {golden, other}));
  EXPECT_EQ(cache.HeldBytes(), 6 * kMiB);  // three of 1 MiB, the golden part once, the other part
  ASSERT_TRUE(put(3, {golden}));           // replaced: the other part goes with it
  EXPECT_EQ(cache.HeldBytes(), 5 * kMiB);
  cache.DropCheckpoint(a, 1);
  EXPECT_EQ(cache.HeldBytes(), 4 * kMiB);  // the part stays while 2 and 3 hold it
  // 7 MiB more do not fit beside 4: the least recently used, 2, goes (the part stays with 3).
  ASSERT_TRUE(put(4, {std::make_shared<const std::vector<std::uint8_t>>(6 * kMiB)}));
  EXPECT_FALSE(cache.HasCheckpoint(a, 2));
  EXPECT_TRUE(cache.HasCheckpoint(a, 3));
  EXPECT_EQ(cache.HeldBytes(), 10 * kMiB);
  // One whose part does not fit beside what stays is not kept, nor its part counted, and nothing goes.
  EXPECT_FALSE(put(5, {std::make_shared<const std::vector<std::uint8_t>>(9 * kMiB)}));
  EXPECT_EQ(cache.CheckpointCount(a), 2u);
  EXPECT_EQ(cache.HeldBytes(), 10 * kMiB);
  cache.Forget(a);
  EXPECT_EQ(cache.HeldBytes(), 0u);
}

TEST(ScrubCache, PicturesPerOwnerAreLimitedAndTheirBuffersReused) {
  ScrubCache cache(100 * kMiB);
  const ScrubCache::Owner a = cache.NewOwner();
  const std::uint8_t* first = nullptr;
  for (std::uint32_t frame = 0; frame < 5; ++frame) {
    std::shared_ptr<flv::DeliveredPicture> picture = cache.PictureBuffer(a, 1000, 3);
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->bytes, 1000u);
    if (frame == 0) first = picture->pixels.get();
    if (frame == 3) {
      EXPECT_EQ(picture->pixels.get(), first);  // frame 0's buffer, the least recently used
    }
    picture->pixels[0] = static_cast<std::uint8_t>(frame);
    ASSERT_TRUE(cache.PutPicture(a, frame, std::move(picture)));
  }
  EXPECT_EQ(cache.PictureCount(a), 3u);
  EXPECT_EQ(cache.FindPicture(a, 1), nullptr);
  for (std::uint32_t frame = 2; frame < 5; ++frame) {
    const auto kept = cache.FindPicture(a, frame);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->pixels[0], frame);
  }
  // A picture being copied out is not handed out for reuse.
  const auto reading = cache.FindPicture(a, 2);
  std::shared_ptr<flv::DeliveredPicture> next = cache.PictureBuffer(a, 1000, 3);
  ASSERT_TRUE(next);
  EXPECT_NE(next->pixels.get(), reading->pixels.get());
  EXPECT_EQ(cache.FindPicture(a, 2), reading);
}

// 32 instances of 1920x1080 pictures: checkpoints of about 10.7 MiB and pictures of 8.3 MiB, far
// more than the default budget holds. The accounting never passes it, and what is kept is what was
// used last.
TEST(ScrubCache, ThirtyTwoFullHdOwnersStayInsideTheDefaultBudget) {
  ScrubCache cache(flv::kScrubMemoryBudget);
  std::vector<ScrubCache::Owner> owners;
  for (int i = 0; i < 32; ++i) owners.push_back(cache.NewOwner());
  constexpr std::size_t kCheckpoint = 10'700'000;
  constexpr std::size_t kPicture = 1920 * 1080 * 4;
  std::size_t most = 0;
  for (std::uint32_t frame = 0; frame < 12; ++frame) {
    for (const ScrubCache::Owner owner : owners) {
      if (frame % 2 == 0) cache.PutCheckpoint(owner, frame, Snapshot(kCheckpoint));
      std::shared_ptr<flv::DeliveredPicture> picture = cache.PictureBuffer(owner, kPicture, 3);
      ASSERT_TRUE(picture);
      cache.PutPicture(owner, frame, std::move(picture));
      most = std::max(most, cache.HeldBytes());
      ASSERT_LE(cache.HeldBytes(), cache.Budget());
    }
  }
  EXPECT_GT(most, cache.Budget() - kCheckpoint - kPicture);  // it did fill up
  EXPECT_TRUE(cache.FindPicture(owners.back(), 11));         // the last one used is there
  EXPECT_FALSE(cache.FindPicture(owners.front(), 0));        // the first one used is not
}

// Owners on eight threads at once: every checkpoint found is one of its own owner's, the budget holds
// throughout. Run under ThreadSanitizer by the tsan preset.
TEST(ScrubCache, EightThreadsShareOneStore) {
  ScrubCache cache(64 * kMiB);
  std::atomic<int> wrong = 0;
  std::atomic<bool> overBudget = false;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      const ScrubCache::Owner owner = cache.NewOwner();
      std::mt19937 random(static_cast<unsigned>(t));
      for (int i = 0; i < 2000; ++i) {
        const auto frame = static_cast<std::uint32_t>(random() % 200);
        // The snapshot's size tells its owner and frame apart from everyone else's.
        const std::size_t bytes = kMiB + owner * 1000 + frame;
        switch (random() % 5) {
          case 0: cache.PutCheckpoint(owner, frame, Snapshot(bytes)); break;
          case 1: {
            const auto found = cache.FindCheckpoint(owner, 0, frame);
            if (found && (found->frame > frame || found->snapshot->Bytes() != kMiB + owner * 1000 + found->frame)) {
              ++wrong;
            }
            break;
          }
          case 2: {
            std::shared_ptr<flv::DeliveredPicture> picture = cache.PictureBuffer(owner, 4096, 4);
            if (picture) {
              picture->pixels[0] = static_cast<std::uint8_t>(owner);
              cache.PutPicture(owner, frame, std::move(picture));
            }
            break;
          }
          case 3: {
            const auto kept = cache.FindPicture(owner, frame);
            if (kept && kept->pixels[0] != static_cast<std::uint8_t>(owner)) ++wrong;
            break;
          }
          default:
            if (i % 500 == 499) cache.Forget(owner);
            break;
        }
        if (cache.HeldBytes() > cache.Budget()) overBudget = true;
      }
      cache.Forget(owner);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_FALSE(overBudget.load());
  EXPECT_EQ(cache.HeldBytes(), 0u);
}

}  // namespace
