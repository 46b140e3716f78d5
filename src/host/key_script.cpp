#include "host/key_script.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "host/options.h"
#include "platform/keyboard.h"

namespace heshbon::host {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// One key: a single character (ASCII or a Hebrew letter) or a <Name>.
std::optional<std::vector<std::uint8_t>> parse_key(std::string_view t) {
  namespace scan = platform::scan;
  if (t.size() == 1 && static_cast<unsigned char>(t[0]) > 32 && static_cast<unsigned char>(t[0]) < 127)
    return std::vector<std::uint8_t>{static_cast<std::uint8_t>(t[0])};
  if (t.size() == 2 && static_cast<unsigned char>(t[0]) == 0xD7) {
    const unsigned cp = ((static_cast<unsigned char>(t[0]) & 0x1Fu) << 6) | (static_cast<unsigned char>(t[1]) & 0x3Fu);
    if (cp >= 0x5D0 && cp <= 0x5EA) return std::vector<std::uint8_t>{static_cast<std::uint8_t>(0x80 + cp - 0x5D0)};
    return std::nullopt;
  }
  if (t.size() < 3 || t.front() != '<' || t.back() != '>') return std::nullopt;
  const std::string name = lower(t.substr(1, t.size() - 2));
  struct Named {
    const char* name;
    std::vector<std::uint8_t> chars;
  };
  static const Named kNamed[] = {
      {"esc", {27}},
      {"enter", {13}},
      {"tab", {9}},
      {"space", {32}},
      {"bs", {8}},
      {"del", {0, scan::kDelete}},
      {"left", {0, scan::kLeft}},
      {"right", {0, scan::kRight}},
      {"up", {0, scan::kUp}},
      {"down", {0, scan::kDown}},
      {"home", {0, scan::kHome}},
      {"end", {0, scan::kEnd}},
  };
  for (const Named& n : kNamed)
    if (name == n.name) return n.chars;
  if (name.size() >= 2 && name[0] == 'f') {
    int n = 0;
    const auto [p, ec] = std::from_chars(name.data() + 1, name.data() + name.size(), n);
    if (ec == std::errc() && p == name.data() + name.size() && n >= 1 && n <= 10)
      return std::vector<std::uint8_t>{0, static_cast<std::uint8_t>(scan::kF1 + n - 1)};
  }
  if (name.size() == 4 && name[0] == '0' && name[1] == 'x') {
    unsigned v = 0;
    const auto [p, ec] = std::from_chars(name.data() + 2, name.data() + 4, v, 16);
    if (ec == std::errc() && p == name.data() + 4) return std::vector<std::uint8_t>{static_cast<std::uint8_t>(v)};
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<KeyToken>> parse_key_script(std::string_view script, std::string* error) {
  std::vector<KeyToken> tokens;
  std::size_t i = 0;
  while (i < script.size()) {
    if (std::isspace(static_cast<unsigned char>(script[i]))) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < script.size() && !std::isspace(static_cast<unsigned char>(script[j]))) ++j;
    const std::string_view t = script.substr(i, j - i);
    i = j;
    KeyToken tok;
    if (t.size() > 1 && t[0] == '+' &&
        std::all_of(t.begin() + 1, t.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
      tok.kind = KeyToken::kWait;
      const auto [p, ec] = std::from_chars(t.data() + 1, t.data() + t.size(), tok.wait_ms);
      if (ec != std::errc() || tok.wait_ms > kMaxMilliseconds) {
        if (error)
          *error =
              "bad wait in the key script: " + std::string(t) + " (at most +" + std::to_string(kMaxMilliseconds) + ")";
        return std::nullopt;
      }
      tokens.push_back(tok);
      continue;
    }
    std::string_view key = t;
    if (t.size() > 1 && t[0] == '~') {
      tok.type_ahead = true;
      key = t.substr(1);
    }
    auto chars = parse_key(key);
    if (!chars) {
      if (error) *error = "bad key in the key script: " + std::string(t);
      return std::nullopt;
    }
    tok.chars = std::move(*chars);
    tokens.push_back(std::move(tok));
  }
  return tokens;
}

}  // namespace heshbon::host
