// Fuzzes the key-script parser with any text. A refused script names its fault; an
// accepted one, printed back token by token, parses again to the same tokens; read in
// small pieces (as a file is), it gives the same tokens or the same fault.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/key_script.h"

namespace {

using heshbon::host::KeyToken;

bool same(const KeyToken& a, const KeyToken& b) {
  return a.kind == b.kind && a.chars == b.chars && a.type_ahead == b.type_ahead && a.wait_ms == b.wait_ms;
}

// The named key that types chars (an extended key: 0 and a scan code).
std::string named(const std::vector<std::uint8_t>& chars) {
  static const char* const kNames[] = {"<Del>", "<Left>", "<Right>", "<Up>",  "<Down>", "<Home>", "<End>",
                                       "<F1>",  "<F2>",   "<F3>",    "<F4>",  "<F5>",   "<F6>",   "<F7>",
                                       "<F8>",  "<F9>",   "<F10>",   "<Esc>", "<Tab>",  "<Enter>"};
  for (const char* n : kNames) {
    const auto t = heshbon::host::parse_key_script(n, nullptr);
    if (t && t->size() == 1 && (*t)[0].chars == chars) return n;
  }
  std::abort();  // a key no token types
}

std::string print(const KeyToken& t) {
  if (t.kind == KeyToken::kWait) return "+" + std::to_string(t.wait_ms);
  std::string s = t.type_ahead ? "~" : "";
  if (t.chars.size() == 2) return s + named(t.chars);
  if (t.chars.size() != 1) std::abort();
  const std::uint8_t c = t.chars[0];
  if (c > 32 && c < 127) return s + static_cast<char>(c);
  if (c >= 0x80 && c <= 0x9A) {  // a Hebrew letter, alef to tav, in UTF-8
    const unsigned cp = 0x5D0u + (c - 0x80u);
    return s + static_cast<char>(0xC0 | (cp >> 6)) + static_cast<char>(0x80 | (cp & 0x3F));
  }
  char hex[8];
  std::snprintf(hex, sizeof hex, "<0x%02X>", c);
  return s + hex;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view script(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto tokens = heshbon::host::parse_key_script(script, &error);
  heshbon::host::KeyScript pieces(script, size == 0 ? 1 : 1 + data[0] % 13);
  std::size_t n = 0;
  for (const KeyToken* t = pieces.peek(); t != nullptr; t = pieces.peek(), ++n) {
    // Before a fault the tokens up to it are given; the fault is then the same.
    if (tokens && (n >= tokens->size() || !same(*t, (*tokens)[n]))) std::abort();
    pieces.next();
  }
  if (pieces.error() != error || (tokens && n != tokens->size())) std::abort();
  if (!tokens) {
    if (error.empty()) std::abort();
    return 0;
  }
  std::string again;
  for (const KeyToken& t : *tokens) again += print(t) + (t.wait_ms % 2 ? "\n" : " ");
  const auto reparsed = heshbon::host::parse_key_script(again, &error);
  if (!reparsed || reparsed->size() != tokens->size()) std::abort();
  for (std::size_t i = 0; i < tokens->size(); ++i)
    if (!same((*tokens)[i], (*reparsed)[i])) std::abort();
  return 0;
}
