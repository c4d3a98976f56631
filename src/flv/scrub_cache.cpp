// The process-wide checkpoint and picture store: a list in least-recently-used order with an
// ordered index by owner, kind and frame beside it.
#include "flv/scrub_cache.h"

#include <algorithm>
#include <limits>
#include <new>

namespace flv {

namespace {

// An eviction limit that lets every entry go (that nobody holds).
constexpr ScrubCache::UseMark kEveryUse = std::numeric_limits<ScrubCache::UseMark>::max();

}  // namespace

// The function-local static is built on the first call, and the language makes that safe when
// several threads arrive at once.
ScrubCache& ScrubCache::Process() {
  static ScrubCache cache(kScrubMemoryBudget);
  return cache;
}

// Numbers count up from 1 and are not handed back by Forget, so keys of a former owner cannot
// match a later one.
ScrubCache::Owner ScrubCache::NewOwner() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return nextOwner_++;
}

// Runs with mutex_ held. The size is recorded from the first holder, so the same amount comes off
// later: two checkpoints sharing a part of 500 bytes raise held_ by 500, not 1000.
void ScrubCache::AddSharedParts(const Entry& entry) {
  for (const codec::VideoSnapshot::SharedPart& part : entry.shared) {
    if (part.identity == nullptr) continue;
    SharedUse& use = sharedParts_[part.identity];
    if (use.holders++ == 0) {
      use.bytes = part.bytes;
      held_ += part.bytes;
    }
  }
}

// Must mirror an earlier AddSharedParts of the same entry: the lookup result is used unchecked, so
// each non-null identity has to be in the map.
void ScrubCache::RemoveSharedParts(const Entry& entry) {
  for (const codec::VideoSnapshot::SharedPart& part : entry.shared) {
    if (part.identity == nullptr) continue;
    const auto use = sharedParts_.find(part.identity);
    if (--use->second.holders != 0) continue;
    held_ -= use->second.bytes;
    sharedParts_.erase(use);
  }
}

// Splicing moves the list node instead of destroying it, so nothing is freed here under the lock.
// The index iterator of this key becomes invalid, so loops over index_ must step past it first.
void ScrubCache::Remove(Lru::iterator it, Lru& dropped) {
  held_ -= it->bytes;
  RemoveSharedParts(*it);
  index_.erase(it->key);
  dropped.splice(dropped.end(), lru_, it);
}

bool ScrubCache::MakeRoom(std::size_t bytes, UseMark evictBefore, Lru& dropped) {
  if (bytes > budget_) return false;
  const auto evictable = [evictBefore](const Entry& entry) { return !entry.Held() && entry.used < evictBefore; };
  if (held_ + bytes > budget_) {
    // Nothing is evicted for an entry that would not fit even then.
    std::size_t free = 0;
    // Only the entries' own bytes are summed, since a shared part goes only with its last holder.
    // With a budget of 100, 90 held, 15 evictable and 30 wanted, 90 - 15 + 30 = 105, so nothing is
    // evicted.
    for (const Entry& entry : lru_) free += evictable(entry) ? entry.bytes : 0;
    if (held_ - free + bytes > budget_) return false;
  }
  auto it = lru_.end();
  while (held_ + bytes > budget_ && it != lru_.begin()) {
    --it;
    if (!evictable(*it)) continue;
    // Stepping forward before the removal lets the next round's decrement land on the element in
    // front of the removed one.
    const auto victim = it;
    ++it;  // stays valid: list iterators survive the removal of other elements
    Remove(victim, dropped);
  }
  return held_ + bytes <= budget_;
}

// Callers hold mutex_. An entry with the same key leaves before the fit is tested, so a false
// return leaves that key with no entry at all.
bool ScrubCache::Insert(Entry entry, UseMark evictBefore, Lru& dropped) {
  const auto existing = index_.find(entry.key);
  if (existing != index_.end()) Remove(existing->second, dropped);
  // The shared parts first, so that making room cannot let go of one the entry brings back; the
  // entry's own bytes must then fit beside them.
  AddSharedParts(entry);
  if (!MakeRoom(entry.bytes, evictBefore, dropped)) {
    RemoveSharedParts(entry);
    return false;
  }
  held_ += entry.bytes;
  // Stamping and pushing to the front go together, which keeps the list sorted by falling use
  // number.
  entry.used = ++clock_;
  lru_.push_front(std::move(entry));
  index_.emplace(lru_.front().key, lru_.begin());
  return true;
}

bool ScrubCache::PutSnapshot(Owner owner, std::uint32_t frame, std::unique_ptr<codec::VideoSnapshot> snapshot,
                             UseMark evictBefore) {
  if (!snapshot) return false;
  Entry entry;
  entry.key = {owner, Kind::Checkpoint, frame};
  entry.bytes = snapshot->Bytes();
  for (int k = 0; k < codec::VideoSnapshot::kMostSharedParts; ++k) entry.shared[k] = snapshot->Shared(k);
  entry.snapshot = std::shared_ptr<const codec::VideoSnapshot>(snapshot.release());
  // Declared before the lock so that it is destroyed after it: evicted entries are freed once the
  // mutex is released. The other methods with such a list rely on the same order.
  Lru dropped;
  const std::lock_guard<std::mutex> lock(mutex_);
  // Work done ahead leaves a checkpoint made meanwhile as it is.
  if (evictBefore != kEveryUse && index_.count(entry.key) != 0) return true;
  return Insert(std::move(entry), evictBefore, dropped);
}

bool ScrubCache::PutCheckpoint(Owner owner, std::uint32_t frame, std::unique_ptr<codec::VideoSnapshot> snapshot) {
  return PutSnapshot(owner, frame, std::move(snapshot), kEveryUse);
}

ScrubCache::UseMark ScrubCache::MarkUse() {
  const std::lock_guard<std::mutex> lock(mutex_);
  // With clock_ at 7 the mark is 8: an entry last used at 7 may be evicted, while the next put or
  // find gets 8 and is spared.
  return clock_ + 1;
}

bool ScrubCache::PutCheckpointAhead(Owner owner, std::uint32_t frame, std::unique_ptr<codec::VideoSnapshot> snapshot,
                                    UseMark mark) {
  // Capped below kEveryUse, because PutSnapshot tells work done ahead from an ordinary put by that
  // value.
  return PutSnapshot(owner, frame, std::move(snapshot), std::min(mark, kEveryUse - 1));
}

std::shared_ptr<const codec::VideoSnapshot> ScrubCache::PeekCheckpoint(Owner owner, std::uint32_t frame) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto it = index_.find({owner, Kind::Checkpoint, frame});
  return it != index_.end() ? it->second->snapshot : nullptr;
}

std::optional<ScrubCache::Checkpoint> ScrubCache::FindCheckpoint(Owner owner, std::uint32_t first, std::uint32_t last) {
  if (first > last) return std::nullopt;
  const std::lock_guard<std::mutex> lock(mutex_);
  // The entry before the upper bound is the largest key not above `last`. With checkpoints 3, 9
  // and 12, the range 5 to 10 finds 12 and steps back to 9; the range 4 to 8 steps back to 3,
  // which is refused below.
  auto it = index_.upper_bound({owner, Kind::Checkpoint, last});
  if (it == index_.begin()) return std::nullopt;
  --it;
  const auto& [entryOwner, kind, frame] = it->first;
  if (entryOwner != owner || kind != Kind::Checkpoint || frame < first) return std::nullopt;
  lru_.splice(lru_.begin(), lru_, it->second);
  it->second->used = ++clock_;
  // The pointer is copied while the lock is held, so the entry already counts as held when another
  // thread next looks for room.
  return Checkpoint{frame, it->second->snapshot};
}

bool ScrubCache::HasCheckpoint(Owner owner, std::uint32_t frame) {
  const std::lock_guard<std::mutex> lock(mutex_);
  return index_.count({owner, Kind::Checkpoint, frame}) != 0;
}

// Removes the checkpoint even while a caller holds it; the caller's shared pointer keeps the
// snapshot alive.
void ScrubCache::DropCheckpoint(Owner owner, std::uint32_t frame) {
  Lru dropped;
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto it = index_.find({owner, Kind::Checkpoint, frame});
  if (it != index_.end()) Remove(it->second, dropped);
}

// At most one picture leaves per call, and none if all the owner's pictures are held. A reused
// buffer still has its former width, height and pixels, and it is not counted in held_ until
// PutPicture.
std::shared_ptr<DeliveredPicture> ScrubCache::PictureBuffer(Owner owner, std::size_t bytes, std::size_t perOwnerLimit) {
  std::shared_ptr<DeliveredPicture> reused;
  {
    Lru dropped;
    const std::lock_guard<std::mutex> lock(mutex_);
    if (CountOf(owner, Kind::Picture) >= perOwnerLimit) {
      // The owner's least recently used picture that nobody is copying out.
      for (auto it = lru_.end(); it != lru_.begin();) {
        --it;
        const auto& [entryOwner, kind, frame] = it->key;
        if (entryOwner != owner || kind != Kind::Picture || it->Held()) continue;
        // Taken out before Remove, which needs only the entry's own byte count and key. A picture
        // of another size is dropped and a new buffer allocated after the lock is released.
        if (it->picture->bytes == bytes) reused = std::move(it->picture);
        Remove(it, dropped);
        break;
      }
    }
    if (reused) return reused;
  }
  auto picture = std::shared_ptr<DeliveredPicture>(new (std::nothrow) DeliveredPicture);
  if (!picture) return nullptr;
  picture->pixels.reset(new (std::nothrow) std::uint8_t[bytes == 0 ? 1 : bytes]);
  if (!picture->pixels) return nullptr;
  picture->bytes = bytes;
  return picture;
}

bool ScrubCache::PutPicture(Owner owner, std::uint32_t frame, std::shared_ptr<DeliveredPicture> picture) {
  if (!picture) return false;
  Entry entry;
  entry.key = {owner, Kind::Picture, frame};
  entry.bytes = picture->bytes + sizeof(DeliveredPicture);
  entry.picture = std::move(picture);
  Lru dropped;
  const std::lock_guard<std::mutex> lock(mutex_);
  // While the caller keeps its own pointer to the picture, the new entry counts as held and cannot
  // be evicted.
  return Insert(std::move(entry), kEveryUse, dropped);
}

std::shared_ptr<const DeliveredPicture> ScrubCache::FindPicture(Owner owner, std::uint32_t frame) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto it = index_.find({owner, Kind::Picture, frame});
  if (it == index_.end()) return nullptr;
  lru_.splice(lru_.begin(), lru_, it->second);
  it->second->used = ++clock_;
  return it->second->picture;
}

void ScrubCache::Forget(Owner owner) {
  Lru dropped;
  const std::lock_guard<std::mutex> lock(mutex_);
  // Keys sort by owner, then kind, then frame, and Checkpoint is the lower kind, so this is the
  // owner's smallest possible key and the walk covers its pictures too.
  auto it = index_.lower_bound({owner, Kind::Checkpoint, 0});
  while (it != index_.end() && std::get<0>(it->first) == owner) {
    const Lru::iterator entry = it->second;
    ++it;
    Remove(entry, dropped);
  }
}

std::size_t ScrubCache::HeldBytes() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return held_;
}

// Takes no lock itself: callers already hold mutex_, which is not recursive. The cost grows with
// the number of entries counted.
std::size_t ScrubCache::CountOf(Owner owner, Kind kind) const {
  auto it = index_.lower_bound({owner, kind, 0});
  std::size_t n = 0;
  for (; it != index_.end() && std::get<0>(it->first) == owner && std::get<1>(it->first) == kind; ++it) ++n;
  return n;
}

std::size_t ScrubCache::CheckpointCount(Owner owner) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return CountOf(owner, Kind::Checkpoint);
}

std::size_t ScrubCache::PictureCount(Owner owner) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return CountOf(owner, Kind::Picture);
}

}  // namespace flv
