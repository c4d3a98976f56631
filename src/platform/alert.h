#pragma once
// The alert for an exception that reached the plug-in's entry unhandled.
#include <string>

namespace Vex {

// Shows the message. `flag` belongs to the caller (one per kind of exception); the alert may
// set it so that later exceptions of that kind are not reported. Answers whether the caller
// should re-throw the exception.
bool ThrowAfterUnhandledExceptionAlert(const std::string& message, bool& flag);

// The routine behind the alert. The default writes the message to standard error and
// answers false. Tests replace it; the previous routine is answered.
using UnhandledExceptionAlertHandler = bool (*)(const std::string& message, bool& flag);
UnhandledExceptionAlertHandler SetUnhandledExceptionAlertHandler(UnhandledExceptionAlertHandler handler);

}  // namespace Vex
