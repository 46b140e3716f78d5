/*
 * Maps each byte through cp862_char and appends it as UTF-8, Hebrew letters taking two bytes.
 */
#include "format/cp862.h"

#include "format/utf8.h"

namespace heshbon::format {

std::string cp862_to_utf8(std::string_view text) {
  std::string out;
  for (const unsigned char c : text) append_utf8(out, cp862_char(c).value_or(kReplacementCharacter));
  return out;
}

}  // namespace heshbon::format
