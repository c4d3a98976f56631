/*
 * Converts between typed times and seconds. ParseTime splits at colons and lets ParseNumber check
 * each field; FormatTime goes the other way through whole milliseconds.
 */
#include "time_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace flvhost {
namespace {

std::optional<double> ParseNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  double value = 0;
  // from_chars ignores the locale and skips no leading blanks; the end check refuses trailing text
  // such as "5x", and isfinite refuses "inf" and "nan", which it would accept.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value < 0) return std::nullopt;
  return value;
}

}  // namespace

std::optional<double> ParseTime(std::string_view text) {
  if (!text.empty() && text.back() == 's') text.remove_suffix(1);
  double total = 0;
  int fields = 0;
  while (true) {
    const std::size_t colon = text.find(':');
    const std::string_view field = text.substr(0, colon);
    const auto value = ParseNumber(field);
    if (!value) return std::nullopt;
    const bool last = colon == std::string_view::npos;
    // Hours and minutes are whole numbers; minutes and seconds after a colon stay below 60.
    if (!last && *value != std::floor(*value)) return std::nullopt;
    // The first field may exceed 59, so "90" and "90:00" are accepted but "1:60" is not.
    if (fields > 0 && *value >= 60) return std::nullopt;
    // Each further field shifts the earlier ones up by 60: "1:02:03.25" goes 1, 62, 3723.25.
    total = total * 60 + *value;
    if (++fields > 3) return std::nullopt;
    if (last) break;
    text.remove_prefix(colon + 1);
  }
  return total;
}

std::string FormatTime(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  // Rounding before splitting lets the carry reach every field: 59.9996 becomes 60000 ms and
  // prints as "1:00.000", not with 60 seconds.
  const auto millis = static_cast<long long>(std::llround(seconds * 1000.0));
  const long long ms = millis % 1000;
  const long long s = millis / 1000 % 60;
  const long long m = millis / 60000 % 60;
  const long long h = millis / 3600000;
  char text[48];
  if (h > 0)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%03lld", h, m, s, ms);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld.%03lld", m, s, ms);
  return text;
}

}  // namespace flvhost
