#pragma once
// One importer instance per FLV file: the open file, the tag indexes, the decoders and the
// audio stage, with the operations the entry routes to it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codec/audio_decoder.h"
#include "codec/video_decoder.h"
#include "flv/audio_handler.h"
#include "flv/checkpoint_builder.h"
#include "flv/frame_choice.h"
#include "flv/metadata.h"
#include "flv/scrub_cache.h"
#include "host/host_result.h"
#include "host/import_module.h"
#include "host/records.h"
#include "host/suites.h"
#include "platform/file.h"

namespace FlvClipReader {

using flv::AudioHandler;

// One indexed video tag, in file order.
struct VideoIndexEntry {
  std::uint32_t timestamp = 0;     // milliseconds, 32 bits with the extension byte
  std::uint32_t size = 0;          // tag data size, including the first data byte
  std::uint64_t offset = 0;        // file offset of the first data byte
  std::uint32_t keyIndex = 0;      // index of the latest key frame at or before this entry
  bool disposable = false;         // no later picture predicts from it: a run towards a later target leaves it out
  std::uint32_t presentation = 0;  // presentation time in milliseconds: the timestamp plus the tag's offset
  std::uint32_t configIndex = 0;   // the configuration tag in effect (kNoConfiguration: none)
};

inline constexpr std::uint32_t kNoConfiguration = 0xFFFFFFFFu;

// A tag that configures the video decoder for the pictures after it (a sequence header).
struct ConfigurationEntry {
  std::uint32_t timestamp = 0;
  std::uint32_t size = 0;    // tag data size, including the first data byte
  std::uint64_t offset = 0;  // file offset of the first data byte
};

// One indexed audio tag (one with more than its first data byte).
struct AudioIndexEntry {
  std::uint32_t timestamp = 0;  // milliseconds
  std::uint32_t size = 0;       // tag data size, including the first data byte
  std::uint64_t offset = 0;     // file offset of the first data byte
};

// Codec states of the video and audio streams: the FLV codec id once settled (for video, only ids
// the registry has a decoder for; for audio, the first tag's sound format bits, first byte & 0xF0),
// or one of these.
inline constexpr std::uint8_t kCodecUnknown = 15;
inline constexpr std::uint8_t kCodecUnsupported = 14;
inline constexpr std::uint8_t kAudioCodecMp3 = 32;
// The sound format bits of an audio tag's first data byte.
inline constexpr std::uint8_t kSoundFormatMask = 0xF0;
// The most channels an audio stream may have (AAC's 7.1).
inline constexpr std::uint32_t kMaxAudioChannels = 8;

// Whether the audio codec state names a settled sound format the registry decodes.
bool IsDecodableAudioState(std::uint8_t state);

// Tag types of the FLV tag chain.
inline constexpr std::uint8_t kTagAudio = 8;
inline constexpr std::uint8_t kTagVideo = 9;
inline constexpr std::uint8_t kTagScript = 18;
inline constexpr std::uint8_t kTagSkipped = 20;
inline constexpr std::uint32_t kTagHeaderSize = 11;

// Frame type of video info / command tags: one or two data bytes, no picture.
inline constexpr std::uint8_t kVideoInfoFrame = 5;

// Whether a video tag carries a picture: it has data and is not a video info / command tag
// (`first` is its first data byte: frame type in the high nibble, codec in the low one).
inline constexpr bool IsPictureTag(std::uint32_t dataSize, std::uint8_t first) {
  return dataSize != 0 && (first >> 4) != kVideoInfoFrame;
}

// The data of the audio tag being decoded, in a host memory block.
struct AudioByteBlock {
  char* data = nullptr;
  std::uint32_t capacity = 0;
  std::uint32_t held = 0;
};

class FlvClipReader final : public ZtImportModule<FlvClipReader> {
 public:
  FlvClipReader();
  ~FlvClipReader() override;

  // OpenFile: obtains the suites, opens the record's path and checks the FLV header.
  // 0, 2 (cannot open / not FLV) or 4 (no file object); on failure fileRef is -1.
  host::HostResult Open(host::FileRefPlace fileRef, const host::FileOpenRecord* record);
  // CloseFile: closes the file and gives back the suites; always 0.
  host::HostResult Close(host::FileRefPlace fileRef);
  // DisposeInstance, before destruction: gives back indexes, decoders, audio bytes; closes.
  host::HostResult Release(host::FileRefPlace fileRef);

  // GetFileInfo: the streams' description.
  host::HostResult GetFileInfo(host::FileInfoRecord* record);
  // ReadVideoFrame: the picture nearest the requested time into a new host frame buffer.
  host::HostResult ReadVideoFrame(host::VideoRequestRecord* record);
  // ReadAudio: float samples into the host's per-channel buffers.
  host::HostResult ReadAudio(host::AudioRequestRecord* record);

  // Gives back the suites obtained by an Open whose instance is destroyed without Close.
  void ReturnObtainedSuites();

  // The picture size reported and delivered: the decoder's coded size, cropped to the metadata size where
  // that takes off less than one macroblock (the padding the metadata exists to remove).
  std::uint32_t Width() const { return flv::ShownSize(codedWidth, metadataWidth); }
  std::uint32_t Height() const { return flv::ShownSize(codedHeight, metadataHeight); }

  // Checks the header and finds the last video timestamp. 0 or 2.
  host::HostResult ReadHeader();

  // The incremental tag walk: resumes at nextTagOffset and stops after videoLimit video tags
  // (0: no limit) or at the end of the file. A file that ends inside a tag ends the walk at the last
  // complete tag; garbage inside the chain is stepped over to the next tag that fits its back pointer;
  // a walk that reached the end goes on when the file has grown since. 0, or 2 on a failed read or seek
  // or a rejected dimension probe (the walk is then complete with what it found).
  host::HostResult ScanTags(std::uint32_t videoLimit);
  // Creates the audio decoder for the settled sound format and learns the delivered format from the
  // first indexed tags; false when the stream cannot be decoded.
  bool ProbeAudio();
  // The index of the video entry nearest the request's time (growing the index as needed), or
  // none when the request's count is not positive.
  std::optional<std::uint32_t> FindFrameIndex(const host::VideoRequestRecord* record);
  // Decodes up to frame `target` and writes its picture into a new host frame buffer.
  host::HostResult DeliverFrame(void** handlePlace, std::uint32_t target);

  // Frames in presentation order: for a decoder that reorders pictures, the index entries sorted by
  // presentation time; otherwise the entries as they are.
  std::uint32_t FrameCount() const { return static_cast<std::uint32_t>(videoIndex.size()); }
  std::uint32_t FrameToEntry(std::uint32_t frame) const {
    return presentationOrder.empty() ? frame : presentationOrder[frame];
  }
  const VideoIndexEntry& FrameEntry(std::uint32_t frame) const { return videoIndex[FrameToEntry(frame)]; }
  // Forgets the video index and everything decoded from it.
  void ClearVideoIndex();
  // The audio stage's fill routine: decodes the audio tags, in file order, into `raw`. A tag of
  // another sound format, or one that fails to decode, gives silence of its length.
  int DecodeAudio(std::uint32_t capacityFrames, float* raw, std::uint32_t* framesProduced);
  // The audio stage's seek routine: restarts decoding at a tag far enough before `position` for the
  // decoder's state to settle, so that the samples from `position` on equal those of decoding from the
  // start; *startsAt is where the next fill's samples lie.
  int SeekAudio(std::int64_t position, std::int64_t* startsAt);
  // The audio stage's skip routine: jumps over the silence still to deliver (a gap before the next tag,
  // or the end of the stream) up to `upTo`; answers where the next fill starts.
  std::int64_t SkipAudioSilence(std::int64_t upTo);
  // The timeline position of audio tag `index` from its timestamp (sample frames since audioTimeBaseMs).
  std::int64_t AudioTagPosition(std::uint32_t index) const;
  // How far (sample frames) the samples may run from their tags' timestamps before silence or a trim
  // puts them back.
  std::int64_t AudioTolerance() const;

 private:
  host::HostResult ScanFailed();
  // After a walk that ended normally: the MP3 probe when the first audio was indexed by it. Answers 0.
  host::HostResult FinishWalk(size_t audioCountBefore);
  // The offset of the next tag header at or after `from` that is followed, behind its data, by a back
  // pointer that fits it; none when the file holds no such tag. *failed is set on a failed read.
  std::optional<std::uint64_t> FindNextTag(std::uint64_t from, std::uint64_t fileSize, bool* failed);
  // Settles the video codec at the first tag marked as a key frame (`data`, the whole tag data): creates
  // the decoder (none, and the state unsupported, for a codec without one) and probes the picture size.
  void SettleVideoCodec(const std::vector<std::uint8_t>& data);
  // Probes the coded picture size (and the decoder's reordering and pixel aspect) from a key frame's whole
  // tag data; false (nothing settled) when the probe rejects it or gives no size, and when the decoder
  // finds the stream unsupported (the decoder is then gone, the state unsupported).
  bool ProbePictureSize(const std::vector<std::uint8_t>& data);
  // Reads the whole data of the entry at `offset` into tagBuffer. False on a failed or short read.
  bool ReadTagData(std::uint64_t offset, std::uint32_t size);
  // One video tag through the decoder; its picture goes to `output` when that is not null.
  codec::VideoResult DecodeVideoTag(const VideoIndexEntry& entry, const codec::BgraTarget* output);
  // Adds an entry to the index (and to the presentation order of a reordering decoder).
  void AddVideoEntry(const VideoIndexEntry& entry);
  // Delivery for a decoder that reorders: decodes on from the tag last sent, or from the key frame
  // after a flush, until the frame's picture comes out, and writes it to `output`.
  bool DecodeReorderedFrame(std::uint32_t target, const codec::BgraTarget& output);
  // Sends the tag of entry `index` (after the configuration tag it needs, when that changes).
  codec::VideoResult SendEntry(std::uint32_t index);
  // Takes the pictures that came out until the one presented at `presentation`; true when it did.
  bool ReceiveUntil(std::uint32_t presentation, const codec::BgraTarget& output);

  // Rows of a picture in the host's buffer order: row 0 at `first`, `step` bytes apart.
  struct PictureRows {
    std::uint8_t* first = nullptr;
    std::int64_t step = 0;
  };
  // Frames in the key-frame group of `target`, as far as the index reaches.
  std::uint32_t GroupLength(std::uint32_t target) const;
  // Copies the picture kept for `target` into `rows`; false when none is kept.
  bool CopyKeptPicture(std::uint32_t target, const PictureRows& rows);
  // A buffer for one more kept picture of the output size, or null.
  std::shared_ptr<flv::DeliveredPicture> NewKeptPicture();
  // Keeps a copy of the picture just delivered for `frame`.
  void KeepPicture(std::uint32_t frame, const PictureRows& rows);
  // Keeps the decoder's state after decoding `frame`, where the decoder can copy it: when the next
  // frame is in the index and not left out of runs, the lighter snapshot, which waits in
  // unconfirmedCheckpoint for that frame's decode (the next one from this state) to confirm it.
  void TakeCheckpoint(std::uint32_t frame);
  // After the decode that follows the waiting checkpoint: keeps it when that picture came out whole,
  // drops it otherwise.
  void ConfirmCheckpoint();
  // A reading of the cost clock (0 without one), and a cost measured from such a reading on folded
  // into its moving average.
  std::uint64_t CostClockNow() const { return costClock.read != nullptr ? costClock.read() : 0; }
  void AddCost(double& mean, std::uint64_t start) const;
  // Hands the background worker this stream (a copy of the index as it is now) when it does not have it
  // yet, and tells it the frame the host asked for.
  void FollowInBackground(std::uint32_t target);
  // Ends the background work on this stream; returns once the worker touches nothing of it.
  void StopBackground();
  // Decodes up to entry `target` (from the key frame, the frame held or a checkpoint), its picture
  // into `hostRows`; the frames just before it are kept too when the host steps backwards.
  bool DecodeFrame(std::uint32_t target, const PictureRows& hostRows, std::optional<std::uint32_t> previousRequest);

  // Frees the decoders that exist (the video decoder; the audio decoder).
  void DestroyVideoDecoders();
  void DestroyAudioDecoder();
  // Reads the data of the audio entry into audioBytes; 0, or the host's answer to a failure.
  int ReadAudioTag(const AudioIndexEntry& entry, std::uint32_t* got);
  // Sample frames of silence that stand for the audio entry `index` (decoded or not): the time to
  // the next entry, or one codec frame for the last.
  std::uint64_t SilenceFramesFor(std::uint32_t index) const;
  void DestroyFile();
  // Forgets everything learnt from the file (index, codecs, decoders, sizes, metadata values, audio stage
  // and bytes), as for a fresh instance.
  void ForgetFile();
  void FindLastVideoTimestamp();

 public:
  // Forgets every decoded frame: what the decoder holds, the checkpoints and the kept pictures (the
  // file changed, or the indexes go away).
  void ForgetDecodedFrames();

 public:
  // State. The operations above (and the tag walk, the stream information and the delivery
  // built on them) read and write these directly.
  bool closing = false;
  bool openedBefore = false;         // a file was opened before (its time and size are known)
  std::uint64_t fileTime = 0;        // modification time at the last open
  std::uint64_t fileSizeAtOpen = 0;  // size at the last open
  std::unique_ptr<Vex::File> file;
  std::uint32_t pixelAspectNumerator = 1;
  std::uint32_t pixelAspectDenominator = 1;
  std::int64_t frameTicks = 0;
  std::int64_t ticksPerSecond = 0;
  host::HostSuites suites;
  double frameRate = 0;
  double durationSeconds = 0;
  double metadataDurationSeconds = 0;  // the onMetaData duration (0: none); durationSeconds starts from it
  std::uint32_t audioChannels = 0;
  double audioSampleRate = 0;
  bool headerRead = false;
  bool scanComplete = false;
  bool walkReachedFileEnd = false;    // the complete walk ended at the end of the file (not at an error)
  std::uint64_t walkEndFileSize = 0;  // the file's size then: a larger file has grown and is walked on
  std::uint32_t codedWidth = 0;       // from the first key frame whose probe gives a size; 0 before
  std::uint32_t codedHeight = 0;
  std::uint32_t metadataWidth = 0;  // smallest non-zero size of the onMetaData tags
  std::uint32_t metadataHeight = 0;
  std::uint64_t nextTagOffset = 0;  // always the offset of a back pointer
  std::vector<VideoIndexEntry> videoIndex;
  std::uint8_t videoCodecState = kCodecUnknown;
  std::string videoFailure;            // why the video cannot be decoded (the decoder's reason), or empty
  codec::VideoSettings videoSettings;  // what the video decoder is created with
  std::unique_ptr<codec::VideoDecoder> videoDecoder;
  std::uint64_t payloadsDecoded = 0;              // tags handed to the video decoder by this instance
  std::optional<std::uint32_t> lastDecodedIndex;  // the frame whose picture the decoder holds
  std::vector<ConfigurationEntry> configurationIndex;
  std::vector<std::uint32_t> presentationOrder;  // entry indexes by presentation time (reordering decoders)
  bool reordering = false;                       // the decoder reorders pictures
  // The reordering decoder's run: the last entry sent since the flush that started it (none: no run
  // is going on, the next frame starts from its key frame), the configuration sent last, and the
  // presentation time of the last picture that came out.
  std::optional<std::uint32_t> lastSentEntry;
  std::uint32_t lastSentConfiguration = kNoConfiguration;
  std::optional<std::uint32_t> lastOutPresentation;
  // Random access: this instance's entries in the process-wide store, the checkpoint the decoder
  // last started from (kept while it decodes on from it), the entry the last request delivered
  // and the size of the last checkpoint.
  flv::ScrubCache::Owner scrubOwner = flv::ScrubCache::Process().NewOwner();
  std::shared_ptr<const codec::VideoSnapshot> decodingFrom;
  std::optional<std::uint32_t> lastRequested;
  std::size_t checkpointBytes = 0;
  // Checkpoints made ahead by the process's background worker (flv::CheckpointBuilder), from a copy of
  // the index, with the path and access the file was opened with. On unless the environment variable
  // FLVIMPORT_BACKGROUND_CHECKPOINTS is 0; tests that count this instance's decodes turn it off.
  bool backgroundCheckpoints = flv::BackgroundCheckpointsByDefault();
  std::u16string openedPath;
  std::uint32_t openedAccess = 0;
  std::uint32_t openedShare = 0;
  bool handedToBackground = false;  // the worker may have a job of this instance
  // The lighter checkpoint after unconfirmedFrame, until the decode after it (in this run or, in
  // playback, the next request's) shows it exact; it goes when the decoder moves anywhere else first.
  // Like the decoder's own frames it lies outside the store's budget: one snapshot per instance.
  std::unique_ptr<codec::VideoSnapshot> unconfirmedCheckpoint;
  std::uint32_t unconfirmedFrame = 0;
  // The clock this instance times its own work with (none: nothing is measured, and the checkpoint
  // interval follows the picture size or the costs set here), and what it measured.
  codec::DecoderClock costClock;
  DecodeCosts decodeCosts;
  std::uint32_t lastVideoTimestamp = 0;
  bool tailIsTagEnd = true;  // the file's last bytes are the back pointer of a tag (not cut inside one)
  std::vector<AudioIndexEntry> audioIndex;
  std::uint32_t audioCursor = 0;
  AudioByteBlock audioBytes;
  std::uint8_t audioCodecState = kCodecUnknown;
  std::unique_ptr<codec::AudioDecoder> audioDecoder;
  std::uint64_t audioSilenceFrames = 0;  // silence still to deliver before the next tag's samples
  bool audioStreamEnded = false;         // every tag decoded and the decoder empty: silence from here on
  // Audio on its timestamps: sample 0 is at audioTimeBaseMs (the first indexed video tag, else the first
  // audio tag); audioProducedPos is where the next sample the fill routine writes lies; audioTrimFrames
  // are decoded samples still to drop (audio running ahead of its timestamps); audioPositionBefore[i] is
  // audioProducedPos as sequential decoding met tag i (where a jump can start decoding again).
  std::int64_t audioTimeBaseMs = 0;
  std::int64_t audioProducedPos = 0;
  std::uint64_t audioTrimFrames = 0;
  std::vector<std::int64_t> audioPositionBefore;
  std::uint64_t audioDecodeFailures = 0;  // tags delivered as silence: another format, or undecodable
  AudioHandler audioStage;
  std::vector<std::uint8_t> tagBuffer;  // the data of the video tag being decoded
};

}  // namespace FlvClipReader
