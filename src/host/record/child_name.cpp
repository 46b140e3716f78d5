/*
 * Brings a name to the one form that records are kept under, or refuses it with a reason. utf8proc
 * composes the text first; one pass then copies it character by character, folding blanks and
 * stopping at a control character. The tests for empty, reserved and too long come last, because
 * they must judge the name as it would be kept.
 */
#include "host/record/child_name.h"

#include <utf8proc.h>

#include <cstdlib>
#include <memory>

#include "format/utf8.h"
#include "host/record/record_line.h"

namespace heshbon::record {

std::optional<std::string> normal_child_name(std::string_view name, std::string* error) {
  utf8proc_uint8_t* composed = nullptr;
  const utf8proc_ssize_t size =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(name.data()), static_cast<utf8proc_ssize_t>(name.size()),
                   &composed, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  // Owned before the error test, so that each return below frees the buffer, which text only
  // views.
  const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(composed, &std::free);
  if (size < 0) {
    *error = "a child's name must be UTF-8 text";
    return std::nullopt;
  }
  std::string_view text(reinterpret_cast<const char*>(composed), static_cast<std::size_t>(size));
  std::string out;
  bool blank = false;  // a run of blanks seen since the last character kept
  while (!text.empty()) {
    char32_t cp = 0;
    const std::size_t n = format::decode_utf8(text, cp);
    if (n == 0) {  // utf8proc has checked the text; this is only a guard
      *error = "a child's name must be UTF-8 text";
      return std::nullopt;
    }
    // Tested before control characters, so that a tab or a line end counts as a blank and is not
    // refused.
    const bool is_blank = cp == '\t' || cp == '\n' || cp == '\r' || cp == 0x0B || cp == 0x0C || cp == 0x85 ||
                          cp == 0x2028 || cp == 0x2029 ||
                          utf8proc_category(static_cast<utf8proc_int32_t>(cp)) == UTF8PROC_CATEGORY_ZS;
    if (is_blank) {
      blank = true;
    } else if (is_control_character(cp)) {
      *error = "a child's name cannot hold a control character";
      return std::nullopt;
    } else {
      // A blank is written only once another character follows, which drops those at both ends: "
      // Dana  B " becomes "Dana B".
      if (blank && !out.empty()) out += ' ';
      blank = false;
      out += text.substr(0, n);
    }
    text.remove_prefix(n);
  }
  if (out.empty()) {
    *error = "a child needs a name (it cannot be empty or blank)";
    return std::nullopt;
  }
  if (out == kDefaultRecordName) {
    *error = std::string(kDefaultRecordName) + " is the default record's name; choose another";
    return std::nullopt;
  }
  // Bytes, not letters: 128 Hebrew letters of two bytes each just fit.
  if (out.size() > kMaxChildName) {
    *error = "a child's name is too long (" + std::to_string(kMaxChildName) + " bytes at most)";
    return std::nullopt;
  }
  return out;
}

}  // namespace heshbon::record
