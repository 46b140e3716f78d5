// The key scripts of the headless host: read token by token as the run uses them, from
// the command line's text or from a file, so that a long script costs no more memory than
// its longest token.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/input_file.h"

namespace heshbon::host {

struct KeyToken {
  enum Kind { kKey, kWait } kind = kKey;
  std::vector<std::uint8_t> chars;  // the keystroke: one character, or 0 and a scan code
  bool type_ahead = false;          // ~KEY: typed at once, whether or not the program waits
  std::uint64_t wait_ms = 0;        // +MS, at most kMaxMilliseconds
};

// A key script read a piece at a time. The token at the cursor is peek(); next() moves
// past it. A bad token (a wait past kMaxMilliseconds among them) or a file that cannot be
// read ends the script, and error() then names the fault.
class KeyScript {
 public:
  // The script in text, which must outlive the reader; it is taken in pieces of at most
  // piece_bytes, as a file would be.
  explicit KeyScript(std::string_view text, std::size_t piece_bytes = kPieceBytes);
  KeyScript() : KeyScript(std::string_view{}) {}
  // Reads the script from a file of at most kMaxKeyScriptBytes; false, with the reason,
  // when it cannot be opened.
  bool open_file(const std::filesystem::path& path, std::string& reason);

  // The token at the cursor; null at the end of the script or on a fault.
  const KeyToken* peek();
  void next() { have_ = false; }
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

  // Reads the whole script once without keeping it and goes back to its start: false,
  // with the fault in error(), when a token is bad or the file cannot be read.
  bool check();

  static constexpr std::size_t kPieceBytes = 65536;

 private:
  int get();
  bool refill();
  bool read_token();

  std::string_view text_;
  std::size_t text_at_ = 0;
  InputFile file_;
  std::filesystem::path path_;
  std::size_t piece_bytes_;
  std::string piece_;  // the piece being read, from piece_at_ on
  std::size_t piece_at_ = 0;
  bool ended_ = false;  // the source gave its last byte
  std::string word_;    // the token's text
  KeyToken token_;
  bool have_ = false;
  bool done_ = false;
  std::string error_;
};

// Parses a whole script; on a bad token (a wait past kMaxMilliseconds among them), no
// value and a message naming it in *error.
std::optional<std::vector<KeyToken>> parse_key_script(std::string_view script, std::string* error);

}  // namespace heshbon::host
