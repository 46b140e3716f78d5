// Code page 862, the Hebrew code page the program's text is in, as far as the program
// uses it: ASCII (0x00 to 0x7F) as itself, and the 27 Hebrew letters alef to tav at 0x80
// to 0x9A, in the order of Unicode's block (U+05D0 to U+05EA, each final form just
// before its letter). The code page's other bytes (signs, box drawing) are never
// written by the program and stand for no character here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace heshbon::format {

inline constexpr unsigned char kCp862Alef = 0x80;
inline constexpr unsigned char kCp862Tav = 0x9A;
inline constexpr char32_t kUnicodeAlef = 0x05D0;

// The character a byte stands for; no value for 0x9B to 0xFF.
constexpr std::optional<char32_t> cp862_char(unsigned char byte) {
  if (byte < 0x80) return byte;
  if (byte <= kCp862Tav) return kUnicodeAlef + (byte - kCp862Alef);
  return std::nullopt;
}

// The byte of a character; no value for one outside ASCII and the Hebrew letters.
constexpr std::optional<unsigned char> cp862_byte(char32_t cp) {
  if (cp < 0x80) return static_cast<unsigned char>(cp);
  if (cp >= kUnicodeAlef && cp <= kUnicodeAlef + (kCp862Tav - kCp862Alef))
    return static_cast<unsigned char>(kCp862Alef + (cp - kUnicodeAlef));
  return std::nullopt;
}

// Text in code page 862 as UTF-8; a byte that stands for no character becomes U+FFFD.
std::string cp862_to_utf8(std::string_view text);

}  // namespace heshbon::format
