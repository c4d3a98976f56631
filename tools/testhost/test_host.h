#pragma once
// A host for the built plug-in, as the host application would be: it loads the library, builds
// HostParams -> suites record -> utility record -> suite broker with the four suites, lays out
// every record at the host's offsets, owns the frame buffers and channel buffers, and calls
// xImportEntry. Results are the plug-in's raw integers.
//
// One TestHost may be active at a time (the suites are plain C functions that find the host
// through a process-wide pointer); calls are not thread-safe.
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace testhost {

// Selector numbers of the requests.
enum Selector : std::int32_t {
  kDescribePlugin = 0,
  kShutdown = 1,
  kCloseFile = 8,
  kDisposeInstance = 9,
  kDescribeFileType = 14,
  kReadAudio = 25,
  kGetPixelFormat = 27,
  kGetFileInfo = 37,
  kOpenFile = 39,
  kGetFrameSize = 45,
  kReadVideoFrame = 47,
};

inline constexpr std::uint32_t kFlvFileType = 0x464C5620;       // "FLV "
inline constexpr std::uint32_t kPixelFormatBgra = 0x61726762;   // bytes b, g, r, a
inline constexpr std::int64_t kDefaultTickRate = 254016000000;  // divisible by every frame rate used

struct PluginCaps {
  std::uint64_t at16 = 0, at52 = 0;
  std::uint32_t at48 = 0, at68 = 0;
  std::vector<std::uint8_t> raw;  // the whole record after the call
};

struct FileType {
  std::uint32_t fileType = 0;
  std::uint32_t flags = 0;
  std::string name;       // zero-terminated field at 12
  std::string shortName;  // zero-terminated field at 268
  std::string extension;  // three bytes at 300
  std::vector<std::uint8_t> raw;
};

// The FileInfoRecord after GetFileInfo, field by field.
struct FileInfo {
  bool hasVideo = false, hasAudio = false;
  std::uint32_t width = 0, height = 0;
  std::uint16_t pixelDepth = 0;
  std::uint32_t fileType = 0;
  std::uint8_t alphaKind = 0;
  std::uint32_t aspectNumerator = 0, aspectDenominator = 0;
  std::uint32_t rateScale = 0, rateSampleSize = 0;  // frames per second = scale / sample size
  std::uint32_t videoDuration = 0;                  // in sample-size units
  std::uint32_t audioChannels = 0;
  float audioSampleRate = 0;
  std::uint32_t audioSampleType = 0;
  std::uint64_t audioDuration = 0;  // sample frames
  // Constant fields: offsets 18, 31 (16 bits), 54, 70, 194, 214.
  std::uint32_t at18 = 0, at31 = 0, at54 = 0, at70 = 0, at194 = 0, at214 = 0;
  std::vector<std::uint8_t> raw;
};

// A host frame buffer: rows of 4 x (width rounded up to 16) bytes, bottom-up as the
// plug-in writes them (the picture's top row is the buffer's last row).
struct FrameBuffer {
  std::int32_t width = 0, height = 0;
  std::uint32_t pixelFormat = 0;
  std::int32_t aspectNumerator = 0, aspectDenominator = 0;
  std::size_t rowBytes = 0;
  std::vector<std::uint8_t> pixels;
};

// A delivered picture, top-down, tightly packed BGRA (4 x width bytes per row).
struct Picture {
  std::int32_t width = 0, height = 0;
  std::vector<std::uint8_t> bgra;
  const std::uint8_t* Pixel(int x, int y) const { return &bgra[(static_cast<std::size_t>(y) * width + x) * 4]; }
};

// What the suite broker has handed out and taken back, in call order.
struct SuiteEvent {
  bool obtained;  // false: given back
  std::string name;
  std::int32_t version;
  bool operator==(const SuiteEvent&) const = default;
};

// Alerts routed through the test plug-in's seam.
struct AlertRecorder {
  std::vector<std::string> messages;
  bool setFlag = false;  // the alert sets the caller's flag
  bool rethrow = false;  // the alert asks for a re-throw
};

// Faults of the test plug-in's seam.
enum class Fault : std::int32_t { None = 0, BadAlloc = 1, NonStandard = 2 };
enum class FaultPoint : std::int32_t { Dispatch = 0, CreateInstance = 1 };

class TestHost {
 public:
  TestHost();
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  // Loads the plug-in (UTF-8 path) and finds xImportEntry.
  bool Load(const std::string& pluginPath);
  const std::string& LoadError() const { return loadError_; }
  void Unload();
  bool IsLoaded() const { return entry_ != nullptr; }

  // The raw call; HostParams is this host's.
  std::int32_t Call(std::int32_t selector, void* param1, void* param2);
  void* HostParams() { return hostParams_.data(); }

  std::int32_t DescribePlugin(PluginCaps* caps);
  // `record` may be given to see what the plug-in left in a pre-filled record.
  std::int32_t DescribeFileType(std::int32_t index, FileType* type, std::vector<std::uint8_t>* record = nullptr);
  std::int32_t Shutdown() { return Call(kShutdown, nullptr, nullptr); }

  // Time suite.
  void SetTickRate(std::int64_t ticksPerSecond) { tickRate_ = ticksPerSecond; }
  std::int64_t TickRate() const { return tickRate_; }
  // Ticks of one frame at rate codes 1..8 (23.976, 24, 25, 29.97, 30, 50, 59.94, 60); 0 otherwise.
  std::int64_t FrameTicks(std::int32_t rateCode) const;

  // Suite broker.
  void SetBrokerAvailable(bool available) { brokerAvailable_ = available; }
  const std::vector<SuiteEvent>& SuiteEvents() const { return suiteEvents_; }
  void ClearSuiteEvents() { suiteEvents_.clear(); }
  // Suites obtained minus suites given back.
  int OutstandingSuites() const;

  // Frame buffers (host-owned).
  void SetPixelAddressFails(bool fails) { pixelAddressFails_ = fails; }
  std::size_t FrameBufferCount() const { return frameBuffers_.size(); }
  const FrameBuffer* FindFrameBuffer(const void* handle) const;
  void ReleaseFrameBuffer(const void* handle);

  // The test plug-in's seam (only when the loaded library has xImportTestSeam).
  bool HasSeam() const { return seam_ != nullptr; }
  void InjectFault(Fault fault, FaultPoint where, std::int32_t selector, std::int32_t count = 1);
  void RouteAlerts(AlertRecorder* recorder);  // null: back to the plug-in's default alert
  std::int32_t ModuleReferenceCount();
  // Payloads handed to picture decoders since the plug-in was loaded (-2 without the seam).
  std::int32_t PayloadDecodeCount();
  // Decoders that importers create from now on post-process at `level` (0..4) instead of the level
  // their decode timing chooses, so that pictures do not depend on how fast this machine is; any
  // other level returns the choice to the timing. False without the seam.
  bool FixPostProcLevel(std::int32_t level);

  // Suite callbacks (plain C functions find the host through this).
  static TestHost* Current();

 private:
  friend struct SuiteCallbacks;
  using Entry = std::int32_t (*)(std::int32_t, void*, void*, void*);

  struct Library;
  std::unique_ptr<Library> library_;
  Entry entry_ = nullptr;
  void* seam_ = nullptr;
  std::string loadError_;

  std::array<std::uint8_t, 32> hostParams_{};
  std::array<std::uint8_t, 40> suitesRecord_{};
  std::array<std::uint8_t, 72> utilityRecord_{};

  std::int64_t tickRate_ = kDefaultTickRate;
  bool brokerAvailable_ = true;
  bool pixelAddressFails_ = false;
  std::vector<SuiteEvent> suiteEvents_;
  std::vector<std::unique_ptr<FrameBuffer>> frameBuffers_;
};

// One file's importer instance, addressed through the host's records: the host keeps the
// instance slot and the fileRef place between calls, as the host application does.
class Clip {
 public:
  explicit Clip(TestHost& host) : host_(host) {}
  ~Clip();  // disposes the instance when one is held
  Clip(const Clip&) = delete;
  Clip& operator=(const Clip&) = delete;

  std::int32_t Open(const std::u16string& path, std::int32_t accessRequest = 0);
  std::int32_t Open(const std::string& utf8Path, std::int32_t accessRequest = 0);
  std::int32_t GetFileInfo(FileInfo* info);
  std::int32_t GetFrameSize(std::uint32_t* width, std::uint32_t* height);
  std::int32_t GetPixelFormat(std::int32_t index, std::uint32_t* format);
  // The picture at `ticks` (host ticks); count is the request's count field.
  std::int32_t ReadVideoFrame(std::int64_t ticks, Picture* picture, std::int32_t count = 1);
  // `frames` sample frames into one buffer per channel (resized to frames).
  std::int32_t ReadAudio(std::int64_t position, std::uint32_t frames, std::uint32_t channels,
                         std::vector<std::vector<float>>* samples);
  std::int32_t Close();
  std::int32_t Dispose();

  void* Instance() const { return instance_; }
  void SetInstance(void* instance) { instance_ = instance; }
  std::int64_t FileRef() const { return fileRef_; }
  void SetFileRef(std::int64_t fileRef) { fileRef_ = fileRef; }

 private:
  TestHost& host_;
  void* instance_ = nullptr;
  std::int64_t fileRef_ = -1;
};

// Reads a little-endian value at a byte offset of a record.
template <class T>
T Field(const std::vector<std::uint8_t>& record, std::size_t offset) {
  T value{};
  if (offset + sizeof(T) <= record.size()) std::memcpy(&value, record.data() + offset, sizeof(T));
  return value;
}

// Writes a little-endian value at a byte offset of a record.
template <class T>
void SetField(std::vector<std::uint8_t>& record, std::size_t offset, T value) {
  if (offset + sizeof(T) <= record.size()) std::memcpy(record.data() + offset, &value, sizeof(T));
}

// The plug-ins built with this tree (also a compile definition of this library's users).
std::string BuiltPluginPath();
std::string BuiltSeamPluginPath();

}  // namespace testhost
