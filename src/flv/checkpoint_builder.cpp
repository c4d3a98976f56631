// The background checkpoint worker: a list of tasks (one per instance) under one lock, and a thread that
// takes the task of the latest request, plans the order of its groups around the requested frame, and
// decodes group after group with the task's own decoder and file, putting checkpoints where the
// instance's runs would keep them.
#include "flv/checkpoint_builder.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "codec/registry.h"
#include "flv/frame_choice.h"
#include "platform/file.h"

namespace flv {

struct CheckpointBuilder::Task {
  explicit Task(CheckpointJob j) : job(std::move(j)) {
    for (std::uint32_t i = 0; i < job.frames.size(); ++i) {
      if (i == 0 || job.frames[i].keyIndex != job.frames[i - 1].keyIndex) groupKeys.push_back(i);
    }
  }
  // The index entry after the group that starts at `key`.
  std::uint32_t GroupEnd(std::uint32_t key) const {
    std::uint32_t end = key + 1;
    while (end < job.frames.size() && job.frames[end].keyIndex == key) ++end;
    return end;
  }

  const CheckpointJob job;
  std::vector<std::uint32_t> groupKeys;  // the first entry of each group, in file order

  // Under the builder's lock.
  std::uint64_t lastRequest = 0;     // the builder's request count at the task's latest request; 0: none yet
  std::uint32_t playheadKey = 0;     // the group of the latest request
  std::uint32_t lastFrame = 0;       // the latest request's frame
  bool playing = false;              // the latest request was for the frame after the one before: playback
  FlvClipReader::DecodeCosts costs;  // the instance's, at its latest request
  std::size_t checkpointBytes = 0;   // the instance's checkpoint size then (0: not known)
  bool replan = true;                // the order does not follow the latest request's group yet
  std::vector<std::uint32_t> order;  // group keys still to build, first first
  bool waiting = false;              // the store has no room: nothing more until the host moves elsewhere
  bool ended = false;                // cancelled or replaced
  // While the host plays the stream, its own decoding keeps the checkpoints on the way at no extra cost:
  // the worker leaves it alone (and the core to the host) until the host jumps.
  bool HasWork() const { return !ended && lastRequest != 0 && !playing && !waiting && (replan || !order.empty()); }

  // The worker's own.
  std::atomic<bool> stop{false};  // ended: the worker lets go as soon as it sees it
  std::unique_ptr<codec::VideoDecoder> decoder;
  Vex::File file;
  std::vector<std::uint8_t> data;
  std::size_t snapshotBytes = 0;  // the size of the last checkpoint made
  ScrubCache::UseMark mark = 0;   // entries used before it may make room for the task's checkpoints
  bool unable = false;            // the decoder or the file failed: the task has nothing more to give
};

namespace {

// The groups of `keys` in the order of work for a request in group `at`: that group, the next, the one
// before, then on to the last, then back from the one before it to the first.
std::vector<std::uint32_t> PlanOrder(const std::vector<std::uint32_t>& keys, std::uint32_t playheadKey) {
  std::vector<std::uint32_t> order;
  if (keys.empty()) return order;
  const auto found = std::upper_bound(keys.begin(), keys.end(), playheadKey);
  const std::size_t at = found == keys.begin() ? 0 : static_cast<std::size_t>(found - keys.begin()) - 1;
  order.push_back(keys[at]);
  if (at + 1 < keys.size()) order.push_back(keys[at + 1]);
  if (at > 0) order.push_back(keys[at - 1]);
  for (std::size_t g = at + 2; g < keys.size(); ++g) order.push_back(keys[g]);
  for (std::size_t g = at; g-- > 1;) order.push_back(keys[g - 1]);
  return order;
}

}  // namespace

bool BackgroundCheckpointsByDefault() {
  static const bool on = [] {
    const char* value = std::getenv("FLVIMPORT_BACKGROUND_CHECKPOINTS");
    return value == nullptr || std::string(value) != "0";
  }();
  return on;
}

CheckpointBuilder& CheckpointBuilder::Process() {
  // The store first, so that it outlives the builder's worker at exit.
  static ScrubCache& cache = ScrubCache::Process();
  static CheckpointBuilder builder;
  (void)cache;
  return builder;
}

CheckpointBuilder::~CheckpointBuilder() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (const auto& task : tasks_) {
    task->ended = true;
    task->stop = true;
  }
  tasks_.clear();
  StopWorker(lock);
}

void CheckpointBuilder::StopWorker(std::unique_lock<std::mutex>& lock) {
  ++generation_;
  changed_.notify_all();
  std::thread worker = std::move(worker_);
  lock.unlock();
  if (worker.joinable()) worker.join();
  lock.lock();
}

bool CheckpointBuilder::HasJob(ScrubCache::Owner owner, std::size_t frames) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return std::any_of(tasks_.begin(), tasks_.end(),
                     [&](const auto& task) { return task->job.owner == owner && task->job.frames.size() == frames; });
}

void CheckpointBuilder::Submit(CheckpointJob job) {
  auto task = std::make_shared<Task>(std::move(job));
  std::vector<std::shared_ptr<Task>> replaced;  // freed after the lock (unless the worker still has one)
  const std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    if ((*it)->job.owner != task->job.owner) {
      ++it;
      continue;
    }
    // Same stream, more of its index: the new task takes over the request; the worker drops the old one.
    task->lastRequest = (*it)->lastRequest;
    task->playheadKey = (*it)->playheadKey;
    task->lastFrame = (*it)->lastFrame;
    (*it)->ended = true;
    (*it)->stop = true;
    replaced.push_back(std::move(*it));
    it = tasks_.erase(it);
  }
  tasks_.push_back(std::move(task));
  if (!worker_.joinable()) worker_ = std::thread([this, generation = generation_] { Run(generation); });
  changed_.notify_all();
}

void CheckpointBuilder::FollowRequest(ScrubCache::Owner owner, std::uint32_t frame,
                                      const FlvClipReader::DecodeCosts& costs, std::size_t checkpointBytes) {
  const std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& task : tasks_) {
    if (task->job.owner != owner || frame >= task->job.frames.size()) continue;
    const bool hadWork = task->HasWork();
    task->playing = task->lastRequest != 0 && frame == task->lastFrame + 1;
    task->lastFrame = frame;
    task->costs = costs;
    task->checkpointBytes = checkpointBytes;
    task->lastRequest = ++requests_;
    const std::uint32_t key = task->job.frames[frame].keyIndex;
    if (key != task->playheadKey || task->order.empty()) {
      task->playheadKey = key;
      task->replan = true;
      task->waiting = false;
    }
    // Only a change wakes anyone (the worker waiting for work, a wait for idle): playback goes by quietly,
    // and a worker busy elsewhere sees the new request when it next looks.
    if (task->HasWork() != hadWork) changed_.notify_all();
  }
}

bool CheckpointBuilder::JobFinished(ScrubCache::Owner owner) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return std::any_of(tasks_.begin(), tasks_.end(), [&](const auto& task) {
    return task->job.owner == owner && task->lastRequest != 0 && !task->replan && task->order.empty() &&
           task != current_;
  });
}

void CheckpointBuilder::Cancel(ScrubCache::Owner owner) {
  std::unique_lock<std::mutex> lock(mutex_);
  std::vector<std::shared_ptr<Task>> ended;
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    if ((*it)->job.owner != owner) {
      ++it;
      continue;
    }
    (*it)->ended = true;
    (*it)->stop = true;
    ended.push_back(std::move(*it));
    it = tasks_.erase(it);
  }
  // A task replaced before may still be the worker's: it belongs to this owner too.
  if (current_ && current_->job.owner == owner) current_->stop = true;
  changed_.wait(lock, [&] { return !current_ || current_->job.owner != owner; });
  if (tasks_.empty() && worker_.joinable()) StopWorker(lock);
  lock.unlock();
  ended.clear();  // the decoders and files go here, on the caller's thread, with nobody else using them
}

bool CheckpointBuilder::Idle() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return !current_ && std::none_of(tasks_.begin(), tasks_.end(), [](const auto& task) { return task->HasWork(); });
}

void CheckpointBuilder::WaitUntilIdle() const {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] {
    return !current_ && std::none_of(tasks_.begin(), tasks_.end(), [](const auto& task) { return task->HasWork(); });
  });
}

std::uint64_t CheckpointBuilder::CheckpointsPut() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return checkpointsPut_;
}

bool CheckpointBuilder::WorkerRunning() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return worker_.joinable();
}

bool CheckpointBuilder::WorkingOn(ScrubCache::Owner owner) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return current_ && current_->job.owner == owner;
}

std::shared_ptr<CheckpointBuilder::Task> CheckpointBuilder::NextTask() const {
  std::shared_ptr<Task> best;
  for (const auto& task : tasks_) {
    if (task->HasWork() && (!best || task->lastRequest > best->lastRequest)) best = task;
  }
  return best;
}

void CheckpointBuilder::Run(std::uint64_t generation) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return generation != generation_ || NextTask(); });
    if (generation != generation_) return;
    std::shared_ptr<Task> task = NextTask();
    if (task->replan) {
      task->order = PlanOrder(task->groupKeys, task->playheadKey);
      task->replan = false;
      task->mark = ScrubCache::Process().MarkUse();
      if (task->order.empty()) continue;
    }
    const std::uint32_t key = task->order.front();
    const FlvClipReader::DecodeCosts costs = task->costs;
    const std::size_t checkpointBytes = task->checkpointBytes != 0 ? task->checkpointBytes : task->snapshotBytes;
    current_ = task;
    lock.unlock();
    const std::uint32_t interval = FlvClipReader::CheckpointInterval(
        task->job.outputSize.width, task->job.outputSize.height, task->GroupEnd(key) - key, checkpointBytes,
        ScrubCache::Process().Budget(), costs);
    const bool done = BuildGroup(*task, key, interval);
    lock.lock();
    // The group is done unless the worker turned elsewhere before its end.
    if (done && !task->replan && !task->order.empty() && task->order.front() == key) {
      task->order.erase(task->order.begin());
    }
    if (task->unable) task->order.clear();
    // Let go of the task before saying so: a task that ended meanwhile goes with its canceller's reference.
    task.reset();
    current_.reset();
    changed_.notify_all();
  }
}

bool CheckpointBuilder::Interrupted(const Task& task) const {
  if (task.stop) return true;
  const std::lock_guard<std::mutex> lock(mutex_);
  return task.replan || NextTask().get() != &task;
}

bool CheckpointBuilder::Decode(Task& task, std::uint32_t i) {
  const CheckpointJob::Frame& frame = task.job.frames[i];
  task.data.resize(frame.size);
  std::uint32_t got = 0;
  if (task.file.SetFilePointer(static_cast<std::int64_t>(frame.offset), Vex::kFileFromStart) < 0 ||
      task.file.Read(task.data.data(), frame.size, &got) < 0 || got != frame.size) {
    return false;
  }
  if (!task.decoder->Send({task.data.data(), frame.size, frame.timestamp}).ok()) return false;
  codec::PictureInfo info;
  return task.decoder->Receive(&info).ok() && task.decoder->Output(nullptr).ok();
}

bool CheckpointBuilder::Prepare(Task& task) {
  if (task.decoder) return true;
  if (task.file.Create(task.job.path.c_str(), task.job.accessFlags, task.job.shareFlags, Vex::kFileOpenExisting, 0,
                       false) < 0) {
    return false;
  }
  task.decoder = codec::CreateVideoDecoder(task.job.codecId, task.job.settings);
  if (!task.decoder) return false;
  // As the instance's decoder: probed with the first key frame, then told the delivered size.
  const CheckpointJob::Frame& first = task.job.frames[task.groupKeys.front()];
  task.data.resize(first.size);
  std::uint32_t got = 0;
  codec::PictureSize size;
  if (task.file.SetFilePointer(static_cast<std::int64_t>(first.offset), Vex::kFileFromStart) < 0 ||
      task.file.Read(task.data.data(), first.size, &got) < 0 || got != first.size ||
      !task.decoder->Probe(task.data.data(), first.size, &size).ok()) {
    task.decoder.reset();
    return false;
  }
  task.decoder->SetOutputSize(task.job.outputSize);
  return true;
}

bool CheckpointBuilder::BuildGroup(Task& task, std::uint32_t key, std::uint32_t interval) {
  ScrubCache& cache = ScrubCache::Process();
  const ScrubCache::Owner owner = task.job.owner;
  const std::vector<CheckpointJob::Frame>& frames = task.job.frames;
  const std::uint32_t end = task.GroupEnd(key);
  if (interval == 0) return true;
  const auto onGrid = [&](std::uint32_t i) { return i > key && (i - key) % interval == 0 && !frames[i].disposable; };
  std::vector<std::uint32_t> missing;
  std::uint32_t start = key;
  for (std::uint32_t i = key + interval; i < end; i += interval) {
    if (!onGrid(i)) continue;
    if (!cache.HasCheckpoint(owner, i)) {
      missing.push_back(i);
    } else if (missing.empty()) {
      start = i;  // the latest checkpoint before the first missing one
    }
  }
  if (missing.empty()) return true;
  if (!Prepare(task)) {
    task.unable = true;
    return true;
  }
  if (start != key) {
    const std::shared_ptr<const codec::VideoSnapshot> from = cache.PeekCheckpoint(owner, start);
    if (from && task.decoder->Restore(*from)) {
      ++start;
    } else {
      start = key;
    }
  }

  // A lighter snapshot stays only once the next frame, decoded right after it, came out whole.
  std::unique_ptr<codec::VideoSnapshot> unconfirmed;
  std::uint32_t unconfirmedFrame = 0;
  const auto put = [&](std::uint32_t frame, std::unique_ptr<codec::VideoSnapshot> snapshot) {
    task.snapshotBytes = snapshot->Bytes();
    if (!cache.PutCheckpointAhead(owner, frame, std::move(snapshot), task.mark)) return false;
    const std::lock_guard<std::mutex> lock(mutex_);
    ++checkpointsPut_;
    return true;
  };
  const std::uint32_t last = missing.back();
  bool full = false;
  for (std::uint32_t i = start; !full && (i <= last || (unconfirmed && i < end)); ++i) {
    if (Interrupted(task)) return false;
    if (frames[i].disposable) continue;
    if (!Decode(task, i)) {
      task.unable = i == key;  // a key frame that fails: the stream gives nothing; else only this group
      return true;
    }
    if (unconfirmed) {
      if (task.decoder->LastPictureWhole()) full = !put(unconfirmedFrame, std::move(unconfirmed));
      unconfirmed.reset();
    }
    if (full || !onGrid(i) || cache.HasCheckpoint(owner, i)) continue;
    const bool nextDecodedNow = i + 1 < end && !frames[i + 1].disposable;
    std::unique_ptr<codec::VideoSnapshot> snapshot =
        nextDecodedNow ? task.decoder->SnapshotForWholePicture() : task.decoder->Snapshot();
    if (!snapshot) {
      task.unable = true;  // a decoder that cannot copy its state
      return true;
    }
    if (nextDecodedNow) {
      unconfirmed = std::move(snapshot);
      unconfirmedFrame = i;
    } else {
      full = !put(i, std::move(snapshot));
    }
  }
  if (!full) return true;
  // The store had no room without pushing out what is in use: wait for the host to move elsewhere.
  const std::lock_guard<std::mutex> lock(mutex_);
  task.waiting = true;
  return false;
}

}  // namespace flv
