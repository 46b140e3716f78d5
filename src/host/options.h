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

// The longest time a run may be given, in milliseconds: --max-seconds, a +MS wait of the
// key script and a --snap time (10 days; in samples far inside 64 bits).
inline constexpr std::uint64_t kMaxMilliseconds = 864'000'000;

struct Options {
  bool headless = false;
  std::filesystem::path data_dir;        // --data; empty: the default data directory
  std::filesystem::path found_data_dir;  // without --data: the one find_data_directory found
  bool user_data = false;                // --user-data (see user_data_directories)
  std::vector<std::string> params;
  platform::CardConfig card;  // --card
  int volume = 100;           // --volume, 0 to 100
  bool mute = false;          // --mute

  // Window host.
  bool fullscreen = false;
  bool kiosk = false;  // --kiosk: full screen, started again at its end, no close but a parent's keys
  // The progress record: kept unless --no-record; --record FILE, else the default file.
  bool record = true;
  std::filesystem::path record_file;
  std::optional<std::string> child;  // --child NAME: that child's own record, the name normalised

  // The class commands, each run alone: --children lists the children; --rename-child,
  // --remove-child, --merge-child and --import manage their records (class_args: the
  // names or files given).
  enum class ClassCommand { kNone, kList, kRename, kRemove, kMerge, kImport };
  ClassCommand class_command = ClassCommand::kNone;
  std::vector<std::string> class_args;

  // --report [FILE] prints the report of the record (FILE, else as for --record);
  // --report-html OUT writes its page. Either runs no program.
  bool report = false;
  std::filesystem::path report_file;
  std::filesystem::path report_html;

  // Headless host.
  std::string keys;                 // the key script of --keys
  std::filesystem::path keys_file;  // or of --keys-file, read as the run goes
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

// The exit code when no data folder is found.
inline constexpr int kNoDataExitCode = 5;
// The file whose presence marks a folder as holding the program's data: the first picture.
inline constexpr const char* kDataMarker = "pc1.dat";

struct DataSearch {
  std::optional<std::filesystem::path> dir;  // the first folder that holds the data
  std::vector<std::filesystem::path> tried;  // every candidate, in the order tried
};

// Looks for the data folder: share/heshbon beside the executable's folder (an install
// into any prefix), then heshbon/ in each of $XDG_DATA_DIRS, then, for the executable in
// the build tree only, the source tree's data/.
DataSearch find_data_directory();

// The data directory to use: --data, else found_data_dir, else the one
// find_data_directory finds ("." if none).
std::filesystem::path data_directory(const Options& options);

// Says that --data names no folder, as for a bad option, and gives a bad option's exit
// code. A headless run is refused so while its options are read; the window says so once
// it has examined the folder.
int refuse_data_directory(const std::filesystem::path& dir);

// The user's own data folder, $XDG_DATA_HOME/heshbon (~/.local/share/heshbon when the
// variable is unset or not an absolute path); empty without a home either.
std::filesystem::path user_data_directory();

// The folders the machine looks in, file by file, before the data directory
// (platform::MachineConfig::user_data_dirs): the user's own data folder in the window
// host without --data, in either host with --user-data, else none. So a parent's tov.voc
// or pc7.dat replaces the bundled one, while --data DIR means DIR alone and a headless
// run reads the user's files only when asked.
std::vector<std::filesystem::path> user_data_directories(const Options& options);

}  // namespace heshbon::host
