#include "host/options.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "host/input_file.h"

#ifndef HESHBON_VERSION
#define HESHBON_VERSION "0.0.0"
#endif
#ifndef HESHBON_BUILD_TREE
#define HESHBON_BUILD_TREE ""
#endif
#ifndef HESHBON_SOURCE_DATA_DIR
#define HESHBON_SOURCE_DATA_DIR ""
#endif

namespace heshbon::host {

namespace {

constexpr const char* kUsage =
    "Usage: heshbon [OPTIONS] [--] [PROGRAM PARAMETERS]\n"
    "An arithmetic trainer for children aged 3 to 6, in Hebrew.\n"
    "\n"
    "Options:\n"
    "  --card none|PORT[,IRQ][,nofm]\n"
    "                     the sound card: none, or at the hex port PORT (210 to 260, default\n"
    "                     220) on interrupt line IRQ (2, 3, 5 or 7, default 7; 0 for none);\n"
    "                     nofm leaves out its FM synthesizer\n"
    "  --data DIR         read the pictures, the strip and the voice clips from DIR\n"
    "  --fullscreen       start in full screen (Alt+Enter toggles it)\n"
    "  --headless         run without a window, in virtual time (for tests and automation)\n"
    "  -h, --help         show this help and exit\n"
    "  --record FILE      keep the progress record in FILE (default:\n"
    "                     $XDG_STATE_HOME/heshbon/record.jsonl, ~/.local/state/heshbon/...)\n"
    "  --no-record        keep no progress record\n"
    "  --report [FILE]    print the progress report of the record (or of FILE) and exit\n"
    "  --report-html OUT  write the progress report as a page to OUT and exit\n"
    "  --volume N         the sound's level, 0 to 100 percent (default 100)\n"
    "  --mute             no sound (the same as --volume 0)\n"
    "  -V, --version      show the version and exit\n"
    "\n"
    "Headless options:\n"
    "  --keys 'SCRIPT'    keys to type, separated by blanks: a character, <Esc> <Enter> <Tab>\n"
    "                     <Space> <BS> <Del> <Left> <Right> <Up> <Down> <Home> <End> <F1>..<F10>,\n"
    "                     <0xNN> for a raw byte, +MS to let MS milliseconds pass first, and ~KEY\n"
    "                     to type KEY at once, whether or not the program waits for it\n"
    "  --keys-file FILE   read the key script from FILE (a regular file of at most 16 MiB)\n"
    "  --frames DIR       save DIR/NNNN.png before the N-th key and DIR/final.png at exit\n"
    "  --snap T1,T2,...   also save DIR/tT.png at virtual time T milliseconds\n"
    "  --events FILE      write what happens as JSON lines to FILE\n"
    "  --wav FILE         write the run's sound to FILE (16-bit mono WAV, 48000 Hz)\n"
    "  --max-seconds N    end a run longer than N virtual seconds with exit code 4 (default 3600)\n"
    "\n"
    "Program parameters: /S keeps the title tune on the PC speaker; /B2x0 chooses the\n"
    "sound card's port 2x0h for the tune.\n"
    "\n"
    "Exit codes: 0 normal end; 1 no display (use --headless); 2 bad option; 3 key script\n"
    "used up; 4 --max-seconds passed; 5 no data folder found (use --data DIR); 100 and\n"
    "above: a data file cannot be read.\n";

bool parse_number(std::string_view text, std::uint64_t& out, std::uint64_t max) {
  if (text.empty()) return false;
  const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && p == text.data() + text.size() && out <= max;
}

ParseResult fail(const std::string& message) {
  std::fprintf(stderr, "heshbon: %s (see heshbon --help)\n", message.c_str());
  return {std::nullopt, 2};
}

}  // namespace

std::optional<platform::CardConfig> parse_card(std::string_view text) {
  platform::CardConfig card;
  if (text == "none") {
    card.present = false;
    return card;
  }
  std::vector<std::string_view> parts;
  while (true) {
    const auto comma = text.find(',');
    parts.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) break;
    text = text.substr(comma + 1);
  }
  if (!parts.empty() && parts.back() == "nofm") {
    card.fm = false;
    parts.pop_back();
  }
  if (parts.empty() || parts.size() > 2) return std::nullopt;
  unsigned port = 0;
  const std::string_view p = parts[0];
  const auto [pe, pec] = std::from_chars(p.data(), p.data() + p.size(), port, 16);
  if (p.empty() || pec != std::errc() || pe != p.data() + p.size() || port < 0x210 || port > 0x260 || port % 0x10 != 0)
    return std::nullopt;
  card.port = static_cast<std::uint16_t>(port);
  if (parts.size() == 2) {
    unsigned irq = 0;
    const std::string_view q = parts[1];
    const auto [qe, qec] = std::from_chars(q.data(), q.data() + q.size(), irq);
    if (q.empty() || qec != std::errc() || qe != q.data() + q.size() ||
        (irq != 0 && irq != 2 && irq != 3 && irq != 5 && irq != 7))
      return std::nullopt;
    card.irq = static_cast<std::uint8_t>(irq);
  }
  return card;
}

ParseResult parse_options(int argc, char** argv) {
  Options o;
  bool program_only = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    // The short forms of --help and --version; any other word starting with a dash is a
    // mistyped option (the program's own parameters start with a slash).
    if (!program_only && a == "-h") a = "--help";
    if (!program_only && a == "-V") a = "--version";
    if (!program_only && a.size() > 1 && a[0] == '-' && a[1] != '-') return fail("unknown option " + std::string(a));
    if (program_only || a.substr(0, 2) != "--") {
      o.params.emplace_back(a);
      continue;
    }
    if (a == "--") {
      program_only = true;
      continue;
    }
    std::string_view name = a, value;
    bool has_value = false;
    if (const auto eq = a.find('='); eq != std::string_view::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
      has_value = true;
    }
    // A flag is given alone: --headless=no is a mistake, not headless mode.
    if (has_value && (name == "--help" || name == "--version" || name == "--headless" || name == "--fullscreen" ||
                      name == "--mute" || name == "--no-record"))
      return fail(std::string(name) + " takes no value");
    auto need_value = [&](std::string_view& v) {
      if (has_value) return true;
      if (i + 1 >= argc) return false;
      v = argv[++i];
      return true;
    };
    if (name == "--help") {
      std::fputs(kUsage, stdout);
      return {std::nullopt, 0};
    } else if (name == "--version") {
      std::printf("heshbon %s\n", HESHBON_VERSION);
      return {std::nullopt, 0};
    } else if (name == "--headless") {
      o.headless = true;
    } else if (name == "--fullscreen") {
      o.fullscreen = true;
    } else if (name == "--record") {
      if (!need_value(value)) return fail("--record needs a file");
      o.record_file = std::string(value);
    } else if (name == "--no-record") {
      o.record = false;
    } else if (name == "--report") {
      // The file is optional: the next argument, unless it is an option.
      if (!has_value && i + 1 < argc && std::string_view(argv[i + 1]).substr(0, 2) != "--") value = argv[++i];
      if (has_value && value.empty()) return fail("--report= needs a file");
      o.report = true;
      o.report_file = std::string(value);
    } else if (name == "--report-html") {
      if (!need_value(value) || value.empty()) return fail("--report-html needs a file to write");
      o.report_html = std::string(value);
    } else if (name == "--volume") {
      std::uint64_t n = 0;
      if (!need_value(value) || !parse_number(value, n, 100))
        return fail("--volume needs a whole number from 0 to 100");
      o.volume = static_cast<int>(n);
    } else if (name == "--mute") {
      o.mute = true;
    } else if (name == "--data") {
      if (!need_value(value)) return fail("--data needs a directory");
      o.data_dir = std::string(value);
      std::error_code ec;
      if (!std::filesystem::is_directory(o.data_dir, ec)) return fail("no such data directory: " + std::string(value));
    } else if (name == "--keys") {
      if (!need_value(value)) return fail("--keys needs a script");
      o.keys = std::string(value);
      o.keys_file.clear();
    } else if (name == "--keys-file") {
      if (!need_value(value)) return fail("--keys-file needs a file");
      std::string reason;
      if (InputFile file; !file.open(std::string(value), kMaxKeyScriptBytes, reason))
        return fail("cannot read the key script " + std::string(value) + ": " + reason);
      o.keys_file = std::string(value);
      o.keys.clear();
    } else if (name == "--frames") {
      if (!need_value(value)) return fail("--frames needs a directory");
      o.frames_dir = std::string(value);
    } else if (name == "--snap") {
      if (!need_value(value)) return fail("--snap needs times in milliseconds");
      std::string_view rest = value;
      while (!rest.empty()) {
        const auto comma = rest.find(',');
        std::uint64_t t = 0;
        if (!parse_number(rest.substr(0, comma), t, kMaxMilliseconds))
          return fail("--snap takes times in milliseconds up to " + std::to_string(kMaxMilliseconds) +
                      ", such as 500,1500");
        o.snaps_ms.push_back(t);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
      }
    } else if (name == "--events") {
      if (!need_value(value)) return fail("--events needs a file");
      o.events_file = std::string(value);
    } else if (name == "--card") {
      if (!need_value(value)) return fail("--card needs none or PORT[,IRQ][,nofm]");
      const auto card = parse_card(value);
      if (!card)
        return fail(
            "--card takes none or PORT[,IRQ][,nofm]: PORT in hex from 210 to 260, IRQ 0, 2, 3, 5 or 7, such as 220,7");
      o.card = *card;
    } else if (name == "--wav") {
      if (!need_value(value)) return fail("--wav needs a file");
      o.wav_file = std::string(value);
    } else if (name == "--max-seconds") {
      std::uint64_t n = 0;
      if (!need_value(value) || !parse_number(value, n, kMaxMilliseconds / 1000) || n == 0)
        return fail("--max-seconds needs a whole number of seconds from 1 to " +
                    std::to_string(kMaxMilliseconds / 1000));
      o.max_seconds = n;
    } else {
      return fail("unknown option " + std::string(name));
    }
  }
  if (!o.headless && (!o.keys.empty() || !o.keys_file.empty() || !o.frames_dir.empty() || !o.snaps_ms.empty() ||
                      !o.events_file.empty() || !o.wav_file.empty()))
    return fail("--keys, --keys-file, --frames, --snap, --events and --wav need --headless");
  if (!o.snaps_ms.empty() && o.frames_dir.empty()) return fail("--snap needs --frames");
  if (o.headless && (!o.record_file.empty() || !o.record)) return fail("--record and --no-record are for the window");
  return {o, 0};
}

std::filesystem::path data_directory(const Options& options) {
  if (!options.data_dir.empty()) return options.data_dir;
  return find_data_directory().dir.value_or(".");
}

DataSearch find_data_directory() {
  namespace fs = std::filesystem;
  DataSearch search;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  const fs::path exe_dir = ec ? fs::path{} : exe.parent_path();
  // Installed: beside the executable's bin/ folder, wherever the prefix is.
  if (!exe_dir.empty()) search.tried.push_back((exe_dir.parent_path() / "share" / "heshbon").lexically_normal());
  // The freedesktop data folders, with their default when the variable is unset or empty.
  const char* xdg = std::getenv("XDG_DATA_DIRS");
  std::string_view dirs = xdg != nullptr && *xdg != '\0' ? xdg : "/usr/local/share:/usr/share";
  while (!dirs.empty()) {
    const auto colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    // Relative entries are ignored, as the freedesktop rules ask.
    if (!dir.empty() && dir[0] == '/') search.tried.push_back((fs::path(dir) / "heshbon").lexically_normal());
    dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
  }
  // The source tree's data, only for the executable in the build tree.
  const fs::path build_tree = HESHBON_BUILD_TREE;
  if (!exe_dir.empty() && !build_tree.empty() && fs::equivalent(exe_dir, build_tree, ec))
    search.tried.push_back(HESHBON_SOURCE_DATA_DIR);
  for (const fs::path& dir : search.tried) {
    if (fs::is_regular_file(dir / kDataMarker, ec)) {
      search.dir = dir;
      break;
    }
  }
  return search;
}

}  // namespace heshbon::host
