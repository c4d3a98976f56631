/*
 * Forwards alerts to a routine held in one process-wide atomic pointer, which is never null, so
 * alerts can call it unchecked.
 */
#include "platform/alert.h"

#include <atomic>
#include <cstdio>

namespace Vex {
namespace {

bool WriteToStandardError(const std::string& message, bool& /*flag*/) {
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fflush(stderr);
  return false;
}

std::atomic<UnhandledExceptionAlertHandler> g_handler{&WriteToStandardError};

}  // namespace

bool ThrowAfterUnhandledExceptionAlert(const std::string& message, bool& flag) {
  return g_handler.load()(message, flag);
}

UnhandledExceptionAlertHandler SetUnhandledExceptionAlertHandler(UnhandledExceptionAlertHandler handler) {
  // Null reinstates the default writer; the single exchange answers exactly the routine it
  // displaced, even with concurrent setters.
  return g_handler.exchange(handler != nullptr ? handler : &WriteToStandardError);
}

}  // namespace Vex
