// Built only into the test plug-in: a second export, xImportTestSeam, configures faults,
// replaces the unhandled-exception alert, and reports the module reference.
#include "host/test_seam.h"

#include "flv/flv_clip_reader.h"

#include <new>
#include <string>

#include <atomic>
#include "host/export.h"
#include "host/module_reference.h"

#include "platform/alert.h"

namespace host::seam {
namespace {

// The defaults are disarmed: with remaining at 0, Hit returns before it compares anything else.
struct Plan {
  Fault fault = Fault::None;
  Where where = Where::Dispatch;
  std::int32_t selector = -1;  // the selector the fault waits for
  std::int32_t remaining = 0;  // how many more hits throw
};
Plan g_plan;

using AlertCallback = std::int32_t (*)(const char* message, bool* flag, void* context);
AlertCallback g_alert = nullptr;
void* g_alertContext = nullptr;

// -1 leaves the level to the decode timing. Atomic, as is the payload counter, so that separate
// threads can read and write it.
std::atomic<std::int32_t> g_fixedPostProcLevel{-1};
std::atomic<std::uint64_t> g_payloads{0};

// Without a callback it answers false. The flag goes out by address, so the callback can change it
// for the caller.
bool ForwardAlert(const std::string& message, bool& flag) {
  return g_alert != nullptr && g_alert(message.c_str(), &flag, g_alertContext) != 0;
}

}  // namespace

void InstanceCreated(FlvClipReader::FlvClipReader& reader) {
  reader.videoSettings.fixedPostProcLevel = g_fixedPostProcLevel.load();
}

void CountPayloads(std::uint64_t payloads) { g_payloads += payloads; }

void Hit(Where where, std::int32_t selector) {
  if (g_plan.remaining <= 0 || g_plan.where != where || g_plan.selector != selector) return;
  // Counted down before the throw, since nothing after a throw runs. With a count of 2, the first
  // two matching hits throw and the third passes.
  --g_plan.remaining;
  if (g_plan.fault == Fault::BadAlloc) throw std::bad_alloc();
  if (g_plan.fault == Fault::NonStandard) throw 42;
}

}  // namespace host::seam

extern "C" {

FLVIMPORT_EXPORT std::int32_t xImportTestSeam(const host::seam::SeamRequest* request) {
  using namespace host::seam;
  switch (request->command) {
    case 1:
      // Replaces the whole plan, so hits left over from an earlier command are dropped.
      g_plan = {static_cast<Fault>(request->fault), static_cast<Where>(request->where), request->selector,
                request->count};
      return 0;
    case 2:
      g_alert = request->alert;
      g_alertContext = request->alertContext;
      // g_alert and its context are stored first, so the handler finds them in place once it is
      // installed.
      Vex::SetUnhandledExceptionAlertHandler(g_alert != nullptr ? &ForwardAlert : nullptr);
      return 0;
    case 3: return host::ModuleReferenceCount();
    // The mask clears the sign bit and keeps the answer from looking like the -1 of an unknown
    // command.
    case 4: return static_cast<std::int32_t>(g_payloads.load() & 0x7FFFFFFF);
    case 5: {
      // For example, 4 is stored as a fixed level, while 5 or -2 becomes -1. Instances read the
      // value when created, so existing ones keep theirs.
      const bool fixed = request->count >= 0 && request->count <= 4;
      g_fixedPostProcLevel = fixed ? request->count : -1;
      return 0;
    }
    default: return -1;
  }
}

}  // extern "C"
