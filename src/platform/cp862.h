// Texts of the program in code page 862. A literal written "..."_h holds ASCII and
// Hebrew letters (UTF-8 in the source, in stored order: the first letter is drawn
// leftmost); each Hebrew letter becomes its code page 862 byte, alef 0x80 to tav 0x9A,
// by the code page's one table (format/cp862.h).
#pragma once

#include <cstddef>
#include <string_view>

#include "format/cp862.h"
#include "format/utf8.h"

namespace heshbon {

template <std::size_t N>
struct Cp862Literal {
  char bytes[N]{};
  std::size_t size = 0;

  consteval Cp862Literal(const char (&utf8)[N]) {  // NOLINT: implicit by design
    const std::string_view text(utf8, N - 1);
    for (std::size_t i = 0; i < text.size();) {
      char32_t cp = 0;
      const std::size_t n = format::decode_utf8(text.substr(i), cp);
      const auto byte = format::cp862_byte(cp);
      if (n == 0 || !byte) throw "only ASCII and Hebrew letters";
      bytes[size++] = static_cast<char>(*byte);
      i += n;
    }
  }
};

template <Cp862Literal L>
constexpr std::string_view operator""_h() {
  return {L.bytes, L.size};
}

}  // namespace heshbon
