// UTF-8 text as code points and back, with one rule for bytes that are not UTF-8: each
// byte at which no character starts (a stray continuation byte, a lead byte not
// followed by its continuation bytes, an overlong form, a surrogate, a value past
// U+10FFFF) is one fault, and reading goes on at the next byte.
//
// Written here rather than taken from utf8proc, which the record's names are normalised
// with: this library is built into the browser page too, where utf8proc is not, and the
// program's code page 862 literals decode their UTF-8 at compile time (constexpr), which
// a library call cannot.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace heshbon::format {

// What a byte that is not UTF-8 reads as where a character must stand in its place.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// One character at the start of s: its length in bytes (1 to 4) with the character in
// cp, or 0 when the bytes there are not UTF-8 (s empty, a stray byte, a sequence cut
// short, an overlong form, a surrogate, a value past U+10FFFF).
constexpr std::size_t decode_utf8(std::string_view s, char32_t& cp) {
  if (s.empty()) return 0;
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  std::size_t n = 0;
  char32_t v = 0;
  if (c < 0x80) {
    cp = c;
    return 1;
  } else if (c >= 0xC2 && c <= 0xDF) {
    n = 2, v = c & 0x1Fu;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, v = c & 0x0Fu;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, v = c & 0x07u;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    v = (v << 6) | (b(i) & 0x3Fu);
  }
  if ((n == 3 && v < 0x800) || (n == 4 && (v < 0x10000 || v > 0x10FFFF)) || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  cp = v;
  return n;
}

// The characters of s, each byte that is not UTF-8 as one U+FFFD.
std::u32string utf8_code_points(std::string_view s);

// Appends cp in UTF-8; a surrogate or a value past U+10FFFF is appended as U+FFFD.
void append_utf8(std::string& out, char32_t cp);

}  // namespace heshbon::format
