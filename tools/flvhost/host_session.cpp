/*
 * Wraps the test host library so that its types stay out of the header: both classes keep them in
 * a State defined here. PluginHost::Load creates the host, Open makes a ClipSession on it, and the
 * session forwards its requests to a testhost::Clip and copies the records into flvhost's own
 * types. A session refers to the host inside its PluginHost, so it must be destroyed before that
 * PluginHost. Times pass through in host ticks, and the conversions at the end produce them from
 * frame numbers, seconds or milliseconds.
 */
#include "host_session.h"

#include <cmath>

#include "os/executable_path.h"
#include "plugin_location.h"
#include "tools/testhost/test_host.h"

namespace flvhost {

struct PluginHost::State {
  testhost::TestHost host;
};

// Holds the host by reference and does not own it; the tick conversions ask it for the tick rate.
struct ClipSession::State {
  explicit State(testhost::TestHost& h) : host(h), clip(h) {}
  testhost::TestHost& host;
  testhost::Clip clip;
};

PluginHost::PluginHost(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here because destroying the unique_ptr needs the complete State, which the header only
// declares.
PluginHost::~PluginHost() = default;

std::unique_ptr<PluginHost> PluginHost::Load(const std::string& pluginPath, std::string* error) {
  auto state = std::make_unique<State>();
  if (!state->host.Load(pluginPath)) {
    // The reason is copied out before the return destroys the host that supplied it.
    if (error != nullptr) *error = state->host.LoadError();
    return nullptr;
  }
  return std::unique_ptr<PluginHost>(new PluginHost(std::move(state)));
}

PluginDescription PluginHost::Describe() {
  PluginDescription description;
  testhost::PluginCaps caps;
  description.describeResult = state_->host.DescribePlugin(&caps);
  // File types are numbered from 0 until the plug-in answers that there are no more.
  for (std::int32_t index = 0; index < 64; ++index) {
    testhost::FileType type;
    if (state_->host.DescribeFileType(index, &type) != 0) break;
    description.fileTypes.push_back({type.fileType, type.flags, type.name, type.shortName, type.extension});
  }
  return description;
}

int PluginHost::BackgroundIdle() {
  constexpr std::int32_t kBackgroundIdle = 1001;  // the plug-in's diagnostic request
  constexpr std::int32_t kWorking = 401;
  const std::int32_t answer = state_->host.Call(kBackgroundIdle, nullptr, nullptr);
  // The plug-in's 0 means idle and becomes 1, its 401 means working and becomes 0; other answers
  // become -1.
  return answer == 0 ? 1 : answer == kWorking ? 0 : -1;
}

std::unique_ptr<ClipSession> PluginHost::Open(const std::string& path, int* result) {
  auto state = std::make_unique<ClipSession::State>(state_->host);
  *result = state->clip.Open(path);
  if (*result != 0) return nullptr;
  return std::unique_ptr<ClipSession>(new ClipSession(std::move(state)));
}

ClipSession::ClipSession(std::unique_ptr<State> state) : state_(std::move(state)) {}

ClipSession::~ClipSession() {
  // As the host application does: close the file, then dispose of the instance.
  state_->clip.Close();
  state_->clip.Dispose();
}

int ClipSession::GetFileInfo(StreamInfo* info) {
  testhost::FileInfo record;
  const int result = state_->clip.GetFileInfo(&record);
  // On failure the caller's info is left untouched.
  if (result != 0) return result;
  info->hasVideo = record.hasVideo;
  info->hasAudio = record.hasAudio;
  info->alpha = record.hasVideo && record.alphaKind == 2;  // 2: VP6 with alpha, 5: VP6
  info->width = record.width;
  info->height = record.height;
  info->rateScale = record.rateScale;
  info->rateSampleSize = record.rateSampleSize;
  info->videoDuration = record.videoDuration;
  info->channels = record.audioChannels;
  info->sampleRate = record.audioSampleRate;
  info->audioFrames = static_cast<std::int64_t>(record.audioDuration);
  return 0;
}

int ClipSession::ReadVideoFrame(std::int64_t ticks, HostFrame* frame) {
  if (frame == nullptr) return state_->clip.ReadVideoFrame(ticks, nullptr);
  testhost::Picture picture;
  const int result = state_->clip.ReadVideoFrame(ticks, &picture);
  // The fields are filled whatever the result, so callers check the result before they use the
  // picture. The pixel buffer is moved, which avoids copying a whole frame.
  frame->width = picture.width;
  frame->height = picture.height;
  frame->bgra = std::move(picture.bgra);
  return result;
}

int ClipSession::ReadAudio(std::int64_t position, std::uint32_t frames, std::uint32_t channels,
                           std::vector<std::vector<float>>* samples) {
  return state_->clip.ReadAudio(position, frames, channels, samples);
}

std::int64_t ClipSession::TicksPerSecond() const { return state_->host.TickRate(); }

// The split gives the same value as one division of the full product, for indices from 0 up. At
// 1000000 ticks per second, scale 30000 and sample size 1001, frame 2 has 2002 units: 2002 × 33 +
// 2002 × 10000 / 30000 = 66066 + 667 = 66733.
std::int64_t ClipSession::FrameTicks(std::int64_t index, const StreamInfo& info) const {
  // Without a rate there is no frame time to compute, and the divisions below would divide by
  // zero.
  if (info.rateScale == 0) return 0;
  // index × ticksPerSecond × sampleSize / scale, split so that no product overflows.
  const std::int64_t tps = TicksPerSecond();
  const std::int64_t scale = info.rateScale;
  const std::int64_t units = index * static_cast<std::int64_t>(info.rateSampleSize);
  return units * (tps / scale) + units * (tps % scale) / scale;
}

std::int64_t ClipSession::SecondsToTicks(double seconds) const {
  return static_cast<std::int64_t>(std::llround(seconds * static_cast<double>(TicksPerSecond())));
}

std::int64_t ClipSession::MillisecondsToTicks(std::uint32_t ms) const {
  const std::int64_t tps = TicksPerSecond();
  // ms × tps / 1000 rounded up, split so that no product overflows.
  const std::int64_t whole = static_cast<std::int64_t>(ms / 1000) * tps;
  const std::int64_t part = static_cast<std::int64_t>(ms % 1000) * tps;
  return whole + part / 1000 + (part % 1000 != 0 ? 1 : 0);
}

std::string DefaultPluginPath() {
  return ChoosePluginPath(toolos::ExecutablePath(), FLVIMPORT_INSTALLED_PLUGIN_FROM_BIN, testhost::BuiltPluginPath());
}

}  // namespace flvhost
