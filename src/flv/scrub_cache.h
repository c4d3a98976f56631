#pragma once
// The process-wide store behind fast random access: decoder checkpoints (snapshots of a video
// decoder's state after a frame) and delivered pictures (converted BGRA, laid out as the host's
// frame buffer), of every importer instance together, under one memory budget.
//
// Entries belong to an owner (one importer instance) and are evicted least recently used first,
// across owners. An entry some caller still holds (the checkpoint an instance is decoding from, a
// picture being copied out) is never evicted, so the held bytes never pass the budget: a new entry
// that does not fit after evicting what may go is not kept. A part several checkpoints share (a
// golden frame unchanged between them) counts once, until the last of them goes. The store is the
// only state instances share; its lock is held for bookkeeping only, never while decoding, copying
// or freeing pictures.
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>

#include "codec/video_decoder.h"

namespace flv {

// Memory for the checkpoints and delivered pictures of all importer instances in a process: 256 MiB.
// At 640x480 a VP6 checkpoint takes about 0.5 MiB of its own (the previous frame's picture and the
// macroblock maps; the golden frame's 0.5 MiB are shared by the checkpoints until the golden frame
// changes, and counted once) and a picture 1.2 MiB, so this holds some 400 checkpoints: a thousand
// frames' worth of key-frame groups at a checkpoint every three frames; at 1920x1080, about a fifth.
inline constexpr std::size_t kScrubMemoryBudget = std::size_t{256} << 20;

// A delivered picture: `height` rows of `rowBytes`, bottom-up as in the host's buffer.
struct DeliveredPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t bytes = 0;
  std::unique_ptr<std::uint8_t[]> pixels;
};

class ScrubCache {
 public:
  using Owner = std::uint64_t;
  struct Checkpoint {
    std::uint32_t frame = 0;  // the index entry whose decode the state follows
    std::shared_ptr<const codec::VideoSnapshot> snapshot;
  };

  explicit ScrubCache(std::size_t budget) : budget_(budget) {}
  ScrubCache(const ScrubCache&) = delete;
  ScrubCache& operator=(const ScrubCache&) = delete;

  // The store every importer instance of the process shares (budget kScrubMemoryBudget).
  static ScrubCache& Process();

  // A number no other owner of this store has.
  Owner NewOwner();

  // Keeps the state after decoding `frame`. False when it does not fit (it is then dropped).
  bool PutCheckpoint(Owner owner, std::uint32_t frame, std::unique_ptr<codec::VideoSnapshot> snapshot);

  // A point in the order of use: entries used after it was taken count as newer than it.
  using UseMark = std::uint64_t;
  UseMark MarkUse();
  // For checkpoints made ahead of any request (in the background): like PutCheckpoint, but only entries
  // last used before `mark` may make room for it. False when it does not fit without evicting an entry
  // used since (so that work done ahead never pushes out what is in use, nor what was done ahead before
  // it since the mark).
  bool PutCheckpointAhead(Owner owner, std::uint32_t frame, std::unique_ptr<codec::VideoSnapshot> snapshot,
                          UseMark mark);
  // The checkpoint of exactly `frame`, leaving the order of use as it is; null when there is none.
  std::shared_ptr<const codec::VideoSnapshot> PeekCheckpoint(Owner owner, std::uint32_t frame);
  // The checkpoint of the largest frame in [first, last], made the most recently used; none when
  // there is none. While the caller holds it, it stays.
  std::optional<Checkpoint> FindCheckpoint(Owner owner, std::uint32_t first, std::uint32_t last);
  bool HasCheckpoint(Owner owner, std::uint32_t frame);
  // Drops the checkpoint of `frame`, if there is one.
  void DropCheckpoint(Owner owner, std::uint32_t frame);

  // A buffer of `bytes` to fill with a picture for PutPicture: when the owner holds `perOwnerLimit`
  // pictures already, its least recently used one leaves the store and its buffer is reused. Null
  // when memory is exhausted.
  std::shared_ptr<DeliveredPicture> PictureBuffer(Owner owner, std::size_t bytes, std::size_t perOwnerLimit);
  // Keeps the picture delivered for `frame` (replacing an earlier one). False when it does not fit.
  bool PutPicture(Owner owner, std::uint32_t frame, std::shared_ptr<DeliveredPicture> picture);
  // The picture kept for `frame`, made the most recently used, or null.
  std::shared_ptr<const DeliveredPicture> FindPicture(Owner owner, std::uint32_t frame);

  // Drops every entry of the owner (its file changed or the instance goes away).
  void Forget(Owner owner);

  std::size_t HeldBytes() const;
  std::size_t Budget() const { return budget_; }
  // Entries (checkpoints and pictures) of one owner, for tests and diagnostics.
  std::size_t CheckpointCount(Owner owner) const;
  std::size_t PictureCount(Owner owner) const;

 private:
  enum class Kind : std::uint8_t { Checkpoint, Picture };
  using Key = std::tuple<Owner, Kind, std::uint32_t>;
  struct Entry {
    Key key;
    std::size_t bytes = 0;
    std::shared_ptr<const codec::VideoSnapshot> snapshot;
    std::shared_ptr<DeliveredPicture> picture;
    codec::VideoSnapshot::SharedPart shared[codec::VideoSnapshot::kMostSharedParts];  // counted in sharedParts_
    UseMark used = 0;                                                                 // when it was last put or found
    bool Held() const { return snapshot ? snapshot.use_count() > 1 : picture.use_count() > 1; }
  };
  using Lru = std::list<Entry>;  // most recently used first

  // Evicts unheld entries last used before `evictBefore`, oldest first, until `bytes` more fit; false
  // when they cannot. Evicted entries go to `dropped`, to be freed by the caller after unlocking.
  bool MakeRoom(std::size_t bytes, UseMark evictBefore, Lru& dropped);
  void Remove(Lru::iterator it, Lru& dropped);
  // Counts the entry's shared parts in (the first holder adds a part's bytes to held_) or out (the last
  // one takes them off).
  void AddSharedParts(const Entry& entry);
  void RemoveSharedParts(const Entry& entry);
  bool Insert(Entry entry, UseMark evictBefore, Lru& dropped);
  bool PutSnapshot(Owner owner, std::uint32_t frame, std::unique_ptr<codec::VideoSnapshot> snapshot,
                   UseMark evictBefore);
  std::size_t CountOf(Owner owner, Kind kind) const;

  const std::size_t budget_;
  mutable std::mutex mutex_;
  std::size_t held_ = 0;
  Owner nextOwner_ = 1;
  UseMark clock_ = 0;  // the last use: every put and find counts one on
  Lru lru_;
  std::map<Key, Lru::iterator> index_;
  struct SharedUse {
    std::size_t holders = 0;
    std::size_t bytes = 0;
  };
  std::map<const void*, SharedUse> sharedParts_;  // parts that entries share, by identity
};

}  // namespace flv
