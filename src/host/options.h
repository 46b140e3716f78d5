// The command line of the heshbon executable: options for the hosts (they start with
// --) and the program's own parameters (everything else, and all after a lone --).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace heshbon::host {

struct Options {
  bool headless = false;
  std::filesystem::path data_dir;  // empty: the default data directory
  std::vector<std::string> params;

  // Window host.
  bool fullscreen = false;

  // Headless host.
  std::string keys;  // the key script
  std::filesystem::path frames_dir;
  std::vector<std::uint64_t> snaps_ms;
  std::filesystem::path events_file;
  std::uint64_t max_seconds = 3600;
};

struct ParseResult {
  std::optional<Options> options;  // no value: exit with exit_code
  int exit_code = 0;
};

// Parses argv. --help and --version print and give exit code 0; a bad option prints one
// line and the usage hint to standard error and gives exit code 2.
ParseResult parse_options(int argc, char** argv);

// The data directory to use: the option, else the installed one, else the source tree's.
std::filesystem::path data_directory(const Options& options);

}  // namespace heshbon::host
