// Texts of the program in code page 862. A literal written "..."_h holds ASCII and
// Hebrew letters (UTF-8 in the source, in stored order: the first letter is drawn
// leftmost); each Hebrew letter becomes its code page 862 byte, alef 0x80 to tav 0x9A.
#pragma once

#include <cstddef>
#include <string_view>

namespace heshbon {

template <std::size_t N>
struct Cp862Literal {
  char bytes[N]{};
  std::size_t size = 0;

  consteval Cp862Literal(const char (&utf8)[N]) {  // NOLINT: implicit by design
    for (std::size_t i = 0; i + 1 < N;) {
      const auto c = static_cast<unsigned char>(utf8[i]);
      if (c < 0x80) {
        bytes[size++] = static_cast<char>(c);
        ++i;
        continue;
      }
      // Two-byte UTF-8 for U+05D0 (alef) to U+05EA (tav); the order of code page 862
      // is the order of the Unicode block, final forms included.
      if (c != 0xD7 || i + 2 >= N) throw "only ASCII and Hebrew letters";
      const unsigned cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
      if (cp < 0x5D0 || cp > 0x5EA) throw "only ASCII and Hebrew letters";
      bytes[size++] = static_cast<char>(0x80 + (cp - 0x5D0));
      i += 2;
    }
  }
};

template <Cp862Literal L>
constexpr std::string_view operator""_h() {
  return {L.bytes, L.size};
}

}  // namespace heshbon
