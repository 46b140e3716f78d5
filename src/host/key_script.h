// The key scripts of the headless host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace heshbon::host {

struct KeyToken {
  enum Kind { kKey, kWait } kind = kKey;
  std::vector<std::uint8_t> chars;  // the keystroke: one character, or 0 and a scan code
  bool type_ahead = false;          // ~KEY: typed at once, whether or not the program waits
  std::uint64_t wait_ms = 0;        // +MS, at most kMaxMilliseconds
};

// Parses a script; on a bad token (a wait past kMaxMilliseconds among them), no value and
// a message naming it in *error.
std::optional<std::vector<KeyToken>> parse_key_script(std::string_view script, std::string* error);

}  // namespace heshbon::host
