#pragma once
// The localiser: looks up display texts by key. A key reads "$$$/" path "=" default text.
#include <string>

class Localizer {
 public:
  // The process-wide localiser.
  static Localizer& Get();

  virtual ~Localizer();
  // The localised text for a zero-terminated key, as UTF-16. This localiser knows no
  // translations and answers the default text after the first "=" (the whole key when it
  // has none; empty for null).
  virtual std::u16string Localize(const char* key) const;
};
