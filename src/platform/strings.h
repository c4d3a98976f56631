#pragma once
// Host strings are UTF-16; the importer's narrow strings are UTF-8.
#include <string>
#include <string_view>

namespace Vex {

// UTF-16 to UTF-8. An unpaired surrogate becomes U+FFFD.
std::string MakeStdString(std::u16string_view text);
// A zero-terminated UTF-16 string to UTF-8; null gives an empty string.
std::string MakeStdString(const char16_t* text);

}  // namespace Vex

namespace platform {
// UTF-8 to UTF-16 (for hosts and tests that build host paths). Invalid bytes become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
}  // namespace platform
