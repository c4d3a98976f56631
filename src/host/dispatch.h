#pragma once
// The dispatcher behind xImportEntry: one selector, run inside the exception guards.
#include <cstdint>

#include "host/records.h"

namespace host {

std::int32_t Dispatch(std::int32_t selector, HostParams* hostParams, void* param1, void* param2);

}  // namespace host
