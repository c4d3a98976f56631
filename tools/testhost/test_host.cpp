/*
 * Plays the host's side of the plug-in interface in memory. A Clip or TestHost method fills a
 * zeroed byte record, passes it through TestHost::Call to the library's entry point, and reads the
 * answers back from fixed offsets. While a call runs, the plug-in can reach the suite functions
 * here by following the pointers in HostParams; they find their host through g_current, which Call
 * sets. Frame buffers made by those functions belong to the host until they are released. The seam
 * functions take a separate path, a request struct handed straight to a second, optional export.
 */
#include "tools/testhost/test_host.h"

#include <algorithm>
#include <cstring>

#include "host/test_seam.h"
#include "os/dynamic_library.h"
#include "platform/strings.h"

namespace testhost {

namespace {

// The suite functions have no context argument, so this pointer is their only way to the host's
// state. The constructor and Call both set it.
TestHost* g_current = nullptr;

// Record sizes: the last field the importer touches, plus a margin that must stay untouched.
constexpr std::size_t kPluginCapsSize = 96;
// The last field read here is the three-byte extension at 300, which ends at 303 and leaves 17
// bytes of margin.
constexpr std::size_t kFileTypeSize = 320;
constexpr std::size_t kPixelFormatSize = 16;
constexpr std::size_t kFrameSizeSize = 40;
constexpr std::size_t kFileOpenSize = 64;
constexpr std::size_t kFileInfoSize = 232;
constexpr std::size_t kVideoRequestSize = 48;
constexpr std::size_t kAudioRequestSize = 32;

// Host record offsets.
constexpr std::size_t kHostParamsSuites = 12;
// Each of these offsets plus an eight-byte pointer must fit the arrays in TestHost: 12 + 8 in 32,
// 28 + 8 in 40, 56 + 8 in 72.
constexpr std::size_t kSuitesUtility = 28;
constexpr std::size_t kUtilityBroker = 56;

// The width bounds the search for the terminator, so a completely filled field gives exactly width
// characters. The caller must ensure that offset + width lies inside the record.
std::string FixedString(const std::vector<std::uint8_t>& record, std::size_t offset, std::size_t width) {
  const auto* begin = reinterpret_cast<const char*>(record.data() + offset);
  return std::string(begin, strnlen(begin, width));
}

}  // namespace

// The host's C functions: suite broker and suites.
struct SuiteCallbacks {
  static std::int32_t ObtainSuite(const char* name, std::int32_t version, const void** suite);
  static std::int32_t ReturnSuite(const char* name, std::int32_t version);
  static void* GetSuiteBroker();
  // Holds a place in the suite tables so that the functions after it keep their entry numbers.
  static void Unused() {}
  static std::int32_t CreateFrameBuffer(void** handlePlace, std::int32_t access, std::uint32_t pixelFormat,
                                        std::int32_t width, std::int32_t height, bool flag, std::int32_t zero,
                                        std::int32_t aspectNumerator, std::int32_t aspectDenominator);
  static std::int32_t GetPixelAddress(void* frame, std::int32_t access, void** pixelAddress);
  static std::int32_t QueryTickRate(std::int64_t* ticksPerSecond);
  static std::int32_t QueryFrameTicks(std::int32_t rateCode, std::int64_t* frameTicks);
};

namespace {

using Fn = void (*)();

// Suite records: arrays of function addresses, entry numbers from 0.
const Fn kZPixCreator2Suite[] = {&SuiteCallbacks::Unused, reinterpret_cast<Fn>(&SuiteCallbacks::CreateFrameBuffer)};
// GetPixelAddress must stay at entry 2, because the tables carry no names and a function is known
// only by its position.
const Fn kZPixSuite[] = {&SuiteCallbacks::Unused, &SuiteCallbacks::Unused,
                         reinterpret_cast<Fn>(&SuiteCallbacks::GetPixelAddress)};
const Fn kZPixCacheSuite[] = {&SuiteCallbacks::Unused};
const Fn kTimeSuite[] = {&SuiteCallbacks::Unused, reinterpret_cast<Fn>(&SuiteCallbacks::QueryTickRate),
                         reinterpret_cast<Fn>(&SuiteCallbacks::QueryFrameTicks)};
const Fn kSuiteBroker[] = {reinterpret_cast<Fn>(&SuiteCallbacks::ObtainSuite),
                           reinterpret_cast<Fn>(&SuiteCallbacks::ReturnSuite)};

// One row of the broker's catalogue; the suite address points to a table with static lifetime, so
// it stays valid after the host is gone.
struct KnownSuite {
  const char* name;
  std::int32_t version;
  const void* suite;
};
const KnownSuite kKnownSuites[] = {
    {"Zantrope ZPix Creator 2 Suite", 3, kZPixCreator2Suite},
    {"Zantrope ZPix Suite", 1, kZPixSuite},
    {"Zantrope ZPix Cache Suite", 6, kZPixCacheSuite},
    {"Zantrope Time Suite", 1, kTimeSuite},
};

}  // namespace

// Name and version must both match: the Time Suite is found at version 1, while version 2 answers
// -1 and leaves *suite as it was.
std::int32_t SuiteCallbacks::ObtainSuite(const char* name, std::int32_t version, const void** suite) {
  TestHost* host = g_current;
  if (host == nullptr || name == nullptr) return -1;
  host->suiteEvents_.push_back({true, name, version});
  for (const KnownSuite& known : kKnownSuites) {
    if (std::strcmp(known.name, name) == 0 && known.version == version) {
      if (suite != nullptr) *suite = known.suite;
      return 0;
    }
  }
  return -1;
}

// Accepts any name and version without comparing them with what was obtained; OutstandingSuites
// draws the balance from the recorded events.
std::int32_t SuiteCallbacks::ReturnSuite(const char* name, std::int32_t version) {
  TestHost* host = g_current;
  if (host == nullptr || name == nullptr) return -1;
  host->suiteEvents_.push_back({false, name, version});
  return 0;
}

// Answers null after SetBrokerAvailable(false), which lets a test play a host without a suite
// broker.
void* SuiteCallbacks::GetSuiteBroker() {
  TestHost* host = g_current;
  if (host == nullptr || !host->brokerAvailable_) return nullptr;
  return const_cast<Fn*>(kSuiteBroker);
}

// The handle given out is the FrameBuffer's own address. It is set to null before the size check,
// so a refused size leaves no stale handle behind.
std::int32_t SuiteCallbacks::CreateFrameBuffer(void** handlePlace, std::int32_t /*access*/, std::uint32_t pixelFormat,
                                               std::int32_t width, std::int32_t height, bool /*flag*/,
                                               std::int32_t /*zero*/, std::int32_t aspectNumerator,
                                               std::int32_t aspectDenominator) {
  TestHost* host = g_current;
  if (host == nullptr || handlePlace == nullptr) return -1;
  *handlePlace = nullptr;
  // The upper limit also bounds the allocation: 16384 x 16384 pixels at 4 bytes are 1 GiB.
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return -1;
  auto buffer = std::make_unique<FrameBuffer>();
  buffer->width = width;
  buffer->height = height;
  buffer->pixelFormat = pixelFormat;
  buffer->aspectNumerator = aspectNumerator;
  buffer->aspectDenominator = aspectDenominator;
  // Rounds the width up to a multiple of 16 before taking 4 bytes per pixel: width 100 becomes
  // 112, so a row has 448 bytes; width 96 stays 96, so it has 384.
  buffer->rowBytes = 4 * ((static_cast<std::size_t>(width) + 15) & ~std::size_t{15});
  buffer->pixels.assign(buffer->rowBytes * static_cast<std::size_t>(height), 0);
  *handlePlace = buffer.get();
  // The vector holds pointers, so neither this move nor later growth changes the address already
  // given out as the handle.
  host->frameBuffers_.push_back(std::move(buffer));
  return 0;
}

// Looks the handle up before using it, so a released or foreign one answers -1.
// SetPixelAddressFails forces the same answer for a valid handle.
std::int32_t SuiteCallbacks::GetPixelAddress(void* frame, std::int32_t /*access*/, void** pixelAddress) {
  TestHost* host = g_current;
  if (host == nullptr || pixelAddress == nullptr || host->pixelAddressFails_) return -1;
  const FrameBuffer* buffer = host->FindFrameBuffer(frame);
  if (buffer == nullptr) return -1;
  *pixelAddress = const_cast<std::uint8_t*>(buffer->pixels.data());
  return 0;
}

std::int32_t SuiteCallbacks::QueryTickRate(std::int64_t* ticksPerSecond) {
  TestHost* host = g_current;
  if (host == nullptr || ticksPerSecond == nullptr) return -1;
  *ticksPerSecond = host->tickRate_;
  return 0;
}

// FrameTicks gives 0 for a rate code outside 1..8; that 0 is still stored, and the result is -1.
std::int32_t SuiteCallbacks::QueryFrameTicks(std::int32_t rateCode, std::int64_t* frameTicks) {
  TestHost* host = g_current;
  if (host == nullptr || frameTicks == nullptr) return -1;
  *frameTicks = host->FrameTicks(rateCode);
  return *frameTicks != 0 ? 0 : -1;
}

// Defined here so that the header needs no dynamic-library include. The constructor and destructor
// of TestHost must therefore stay in this file, where the type is complete.
struct TestHost::Library {
  toolos::DynamicLibrary library;
};

TestHost::TestHost() : library_(std::make_unique<Library>()) {
  g_current = this;
  // HostParams -> suites record -> utility record -> broker function.
  const void* suites = suitesRecord_.data();
  // The records hold the addresses of this object's own arrays, so a TestHost must stay where it
  // was built. memcpy is used because offsets such as 12 and 28 are not aligned for an eight-byte
  // pointer.
  std::memcpy(hostParams_.data() + kHostParamsSuites, &suites, sizeof suites);
  const void* utility = utilityRecord_.data();
  std::memcpy(suitesRecord_.data() + kSuitesUtility, &utility, sizeof utility);
  void* (*broker)() = &SuiteCallbacks::GetSuiteBroker;
  std::memcpy(utilityRecord_.data() + kUtilityBroker, &broker, sizeof broker);
}

TestHost::~TestHost() {
  Unload();
  // Leaves the pointer alone when another host has become current in the meantime.
  if (g_current == this) g_current = nullptr;
}

TestHost* TestHost::Current() { return g_current; }

// Drops the previous library first, so after a failed load IsLoaded is false even if a plug-in was
// loaded before.
bool TestHost::Load(const std::string& pluginPath) {
  Unload();
  if (!library_->library.Load(pluginPath)) {
    loadError_ = library_->library.Error();
    return false;
  }
  entry_ = reinterpret_cast<Entry>(library_->library.FindSymbol("xImportEntry"));
  // This export is optional; without it the seam functions do nothing or answer -2 or false.
  seam_ = library_->library.FindSymbol("xImportTestSeam");
  if (entry_ == nullptr) {
    loadError_ = "the library has no xImportEntry: " + pluginPath;
    library_->library.Unload();
    return false;
  }
  loadError_.clear();
  return true;
}

void TestHost::Unload() {
  // The alert route goes back to the default while the library is still mapped; after the unload
  // the seam could no longer be called.
  if (seam_ != nullptr) RouteAlerts(nullptr);
  entry_ = nullptr;
  seam_ = nullptr;
  library_->library.Unload();
}

std::int32_t TestHost::Call(std::int32_t selector, void* param1, void* param2) {
  // Set again for each call, so with two hosts alive the callbacks reach the one that is calling.
  g_current = this;
  return entry_ != nullptr ? entry_(selector, hostParams_.data(), param1, param2) : -1;
}

// The fields are copied out whatever the result is; since the record starts zeroed, anything the
// plug-in did not write reads as 0.
std::int32_t TestHost::DescribePlugin(PluginCaps* caps) {
  std::vector<std::uint8_t> record(kPluginCapsSize, 0);
  const std::int32_t result = Call(kDescribePlugin, record.data(), nullptr);
  if (caps != nullptr) {
    caps->at16 = Field<std::uint64_t>(record, 16);
    caps->at48 = Field<std::uint32_t>(record, 48);
    caps->at52 = Field<std::uint64_t>(record, 52);
    caps->at68 = Field<std::uint32_t>(record, 68);
    caps->raw = record;
  }
  return result;
}

std::int32_t TestHost::DescribeFileType(std::int32_t index, FileType* type, std::vector<std::uint8_t>* record) {
  std::vector<std::uint8_t> local(kFileTypeSize, 0);
  std::vector<std::uint8_t>& bytes = record != nullptr ? *record : local;
  // A caller's record only grows and keeps its bytes, so a pre-filled pattern shows which bytes
  // the plug-in wrote.
  if (bytes.size() < kFileTypeSize) bytes.resize(kFileTypeSize, 0);
  // The index itself travels in the pointer argument. Going through 32 unsigned bits prevents sign
  // extension: -1 arrives as 0xFFFFFFFF, not as a pointer with all 64 bits set.
  void* indexArgument = reinterpret_cast<void*>(static_cast<std::uintptr_t>(static_cast<std::uint32_t>(index)));
  const std::int32_t result = Call(kDescribeFileType, indexArgument, bytes.data());
  if (type != nullptr) {
    type->fileType = Field<std::uint32_t>(bytes, 0);
    type->flags = Field<std::uint32_t>(bytes, 4);
    type->name = FixedString(bytes, 12, 256);
    type->shortName = FixedString(bytes, 268, 32);
    type->extension.assign(reinterpret_cast<const char*>(bytes.data() + 300), 3);
    type->raw = bytes;
  }
  return result;
}

std::int64_t TestHost::FrameTicks(std::int32_t rateCode) const {
  // Frames per second as num / den for the rate codes 1..8.
  static constexpr std::int64_t kRates[8][2] = {{24000, 1001}, {24, 1}, {25, 1},       {30000, 1001},
                                                {30, 1},       {50, 1}, {60000, 1001}, {60, 1}};
  if (rateCode < 1 || rateCode > 8) return 0;
  // A frame lasts den / num seconds. Multiplying first loses nothing before the one truncating
  // division: at the default rate, code 4 gives 254016000000 * 1001 / 30000 = 8475667200 ticks.
  return tickRate_ * kRates[rateCode - 1][1] / kRates[rateCode - 1][0];
}

int TestHost::OutstandingSuites() const {
  int outstanding = 0;
  for (const SuiteEvent& event : suiteEvents_) outstanding += event.obtained ? 1 : -1;
  return outstanding;
}

// Compares addresses only and does not dereference the handle, so null, stale or foreign values
// simply give null.
const FrameBuffer* TestHost::FindFrameBuffer(const void* handle) const {
  for (const auto& buffer : frameBuffers_) {
    if (buffer.get() == handle) return buffer.get();
  }
  return nullptr;
}

// Frees the pixels too, so pointers from FindFrameBuffer or GetPixelAddress end here. An unknown
// handle removes nothing.
void TestHost::ReleaseFrameBuffer(const void* handle) {
  std::erase_if(frameBuffers_, [handle](const auto& buffer) { return buffer.get() == handle; });
}

namespace {

// The context is the recorder given to RouteAlerts, which must outlive the routing. The flag is
// only ever raised, not cleared, and a result of 1 asks for the re-throw.
std::int32_t AlertThroughRecorder(const char* message, bool* flag, void* context) {
  auto* recorder = static_cast<AlertRecorder*>(context);
  recorder->messages.emplace_back(message != nullptr ? message : "");
  if (recorder->setFlag && flag != nullptr) *flag = true;
  return recorder->rethrow ? 1 : 0;
}

}  // namespace

void TestHost::InjectFault(Fault fault, FaultPoint where, std::int32_t selector, std::int32_t count) {
  if (seam_ == nullptr) return;
  // Value-initialisation zeroes the fields that a command does not use; the command number selects
  // the seam's action.
  host::seam::SeamRequest request{};
  request.command = 1;
  request.fault = static_cast<std::int32_t>(fault);
  request.where = static_cast<std::int32_t>(where);
  request.selector = selector;
  request.count = count;
  reinterpret_cast<host::seam::SeamEntry>(seam_)(&request);
}

void TestHost::RouteAlerts(AlertRecorder* recorder) {
  if (seam_ == nullptr) return;
  host::seam::SeamRequest request{};
  request.command = 2;
  // A null function pointer, not a null context, is what asks for the default alert.
  request.alert = recorder != nullptr ? &AlertThroughRecorder : nullptr;
  request.alertContext = recorder;
  reinterpret_cast<host::seam::SeamEntry>(seam_)(&request);
}

std::int32_t TestHost::ModuleReferenceCount() {
  // -2 marks the missing seam; otherwise the seam's own answer is passed on.
  if (seam_ == nullptr) return -2;
  host::seam::SeamRequest request{};
  request.command = 3;
  return reinterpret_cast<host::seam::SeamEntry>(seam_)(&request);
}

std::int32_t TestHost::PayloadDecodeCount() {
  if (seam_ == nullptr) return -2;
  host::seam::SeamRequest request{};
  request.command = 4;
  return reinterpret_cast<host::seam::SeamEntry>(seam_)(&request);
}

bool TestHost::FixPostProcLevel(std::int32_t level) {
  if (seam_ == nullptr) return false;
  host::seam::SeamRequest request{};
  request.command = 5;
  // The level travels in the request's count field and is not range-checked here.
  request.count = level;
  return reinterpret_cast<host::seam::SeamEntry>(seam_)(&request) == 0;
}

// ---- Clip ----

Clip::~Clip() {
  // Clip holds only a reference, so the host must outlive it. Once the library is unloaded there
  // is no entry point left to take the dispose request.
  if (instance_ != nullptr && host_.IsLoaded()) Dispose();
}

std::int32_t Clip::Open(const std::string& utf8Path, std::int32_t accessRequest) {
  return Open(platform::Utf8ToUtf16(utf8Path), accessRequest);
}

std::int32_t Clip::Open(const std::u16string& path, std::int32_t accessRequest) {
  std::vector<std::uint8_t> record(kFileOpenSize, 0);
  const char16_t* text = path.c_str();
  SetField(record, 12, text);
  SetField(record, 36, instance_);
  SetField(record, 48, accessRequest);
  const std::int32_t result = host_.Call(kOpenFile, &fileRef_, record.data());
  // Read back even after a failure, so an instance that the plug-in created before failing can
  // still be disposed. The path pointer in the record is valid only during the call.
  instance_ = Field<void*>(record, 36);
  return result;
}

std::int32_t Clip::GetFileInfo(FileInfo* info) {
  std::vector<std::uint8_t> record(kFileInfoSize, 0);
  SetField(record, 198, instance_);
  const std::int32_t result = host_.Call(kGetFileInfo, nullptr, record.data());
  // The instance slot is both input and output, so later requests use whatever the plug-in left in
  // it.
  instance_ = Field<void*>(record, 198);
  if (info != nullptr) {
    info->hasVideo = Field<std::uint8_t>(record, 0) != 0;
    info->hasAudio = Field<std::uint8_t>(record, 1) != 0;
    info->width = Field<std::uint32_t>(record, 2);
    info->height = Field<std::uint32_t>(record, 6);
    info->pixelDepth = Field<std::uint16_t>(record, 12);
    info->fileType = Field<std::uint32_t>(record, 14);
    info->at18 = Field<std::uint8_t>(record, 18);
    info->alphaKind = Field<std::uint8_t>(record, 22);
    info->at31 = Field<std::uint16_t>(record, 31);
    info->aspectNumerator = Field<std::uint32_t>(record, 34);
    info->aspectDenominator = Field<std::uint32_t>(record, 38);
    info->at54 = Field<std::uint32_t>(record, 54);
    info->at70 = Field<std::uint32_t>(record, 70);
    info->rateScale = Field<std::uint32_t>(record, 162);
    info->rateSampleSize = Field<std::uint32_t>(record, 166);
    info->videoDuration = Field<std::uint32_t>(record, 170);
    info->audioChannels = Field<std::uint32_t>(record, 174);
    info->audioSampleRate = Field<float>(record, 178);
    info->audioSampleType = Field<std::uint32_t>(record, 182);
    info->audioDuration = Field<std::uint64_t>(record, 186);
    info->at194 = Field<std::uint32_t>(record, 194);
    info->at214 = Field<std::uint8_t>(record, 214);
    info->raw = record;
  }
  return result;
}

std::int32_t Clip::GetFrameSize(std::uint32_t* width, std::uint32_t* height) {
  std::vector<std::uint8_t> record(kFrameSizeSize, 0);
  SetField(record, 0, instance_);
  // This request takes its record as the first parameter, while the other Clip requests with a
  // record pass it second.
  const std::int32_t result = host_.Call(kGetFrameSize, record.data(), nullptr);
  if (width != nullptr) *width = Field<std::uint32_t>(record, 24);
  if (height != nullptr) *height = Field<std::uint32_t>(record, 28);
  return result;
}

std::int32_t Clip::GetPixelFormat(std::int32_t index, std::uint32_t* format) {
  std::vector<std::uint8_t> record(kPixelFormatSize, 0);
  SetField(record, 0, instance_);
  void* indexArgument = reinterpret_cast<void*>(static_cast<std::uintptr_t>(static_cast<std::uint32_t>(index)));
  const std::int32_t result = host_.Call(kGetPixelFormat, indexArgument, record.data());
  if (format != nullptr) *format = Field<std::uint32_t>(record, 8);
  return result;
}

// The record carries the address of a local handle slot. Only a handle made by CreateFrameBuffer
// is found afterwards; otherwise the picture stays untouched and only the result tells what
// happened.
std::int32_t Clip::ReadVideoFrame(std::int64_t ticks, Picture* picture, std::int32_t count) {
  std::vector<std::uint8_t> record(kVideoRequestSize, 0);
  void* handle = nullptr;
  void** handlePlace = &handle;
  SetField(record, 0, instance_);
  SetField(record, 12, ticks);
  SetField(record, 28, count);
  SetField(record, 36, handlePlace);
  const std::int32_t result = host_.Call(kReadVideoFrame, nullptr, record.data());
  if (const FrameBuffer* buffer = host_.FindFrameBuffer(handle)) {
    if (picture != nullptr) {
      picture->width = buffer->width;
      picture->height = buffer->height;
      const std::size_t rowBytes = 4 * static_cast<std::size_t>(buffer->width);
      picture->bgra.resize(rowBytes * static_cast<std::size_t>(buffer->height));
      for (std::int32_t y = 0; y < buffer->height; ++y) {
        // Turns the bottom-up buffer over and drops the row padding. With height 3, output row 0
        // comes from buffer row 2; with width 100, 400 of the 448 bytes in a row are copied.
        const std::uint8_t* source =
            buffer->pixels.data() + static_cast<std::size_t>(buffer->height - 1 - y) * buffer->rowBytes;
        std::memcpy(picture->bgra.data() + static_cast<std::size_t>(y) * rowBytes, source, rowBytes);
      }
    }
    // Released whatever the result is and even without a picture to fill, so repeated reads do not
    // pile up buffers.
    host_.ReleaseFrameBuffer(handle);
  }
  return result;
}

std::int32_t Clip::ReadAudio(std::int64_t position, std::uint32_t frames, std::uint32_t channels,
                             std::vector<std::vector<float>>* samples) {
  std::vector<std::vector<float>> local;
  std::vector<std::vector<float>>& buffers = samples != nullptr ? *samples : local;
  // Samples that the plug-in does not write stay silent. The pointers are collected after this
  // sizing, because resizing a buffer later could move its data.
  buffers.assign(channels, std::vector<float>(frames, 0.0f));
  std::vector<float*> pointers;
  for (auto& buffer : buffers) pointers.push_back(buffer.data());
  float** array = pointers.data();
  std::vector<std::uint8_t> record(kAudioRequestSize, 0);
  SetField(record, 0, position);
  SetField(record, 8, frames);
  // The record has no field for the channel count, so the caller must ask for as many channels as
  // the plug-in will write.
  SetField(record, 12, array);
  SetField(record, 20, instance_);
  return host_.Call(kReadAudio, nullptr, record.data());
}

// Keeps the instance, because Dispose still needs it after the file is closed.
std::int32_t Clip::Close() {
  const std::int32_t result = host_.Call(kCloseFile, &fileRef_, instance_);
  return result;
}

std::int32_t Clip::Dispose() {
  const std::int32_t result = host_.Call(kDisposeInstance, &fileRef_, instance_);
  // Cleared whatever the result is, so the destructor does not dispose the same instance again.
  instance_ = nullptr;
  return result;
}

// Both paths are macros that the build must define as string literals.
std::string BuiltPluginPath() { return FLVIMPORT_PLUGIN_PATH; }
std::string BuiltSeamPluginPath() { return FLVIMPORT_SEAM_PLUGIN_PATH; }

}  // namespace testhost
