#pragma once
// Fault injection for the test build of the plug-in (FLVIMPORT_TEST_SEAM): lets host-level
// tests make the entry meet the exceptions its guards are there for. The product build
// compiles the hooks away.
#include <cstdint>

namespace FlvClipReader {
class FlvClipReader;
}

namespace host::seam {

enum class Fault : std::int32_t {
  None = 0,
  BadAlloc = 1,     // std::bad_alloc
  NonStandard = 2,  // an exception not derived from std::exception
};

enum class Where : std::int32_t {
  Dispatch = 0,        // inside the dispatcher guard, once the instance is known
  CreateInstance = 1,  // inside the creation guard
};

// The argument of the test plug-in's second export, xImportTestSeam (C layout).
//   command 1: throw `fault` at `where` when `selector` is dispatched, `count` times;
//   command 2: route the unhandled-exception alert to `alert` (null restores the default);
//   command 3: answer the module reference count (-1 once released);
//   command 4: answer how many payloads the importers have handed to a video decoder (low 31 bits);
//   command 5: the VP6 decoders of every importer instance created from now on post-process at the
//              fixed level `count` (0..4) instead of the level their decode timing would choose; any
//              other value leaves the choice to the timing again.
struct SeamRequest {
  std::int32_t command;
  std::int32_t fault;
  std::int32_t where;
  std::int32_t selector;
  std::int32_t count;
  std::int32_t (*alert)(const char* message, bool* flag, void* context);
  void* alertContext;
};
using SeamEntry = std::int32_t (*)(const SeamRequest* request);

#if defined(FLVIMPORT_TEST_SEAM)
void Hit(Where where, std::int32_t selector);
// A new importer instance: the test plug-in gives it the decoder settings the tests asked for.
void InstanceCreated(FlvClipReader::FlvClipReader& reader);
// A video request handed `payloads` tags to a video decoder.
void CountPayloads(std::uint64_t payloads);
#else
inline void Hit(Where, std::int32_t) {}
inline void InstanceCreated(FlvClipReader::FlvClipReader&) {}
inline void CountPayloads(std::uint64_t) {}
#endif

}  // namespace host::seam
