/*
 * Checks conversion between UTF-16 and UTF-8 in both directions, for valid text and for malformed
 * input. Malformed input is not reported as an error: U+FFFD takes its place and conversion goes
 * on with what follows.
 */
#include "platform/strings.h"

#include <string>

#include <gtest/gtest.h>

TEST(Utf16ToNarrow, ConvertsEveryEncodedLength) {
  struct Case {
    std::u16string utf16;
    std::string utf8;
  };
  const Case cases[] = {
      {u"", ""},
      {u"clip.flv", "clip.flv"},
      {u"\u00FC", "\xC3\xBC"},                        // two bytes
      {u"\u65E5\u672C", "\xE6\x97\xA5\xE6\x9C\xAC"},  // three bytes
      {u"\U0001F600", "\xF0\x9F\x98\x80"},            // a surrogate pair, four bytes
      {u"/tmp/a\u00E9\U0001F3AC.flv", "/tmp/a\xC3\xA9\xF0\x9F\x8E\xAC.flv"},
  };
  // Each pair must convert exactly both ways: U+1F600 is D83D DE00 in UTF-16, and its four UTF-8
  // bytes must give that pair back.
  for (const Case& c : cases) {
    EXPECT_EQ(Vex::MakeStdString(c.utf16), c.utf8);
    EXPECT_EQ(platform::Utf8ToUtf16(c.utf8), c.utf16);
  }
}

TEST(Utf16ToNarrow, UnpairedSurrogatesBecomeReplacementCharacters) {
  const std::string replacement = "\xEF\xBF\xBD";
  // Built from numbers because a string literal may not name a lone surrogate.
  EXPECT_EQ(Vex::MakeStdString(std::u16string{0xD800}), replacement);
  EXPECT_EQ(Vex::MakeStdString(std::u16string{0xDC00, u'a'}), replacement + "a");
  // A high surrogate followed by an ordinary letter loses only itself; the 'a' is kept.
  EXPECT_EQ(Vex::MakeStdString(std::u16string{0xD83D, u'a'}), replacement + "a");
}

TEST(Utf16ToNarrow, NullAndZeroTerminatedInput) {
  EXPECT_EQ(Vex::MakeStdString(static_cast<const char16_t*>(nullptr)), "");
  EXPECT_EQ(Vex::MakeStdString(u"FLV"), "FLV");
}

TEST(NarrowToUtf16, InvalidBytesBecomeReplacementCharacters) {
  // The literal is split because "\xFFa" would be read as one longer hex escape.
  EXPECT_EQ(platform::Utf8ToUtf16("\xFF"
                                  "a"),
            u"\uFFFD"
            u"a");
  EXPECT_EQ(platform::Utf8ToUtf16("\xC3"), u"\uFFFD");                      // cut short
  // C0 can never start a sequence and 80 cannot stand alone, so each byte gets its own
  // replacement. The three bytes of the next case follow the same count.
  EXPECT_EQ(platform::Utf8ToUtf16("\xC0\x80"), u"\uFFFD\uFFFD");            // over-long
  EXPECT_EQ(platform::Utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // encoded surrogate
}
