/*
 * Converts between UTF-16 and UTF-8 one code point at a time. Each direction decodes and checks a
 * character, then hands it to the appender for the other encoding. Malformed input never stops a
 * conversion: U+FFFD is written and decoding resumes at the next unit or byte. The appenders check
 * nothing, so the decoders must pass them only valid code points.
 */
#include "platform/strings.h"

#include <cstdint>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The value's range decides the length: U+20AC takes three bytes, E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void AppendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    // The remaining 20 bits are split into two halves of 10: U+1F600 leaves 0xF600, which gives
    // D83D and DE00.
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
}

}  // namespace

namespace Vex {

std::string MakeStdString(std::u16string_view text) {
  std::string out;
  // This is only a starting size, as one unit can need up to three bytes.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t unit = text[i];
    if (unit >= 0xD800 && unit < 0xDC00) {
      if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
        // The increment consumes the low surrogate too. D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
        // 0x1F600.
        const char32_t low = text[++i];
        AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      } else {
        // Only the high surrogate is consumed; the unit after it is decoded on its own.
        AppendUtf8(out, kReplacement);
      }
    } else if (unit >= 0xDC00 && unit < 0xE000) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

std::string MakeStdString(const char16_t* text) {
  // A view built from a pointer scans for the terminator, so null must be caught first.
  return text == nullptr ? std::string() : MakeStdString(std::u16string_view(text));
}

}  // namespace Vex

namespace platform {

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // Enough for any input, since no sequence yields more UTF-16 units than it has bytes.
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    int extra = 0;
    char32_t c = 0;
    // The smallest code point that needs this sequence length. It rejects overlong forms: C0 80
    // decodes to 0, below 0x80.
    char32_t minimum = 0;
    if (lead < 0x80) {
      c = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1, c = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, c = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, c = lead & 0x07, minimum = 0x10000;
    } else {
      // A stray continuation byte or a lead from F8 up cannot start a sequence.
      AppendUtf16(out, kReplacement);
      ++i;
      continue;
    }
    // The last continuation byte must lie inside the text; otherwise the loop below reads nothing.
    bool valid = i + static_cast<std::size_t>(extra) < text.size();
    for (int k = 1; valid && k <= extra; ++k) {
      const auto next = static_cast<std::uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      c = (c << 6) | (next & 0x3F);
    }
    if (!valid || c < minimum || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
      AppendUtf16(out, kReplacement);
      // Only the lead byte is skipped, so a valid character right after it survives: E2 41 gives
      // U+FFFD and then "A".
      ++i;
      continue;
    }
    AppendUtf16(out, c);
    i += 1 + extra;
  }
  return out;
}

}  // namespace platform
