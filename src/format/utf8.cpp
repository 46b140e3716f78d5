/*
 * Turns UTF-8 into code points and code points into UTF-8, putting U+FFFD wherever no valid
 * character stands.
 */
#include "format/utf8.h"

namespace heshbon::format {

std::u32string utf8_code_points(std::string_view s) {
  std::u32string out;
  // Each character takes at least one byte, so the result never outgrows this.
  out.reserve(s.size());
  while (!s.empty()) {
    char32_t cp = 0;
    const std::size_t n = decode_utf8(s, cp);
    out += n == 0 ? kReplacementCharacter : cp;
    // At a fault n is 0, so one byte is dropped by force; otherwise the loop would never end.
    s.remove_prefix(n == 0 ? 1 : n);
  }
  return out;
}

void append_utf8(std::string& out, char32_t cp) {
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kReplacementCharacter;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // U+05D0 splits into 0x17 and 0x10, giving the bytes D7 90.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace heshbon::format
