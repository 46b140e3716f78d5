/*
 * Turns the text of a key script, held in memory or read from a file, into keystrokes and waits,
 * one token at a time. get() hands out single bytes and refills the buffered piece when it is used
 * up; read_token() gathers them into a word, which parse_token() interprets. peek() keeps the
 * token until next() drops it, and the first fault ends the reading with its message in error_.
 * check() goes through the script and then rewinds, so the same reader can serve the run.
 */
#include "host/key_script.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "format/cp862.h"
#include "format/utf8.h"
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
  // A lone <, + or ~ is a plain key here, as the forms that start with them need more than one
  // character.
  if (t.size() == 1 && static_cast<unsigned char>(t[0]) > 32 && static_cast<unsigned char>(t[0]) < 127)
    return std::vector<std::uint8_t>{static_cast<std::uint8_t>(t[0])};
  // The word is one character only if decoding uses up all its bytes. A character without a CP862
  // byte, or with one below Alef's, is refused.
  if (char32_t cp = 0; t.size() > 1 && format::decode_utf8(t, cp) == t.size()) {
    const auto byte = format::cp862_byte(cp);
    if (byte && *byte >= format::kCp862Alef) return std::vector<std::uint8_t>{*byte};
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
  // <F1> to <F10> follow each other from kF1, so <F10> gives 0 and kF1 + 9.
  if (name.size() >= 2 && name[0] == 'f') {
    int n = 0;
    const auto [p, ec] = std::from_chars(name.data() + 1, name.data() + name.size(), n);
    if (ec == std::errc() && p == name.data() + name.size() && n >= 1 && n <= 10)
      return std::vector<std::uint8_t>{0, static_cast<std::uint8_t>(scan::kF1 + n - 1)};
  }
  // Exactly two hex digits, so <0x1B> gives the single byte 27, the same as <Esc>.
  if (name.size() == 4 && name[0] == '0' && name[1] == 'x') {
    unsigned v = 0;
    const auto [p, ec] = std::from_chars(name.data() + 2, name.data() + 4, v, 16);
    if (ec == std::errc() && p == name.data() + 4) return std::vector<std::uint8_t>{static_cast<std::uint8_t>(v)};
  }
  return std::nullopt;
}

// One token of the script; false, with the message in error, when it is bad.
bool parse_token(std::string_view t, KeyToken& tok, std::string& error) {
  // The caller passes the same token each time, so a ~ or a wait from the one before must be
  // cleared.
  tok = KeyToken{};
  if (t.size() > 1 && t[0] == '+' &&
      std::all_of(t.begin() + 1, t.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    tok.kind = KeyToken::kWait;
    const auto [p, ec] = std::from_chars(t.data() + 1, t.data() + t.size(), tok.wait_ms);
    // A number too large for 64 bits leaves wait_ms unset and shows only in ec, so both tests are
    // needed.
    if (ec != std::errc() || tok.wait_ms > kMaxMilliseconds) {
      error = "bad wait in the key script: " + std::string(t) + " (at most +" + std::to_string(kMaxMilliseconds) + ")";
      return false;
    }
    return true;
  }
  std::string_view key = t;
  // The rest must be a key: ~~ types a tilde at once, but ~+500 is refused, not taken as a wait.
  if (t.size() > 1 && t[0] == '~') {
    tok.type_ahead = true;
    key = t.substr(1);
  }
  auto chars = parse_key(key);
  if (!chars) {
    error = "bad key in the key script: " + std::string(t);
    return false;
  }
  tok.chars = std::move(*chars);
  return true;
}

bool is_blank(int c) { return std::isspace(c) != 0; }

}  // namespace

// A piece of 0 bytes would look like the end of the script, so it becomes 1.
KeyScript::KeyScript(std::string_view text, std::size_t piece_bytes)
    : text_(text), piece_bytes_(piece_bytes == 0 ? 1 : piece_bytes) {}

bool KeyScript::open_file(const std::filesystem::path& path, std::string& reason) {
  text_ = {};
  text_at_ = 0;
  piece_.clear();
  piece_at_ = 0;
  ended_ = have_ = done_ = false;
  error_.clear();
  path_ = path;
  return file_.open(path, kMaxKeyScriptBytes, reason);
}

// Replaces the used-up piece; true only when it holds at least one new byte. Ten bytes of text in
// pieces of 4 come as 4, 4, 2 and then 0, which sets ended_.
bool KeyScript::refill() {
  if (ended_) return false;
  piece_.resize(piece_bytes_);
  std::size_t n = 0;
  if (file_.is_open()) {
    std::string reason;
    const auto got = file_.read(piece_.data(), piece_.size(), reason);
    if (!got) {
      error_ = "cannot read the key script " + path_.string() + ": " + reason;
      ended_ = true;
      piece_.clear();
      return false;
    }
    n = *got;
  } else {
    n = std::min(piece_bytes_, text_.size() - text_at_);
    text_.copy(piece_.data(), n, text_at_);
    text_at_ += n;
  }
  piece_.resize(n);
  piece_at_ = 0;
  if (n == 0) ended_ = true;
  return n > 0;
}

// The next byte of the script, or -1 at its end.
int KeyScript::get() {
  if (piece_at_ == piece_.size() && !refill()) return -1;
  // Without the cast a byte of 0xFF could come out as -1 and pass for the end.
  return static_cast<unsigned char>(piece_[piece_at_++]);
}

// Reads the next blank-separated word and parses it; false at the end or on a fault.
bool KeyScript::read_token() {
  int c = get();
  while (c >= 0 && is_blank(c)) c = get();
  if (c < 0) return false;
  word_.clear();
  while (c >= 0 && !is_blank(c)) {
    word_ += static_cast<char>(c);
    c = get();
  }
  if (!error_.empty()) return false;  // the file failed in the middle of the word
  return parse_token(word_, token_, error_);
}

// Reads only when no token is held, so repeated calls give the same one. The pointer leads to
// token_, which the next token read overwrites.
const KeyToken* KeyScript::peek() {
  if (!have_ && !done_) {
    have_ = read_token();
    // Remembers the end, so that later calls do not read the source again.
    done_ = !have_;
  }
  return have_ ? &token_ : nullptr;
}

bool KeyScript::check() {
  while (peek() != nullptr) next();
  if (failed()) return false;
  // Back to the start for the run.
  if (file_.is_open()) {
    std::string reason;
    if (!file_.rewind(reason)) {
      error_ = "cannot read the key script " + path_.string() + ": " + reason;
      return false;
    }
  }
  text_at_ = 0;
  piece_.clear();
  piece_at_ = 0;
  ended_ = have_ = done_ = false;
  return true;
}

// An empty script gives an empty list, not a failure; error may be null.
std::optional<std::vector<KeyToken>> parse_key_script(std::string_view script, std::string* error) {
  KeyScript reader(script);
  std::vector<KeyToken> tokens;
  for (const KeyToken* t = reader.peek(); t != nullptr; t = reader.peek()) {
    tokens.push_back(*t);
    reader.next();
  }
  if (reader.failed()) {
    if (error) *error = reader.error();
    return std::nullopt;
  }
  return tokens;
}

}  // namespace heshbon::host
