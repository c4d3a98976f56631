/*
 * Answers display texts without any lookup: the default text carried in the key itself is cut out
 * and converted from UTF-8 to UTF-16.
 */
#include "platform/localizer.h"

#include <string_view>

#include "platform/strings.h"

Localizer& Localizer::Get() {
  static Localizer localizer;
  return localizer;
}

Localizer::~Localizer() = default;

std::u16string Localizer::Localize(const char* key) const {
  if (key == nullptr) return {};
  std::string_view text(key);
  const auto equals = text.find('=');
  // Only the first "=" splits the key, so "$$$/a=b=c" gives "b=c".
  if (equals != std::string_view::npos) text.remove_prefix(equals + 1);
  return platform::Utf8ToUtf16(text);
}
