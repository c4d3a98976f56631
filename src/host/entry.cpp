// The plug-in's only export.
#include <cstdint>

#include "host/dispatch.h"
#include "host/export.h"
#include "host/module_reference.h"
#include "host/selectors.h"

extern "C" FLVIMPORT_EXPORT std::int32_t xImportEntry(std::int32_t selector, host::HostParams* hostParams, void* param1,
                                                      void* param2) {
  const std::int32_t result = host::Dispatch(selector, hostParams, param1, param2);
  // Given up only after Dispatch has returned, so the first Shutdown is still handled with the
  // reference held; later ones find the count already taken out.
  if (selector == static_cast<std::int32_t>(host::Selector::Shutdown)) host::ReleaseModuleReference();
  return result;
}
