/*
 * Routes a host request, given as a selector number and two untyped parameters, to the code that
 * answers it. Dispatch notes the instance concerned, runs DispatchSelector inside two exception
 * guards and turns the outcome into the host's integer. DispatchSelector casts the parameters to
 * the records the selector implies and takes the reader from an instance slot or argument. Only
 * OpenFile and GetFileInfo create a reader, when the slot is empty, and DisposeInstance ends its
 * life. The exception flags are shared by all calls.
 */
#include "host/dispatch.h"

#include <cstring>
#include <exception>
#include <ios>
#include <sstream>
#include <string>
#include <typeinfo>

#include "flv/checkpoint_builder.h"
#include "flv/flv_clip_reader.h"
#include "host/describe.h"
#include "host/host_result.h"
#include "host/selectors.h"
#include "host/test_seam.h"
#include "platform/alert.h"
#include "platform/module.h"

namespace host {

namespace {

using Reader = FlvClipReader::FlvClipReader;
using ReaderBase = ZtImportModule<Reader>;

// Tested before a message is built; the alert decides whether they change.
bool g_dispatchExceptionFlag = false;
bool g_unknownExceptionFlag = false;
bool g_creationExceptionFlag = false;

// The instance address an instance slot (or an instance argument) holds.
Reader* AsReader(void* instance) { return static_cast<Reader*>(static_cast<ReaderBase*>(instance)); }

// The first 64-bit word of a record; a missing record reads as 0.
std::uint64_t FirstWord(const void* record) {
  std::uint64_t word = 0;
  if (record != nullptr) std::memcpy(&word, record, sizeof word);
  return word;
}

// A 32-bit integer passed in a pointer argument.
std::int32_t AsIndex(const void* param) {
  // Only the low 32 bits count, read as signed: 0xFFFFFFFF becomes -1, which the index checks
  // refuse like any other nonzero index.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(param)));
}

// A missing record and an empty slot both come back as null, so callers need a single test for the
// two.
template <class Record>
void* SlotOf(const void* record) {
  return record != nullptr ? static_cast<const Record*>(record)->instanceSlot : nullptr;
}

// The instance named in an exception message: only for the selectors that take theirs from
// an argument or a slot without creating one.
void* InstanceForMessage(std::int32_t selector, void* param1, void* param2) {
  switch (static_cast<Selector>(selector)) {
    case Selector::CloseFile:
    case Selector::DisposeInstance: return param2;
    case Selector::ReadAudio: return SlotOf<AudioRequestRecord>(param2);
    case Selector::GetPixelFormat: return SlotOf<PixelFormatRecord>(param2);
    case Selector::GetFrameSize: return SlotOf<FrameSizeRecord>(param1);
    case Selector::ReadVideoFrame: return SlotOf<VideoRequestRecord>(param2);
    default: return nullptr;
  }
}

// Creates an importer instance under the creation guard; null when the guard swallowed a
// standard exception. Other exceptions pass to the dispatcher guard.
Reader* CreateInstance(HostParams* hostParams) {
  Reader* reader = nullptr;
  try {
    seam::Hit(seam::Where::CreateInstance, 0);
    reader = new Reader();
    reader->SetHostRecord(hostParams);
    seam::InstanceCreated(*reader);
  } catch (const std::exception& e) {
    // If the constructor threw, reader is still null and this does nothing; if a later step threw,
    // the finished object is destroyed here, as no slot holds it yet.
    delete reader;
    if (g_creationExceptionFlag) return nullptr;
    std::ostringstream message;
    message << "<plugin.ZtImportModule> An exception occured creating ImportModule "
            << platform::ClassTypeName(typeid(Reader)) << " what() returned " << e.what() << std::endl;
    // When the alert asks for it, the original exception goes on to the guard in Dispatch;
    // otherwise the caller sees a null reader.
    if (Vex::ThrowAfterUnhandledExceptionAlert(message.str(), g_creationExceptionFlag)) throw;
    return nullptr;
  }
  return reader;
}

void DestroyInstance(Reader* reader) { delete static_cast<ReaderBase*>(reader); }

// An instance already in the slot is reused and stays there even if Open fails. A new one is put
// in the slot only after Open succeeds, so a failed first open leaves the slot null.
HostResult OpenFile(HostParams* hostParams, void* fileRef, FileOpenRecord* record) {
  if (record == nullptr) return HostResult::NotHandled;
  if (void* slot = record->instanceSlot) return AsReader(slot)->Open(FileRefPlace(fileRef), record);
  Reader* reader = CreateInstance(hostParams);
  if (reader == nullptr) {
    record->instanceSlot = nullptr;
    return HostResult::InstanceCreationFailed;
  }
  const HostResult result = reader->Open(FileRefPlace(fileRef), record);
  if (result != HostResult::Success) {
    reader->ReturnObtainedSuites();  // nothing closes this instance, so give its suites back here
    DestroyInstance(reader);
    record->instanceSlot = nullptr;
    return result;
  }
  // The slot holds the base-class address, because AsReader casts back through ReaderBase. Storing
  // a Reader pointer directly would break that round trip wherever the two addresses differ.
  record->instanceSlot = static_cast<ReaderBase*>(reader);
  return HostResult::Success;
}

HostResult GetFileInfo(HostParams* hostParams, FileInfoRecord* record) {
  if (record == nullptr) return HostResult::NotHandled;
  if (void* slot = record->instanceSlot) return AsReader(slot)->GetFileInfo(record);
  Reader* reader = CreateInstance(hostParams);
  // Unlike in OpenFile, the new instance stays in the slot whatever GetFileInfo returns. A null
  // reader casts to a null slot.
  record->instanceSlot = static_cast<ReaderBase*>(reader);
  return reader != nullptr ? reader->GetFileInfo(record) : HostResult::InstanceCreationFailed;
}

HostResult DispatchSelector(std::int32_t selector, HostParams* hostParams, void* param1, void* param2) {
  switch (static_cast<Selector>(selector)) {
    case Selector::DescribePlugin: return DescribePlugin(static_cast<PluginCapsRecord*>(param1));
    case Selector::Shutdown: return HostResult::Success;  // the entry releases the module reference afterwards
    case Selector::CloseFile:
      if (param2 == nullptr) return HostResult::NotHandled;
      return AsReader(param2)->Close(FileRefPlace(param1));
    case Selector::DisposeInstance: {
      if (param2 == nullptr) return HostResult::NotHandled;
      Reader* reader = AsReader(param2);
      // Release needs the live object, so it comes before the destruction; the address in param2
      // is dead afterwards.
      reader->Release(FileRefPlace(param1));
      DestroyInstance(reader);
      return HostResult::Success;
    }
    case Selector::DescribeFileType: return DescribeFileType(AsIndex(param1), static_cast<FileTypeRecord*>(param2));
    case Selector::ReadAudio: {
      void* slot = SlotOf<AudioRequestRecord>(param2);
      if (slot == nullptr) return HostResult::NoInstanceOrFrame;
      return AsReader(slot)->ReadAudio(static_cast<AudioRequestRecord*>(param2));
    }
    case Selector::GetPixelFormat: {
      if (SlotOf<PixelFormatRecord>(param2) == nullptr) return HostResult::NoInstanceOrFrame;
      return GetPixelFormat(AsIndex(param1), static_cast<PixelFormatRecord*>(param2));
    }
    case Selector::FixedAnswer28: return HostResult::FixedAnswer28;
    case Selector::FixedAnswer36: return HostResult::FixedAnswer36;
    case Selector::GetFileInfo: return GetFileInfo(hostParams, static_cast<FileInfoRecord*>(param2));
    case Selector::OpenFile: return OpenFile(hostParams, param1, static_cast<FileOpenRecord*>(param2));
    case Selector::GetFrameSize: {
      void* slot = SlotOf<FrameSizeRecord>(param1);
      if (slot == nullptr) return HostResult::NoInstanceOrFrame;
      const Reader* reader = AsReader(slot);
      return host::GetFrameSize(reader->Width(), reader->Height(), static_cast<FrameSizeRecord*>(param1));
    }
    case Selector::ReadVideoFrame: {
      void* slot = SlotOf<VideoRequestRecord>(param2);
      if (slot == nullptr) return HostResult::NoInstanceOrFrame;
      Reader* reader = AsReader(slot);
      // The reader's counter runs on across calls, so the difference is this call's share: 10
      // before and 13 after counts 3.
      const std::uint64_t payloadsBefore = reader->payloadsDecoded;
      const HostResult result = reader->ReadVideoFrame(static_cast<VideoRequestRecord*>(param2));
      seam::CountPayloads(reader->payloadsDecoded - payloadsBefore);
      return result;
    }
    case Selector::BackgroundIdle:
      return flv::CheckpointBuilder::Process().Idle() ? HostResult::Success : HostResult::BackgroundWorking;
    // These requests are declined, but the answer still depends on the record's first word, taken
    // as its instance slot: nonzero gives NotHandled, zero or no record gives NoInstanceOrFrame.
    case Selector::SlotInParam1Request46:
    case Selector::SlotInParam1Request56:
    case Selector::SlotInParam1Request59:
    case Selector::SlotInParam1Request60:
      return FirstWord(param1) != 0 ? HostResult::NotHandled : HostResult::NoInstanceOrFrame;
    case Selector::SlotInParam2Request58:
    case Selector::SlotInParam2Request61:
    case Selector::SlotInParam2Request62:
    case Selector::SlotInParam2Request63:
    case Selector::SlotInParam2Request64:
      return FirstWord(param2) != 0 ? HostResult::NotHandled : HostResult::NoInstanceOrFrame;
    default: return HostResult::NotHandled;
  }
}

// The start of both dispatcher messages: "plugin.ZtImportModule  importmod:0x<address>".
void BeginMessage(std::ostringstream& message, const void* instance) {
  // Just the low half of a 64-bit address is printed. The switch back to std::dec matters, as the
  // callers append the selector to the same stream: 46 would otherwise appear as 2e.
  const auto low32 = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(instance));
  message << "plugin.ZtImportModule "
          << " importmod"
          << ":"
          << "0x" << std::hex << low32 << std::dec;
}

}  // namespace

std::int32_t Dispatch(std::int32_t selector, HostParams* hostParams, void* param1, void* param2) {
  HostResult result = HostResult::NotHandled;
  void* instance = nullptr;
  try {
    // Noted before the work starts, since DisposeInstance destroys the object. The messages print
    // the address and never follow it.
    instance = InstanceForMessage(selector, param1, param2);
    seam::Hit(seam::Where::Dispatch, selector);
    result = DispatchSelector(selector, hostParams, param1, param2);
  } catch (const std::exception& e) {
    // Once the flag is set, further exceptions become NotHandled with no message. While it is
    // clear, the alert's answer decides between that and letting the exception leave Dispatch.
    if (!g_dispatchExceptionFlag) {
      std::ostringstream message;
      BeginMessage(message, instance);
      message << " Threw an EXCEPTION during "
              << " selector"
              << ":" << selector << ". what() returned " << e.what() << std::endl;
      if (Vex::ThrowAfterUnhandledExceptionAlert(message.str(), g_dispatchExceptionFlag)) throw;
    }
    result = HostResult::NotHandled;
  } catch (...) {
    if (!g_unknownExceptionFlag) {
      std::ostringstream message;
      BeginMessage(message, instance);
      message << " Threw an unknown EXCEPTION during "
              << " selector"
              << ":" << selector << std::endl;
      if (Vex::ThrowAfterUnhandledExceptionAlert(message.str(), g_unknownExceptionFlag)) throw;
    }
    result = HostResult::NotHandled;
  }
  return ToHost(result);
}

}  // namespace host
