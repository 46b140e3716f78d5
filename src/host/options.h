// The command line of the heshbon executable: options for the hosts (they start with
// --) and the program's own parameters (everything else, and all after a lone --).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/card_config.h"

namespace heshbon::host {

struct Options {
  bool headless = false;
  std::filesystem::path data_dir;  // empty: the default data directory
  std::vector<std::string> params;
  platform::CardConfig card;  // --card
  int volume = 100;           // --volume, 0 to 100
  bool mute = false;          // --mute

  // Window host.
  bool fullscreen = false;

  // Headless host.
  std::string keys;  // the key script
  std::filesystem::path frames_dir;
  std::vector<std::uint64_t> snaps_ms;
  std::filesystem::path events_file;
  std::filesystem::path wav_file;
  std::uint64_t max_seconds = 3600;
};

struct ParseResult {
  std::optional<Options> options;  // no value: exit with exit_code
  int exit_code = 0;
};

// Parses argv. --help and --version print and give exit code 0; a bad option prints one
// line and the usage hint to standard error and gives exit code 2.
ParseResult parse_options(int argc, char** argv);

// The sound card of --card: "none", or PORT[,IRQ][,nofm] with PORT in hex (210 to
// 260 by 10) and IRQ 0 (no line), 2, 3, 5 or 7. No value for anything else.
std::optional<platform::CardConfig> parse_card(std::string_view text);

// The data directory to use: the option, else the installed one, else the source tree's.
std::filesystem::path data_directory(const Options& options);

}  // namespace heshbon::host
