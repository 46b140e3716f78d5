// UTF-8 and code page 862 as the hosts, the record and the program's literals read and
// write them: one rule for bytes that are not UTF-8, and the code page's one table.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "format/cp862.h"
#include "format/utf8.h"
#include "platform/cp862.h"

namespace heshbon {
namespace {

TEST(Utf8, DecodesCharactersAndRefusesWhatIsNotUtf8) {
  const struct {
    std::string bytes;
    std::size_t length;
    char32_t cp;
  } cases[] = {
      {"A", 1, U'A'},
      {"\x7F", 1, 0x7F},
      {"\xC2\x80", 2, 0x80},
      {"\u05D0x", 2, 0x05D0},
      {"\xE0\xA0\x80", 3, 0x800},
      {"\xEF\xBF\xBF", 3, 0xFFFF},
      {"\xF0\x90\x80\x80", 4, 0x10000},
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"", 0, 0},
      {"\x80", 0, 0},      // a stray continuation byte
      {"\xC0\x81", 0, 0},  // overlong forms
      {"\xC1\xBF", 0, 0},
      {"\xE0\x9F\xBF", 0, 0},
      {"\xF0\x8F\xBF\xBF", 0, 0},
      {"\xED\xA0\x80", 0, 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0, 0},  // past U+10FFFF
      {"\xF5\x80\x80\x80", 0, 0},
      {"\xE2\x82", 0, 0},  // cut short
      {"\xE2\x82"
       "A",
       0, 0},  // a continuation byte missing
      {"\xFF", 0, 0},
  };
  for (const auto& c : cases) {
    char32_t cp = 0;
    EXPECT_EQ(format::decode_utf8(c.bytes, cp), c.length) << c.bytes;
    if (c.length > 0) {
      EXPECT_EQ(static_cast<std::uint32_t>(cp), static_cast<std::uint32_t>(c.cp)) << c.bytes;
    }
  }
  // Each byte at which no character starts is one U+FFFD, and reading goes on after it.
  EXPECT_TRUE(format::utf8_code_points("a\xE2\x82"
                                       "b\xED\xA0\x80\u05EA") == U"a\uFFFD\uFFFDb\uFFFD\uFFFD\uFFFD\u05EA");
}

TEST(Utf8, WritesEveryCharacterBackAsItReads) {
  for (const char32_t cp : {0x00u, 0x41u, 0x7Fu, 0x80u, 0x5D0u, 0x7FFu, 0x800u, 0xD7FFu, 0xE000u, 0xFFFDu, 0xFFFFu,
                            0x10000u, 0x1F600u, 0x10FFFFu}) {
    std::string text;
    format::append_utf8(text, cp);
    char32_t back = 0;
    EXPECT_EQ(format::decode_utf8(text, back), text.size()) << std::hex << static_cast<std::uint32_t>(cp);
    EXPECT_EQ(static_cast<std::uint32_t>(back), static_cast<std::uint32_t>(cp));
  }
  for (const char32_t bad : {0xD800u, 0xDFFFu, 0x110000u}) {
    std::string text;
    format::append_utf8(text, bad);
    EXPECT_EQ(text, "\uFFFD") << std::hex << static_cast<std::uint32_t>(bad);
  }
}

TEST(Cp862, AsciiAndTheHebrewLettersOneByteEach) {
  for (int b = 0; b < 256; ++b) {
    const auto cp = format::cp862_char(static_cast<unsigned char>(b));
    ASSERT_EQ(cp.has_value(), b <= 0x9A) << b;
    if (!cp) continue;
    EXPECT_EQ(static_cast<int>(*cp), b < 0x80 ? b : 0x05D0 + (b - 0x80)) << b;
    EXPECT_EQ(format::cp862_byte(*cp), b);
  }
  // Hebrew points, the other letters of the block and Latin letters have no byte.
  for (const char32_t cp : {0x05B0u, 0x05CFu, 0x05EBu, 0x05F3u, 0x00E9u, 0xFFFDu}) EXPECT_FALSE(format::cp862_byte(cp));
  EXPECT_EQ(format::cp862_to_utf8("a\x80\x9a\xa0\xff"), "aאת\uFFFD\uFFFD");
  // The program's literals take their bytes from the same table.
  EXPECT_EQ("שלום 5"_h, "\x99\x8C\x85\x8D 5");
}

}  // namespace
}  // namespace heshbon
