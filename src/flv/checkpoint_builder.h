#pragma once
// Checkpoints made ahead of the host: one worker thread for the process walks the key-frame groups of
// importer instances with a decoder and a file handle of its own and puts decoder checkpoints into the
// process-wide store under each instance's owner, at the frames the instance's own decoding would keep
// them. A request that finds one then decodes from it instead of from the key frame; nothing the
// instances do waits for the worker, except Cancel.
//
// Work goes to the instance asked for a frame most recently, and there to the groups around that frame
// first (its group, the next, the one before), then on to the end and back from the frame to the start.
// An instance whose host plays it (each request for the frame after the one before) is left alone until
// the host jumps: its own decoding keeps the checkpoints on the way.
// Groups whose checkpoints are all there are passed over; a group the worker was inside when the host
// moved on elsewhere is left part done and taken up again from its latest checkpoint. The worker only
// ever takes memory nobody used since it started on the instance's frame (ScrubCache::PutCheckpointAhead):
// when the budget is full of what is in use, it stops until the host asks for another frame.
//
// The worker starts with the first job and is joined when the last job ends (the last instance closes),
// so that no thread of the library runs once its instances are gone.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "codec/video_decoder.h"
#include "flv/frame_choice.h"
#include "flv/scrub_cache.h"

namespace flv {

// What the worker needs of an instance's stream: where to read it, how to decode it, and a copy of the
// index entries as the instance knew them.
struct CheckpointJob {
  struct Frame {
    std::uint64_t offset = 0;  // file offset of the tag data's first byte
    std::uint32_t size = 0;    // tag data size
    std::uint32_t timestamp = 0;
    std::uint32_t keyIndex = 0;  // the entry of the key frame at or before it
    bool disposable = false;     // nothing predicts from it: left out, as the instance's runs do
  };
  ScrubCache::Owner owner = 0;
  std::u16string path;  // UTF-16, as the host gave it
  std::uint32_t accessFlags = 0;
  std::uint32_t shareFlags = 0;
  std::uint8_t codecId = 0;
  codec::VideoSettings settings;  // the instance's decoder settings
  codec::PictureSize outputSize;  // the size the instance delivers (the decoder may check it while decoding)
  std::vector<Frame> frames;
};

// Whether importer instances hand their streams to the worker: true unless the environment variable
// FLVIMPORT_BACKGROUND_CHECKPOINTS is "0" (read once).
bool BackgroundCheckpointsByDefault();

class CheckpointBuilder {
 public:
  CheckpointBuilder() = default;
  ~CheckpointBuilder();  // cancels every job and joins the worker
  CheckpointBuilder(const CheckpointBuilder&) = delete;
  CheckpointBuilder& operator=(const CheckpointBuilder&) = delete;

  // The builder of the process: its checkpoints go to ScrubCache::Process().
  static CheckpointBuilder& Process();

  // Whether the owner has a job, and for how many index entries.
  bool HasJob(ScrubCache::Owner owner, std::size_t frames) const;
  // Starts the job (replacing one of the same owner: the worker lets the old one go by itself).
  void Submit(CheckpointJob job);
  // The host asked the owner's instance for `frame`: its job comes first, and its groups around the frame.
  // The checkpoints go where the instance's interval rule puts them with what the instance knows now:
  // its measured costs and the size of its checkpoints (0: not known yet).
  void FollowRequest(ScrubCache::Owner owner, std::uint32_t frame, const FlvClipReader::DecodeCosts& costs,
                     std::size_t checkpointBytes);
  // Whether the owner's job has been through every group it was given (its index may then grow).
  bool JobFinished(ScrubCache::Owner owner) const;
  // Ends the owner's job; returns once the worker touches nothing of it any more.
  void Cancel(ScrubCache::Owner owner);

  // Whether the worker has nothing to do (every job done, or waiting for the host), for diagnostics.
  bool Idle() const;
  // Waits until Idle (tests and benchmarks).
  void WaitUntilIdle() const;
  // Checkpoints the worker has put into the store, for diagnostics.
  std::uint64_t CheckpointsPut() const;
  // Whether the worker is working on a job of the owner now (tests).
  bool WorkingOn(ScrubCache::Owner owner) const;
  // Whether the worker thread exists (from the first job until the last ends), for tests.
  bool WorkerRunning() const;

 private:
  struct Task;
  // The task with work whose latest request is the latest; null when none. Under the lock.
  std::shared_ptr<Task> NextTask() const;
  void Run(std::uint64_t generation);
  // Works on the group of the task that starts at entry `key`, with a checkpoint after every interval-th
  // frame (none: 0): true when the group is done (or cannot be done), false when the worker turned
  // elsewhere before its end or the store had no room.
  bool BuildGroup(Task& task, std::uint32_t key, std::uint32_t interval);
  // Opens the task's file and makes its decoder, the first time; false when either fails.
  bool Prepare(Task& task);
  // Decodes entry `i` with the task's decoder, passing over its picture.
  bool Decode(Task& task, std::uint32_t i);
  // Whether the worker should leave the task now (it ended, the host moved, another instance asked since).
  bool Interrupted(const Task& task) const;
  // Ends the worker (it leaves as soon as it sees it) and joins it; the lock is let go meanwhile.
  void StopWorker(std::unique_lock<std::mutex>& lock);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::shared_ptr<Task>> tasks_;
  std::shared_ptr<Task> current_;  // the task the worker is working on
  std::uint64_t requests_ = 0;     // counts FollowRequest calls: the latest request's task comes first
  std::uint64_t checkpointsPut_ = 0;
  std::uint64_t generation_ = 0;  // a worker started at another generation leaves
  std::thread worker_;
};

}  // namespace flv
