#pragma once
// Times as people type and read them: "12.5", "1:02.5", "1:02:03.25" (seconds, minutes:seconds,
// hours:minutes:seconds), optionally with a trailing "s".
#include <optional>
#include <string>
#include <string_view>

namespace flvhost {

std::optional<double> ParseTime(std::string_view text);

// "M:SS.mmm", or "H:MM:SS.mmm" from one hour on; negative and non-finite values print as "0:00.000".
std::string FormatTime(double seconds);

}  // namespace flvhost
