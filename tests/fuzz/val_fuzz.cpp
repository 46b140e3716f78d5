// Fuzzes Val, the text-to-number conversion, against the rule written out again: blanks,
// a sign, decimal digits or "$" and hexadecimal digits, to the end of the text; a number
// in -32768..32767 (any 16-bit pattern in hexadecimal) gives its value and code 0, and
// anything else 0 and the 1-based position of the fault.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/system.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::int16_t code = -1;
  const std::int16_t value = heshbon::Val(text, code);

  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos) i = text.size();
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  const std::size_t from = i;
  auto digit = [hex](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::size_t end = from;
  while (end < text.size() && digit(text[end]) >= 0) ++end;
  // The number's size, saturated far above anything that fits.
  std::uint64_t magnitude = 0;
  std::size_t over_at = end;  // where the digits first pass 65536
  for (std::size_t k = from; k < end; ++k) {
    magnitude = magnitude * (hex ? 16 : 10) + static_cast<unsigned>(digit(text[k]));
    if (magnitude > 65536) {
      over_at = k;
      break;
    }
  }
  const bool fits = hex ? magnitude <= 0xFFFF : (negative ? magnitude <= 32768 : magnitude <= 32767);

  if (end > from && end == text.size() && over_at == end && fits) {
    const auto expected = static_cast<std::int16_t>(negative ? -static_cast<std::int64_t>(magnitude) : magnitude);
    if (code != 0 || value != expected) std::abort();
    return 0;
  }
  if (value != 0 || code <= 0) std::abort();
  const auto at = static_cast<std::size_t>(code);
  if (end == from && at != from + 1) std::abort();                     // no digits
  if (end > from && over_at < end && at != over_at + 1) std::abort();  // too many digits
  if (end > from && over_at == end && end < text.size() && at != std::min<std::size_t>(end + 1, 32767))
    std::abort();  // something after the digits
  return 0;
}
