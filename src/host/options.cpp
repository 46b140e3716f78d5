/*
 * Turns the command line into Options and works out which folders the data is looked for in. A
 * table with one row for each option drives both sides: parse_options() finds the row, collects
 * the values its kind asks for and hands them to the row's apply, while option_lines() prints the
 * same rows for --help. Options that depend on each other are checked after the last argument, so
 * their order on the line does not matter. A refusal goes through fail(), which prints it and
 * gives exit code 2. The directory functions then choose between the folder given, the one found
 * earlier and a new search.
 */
#include "host/options.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "host/input_file.h"
#include "host/record/child_name.h"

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

// Declared ahead of the table because the --help row calls it, while its body in turn reads the
// table.
std::string usage();

// The options, in the order --help lists them. The table is the one place an option is
// defined: the parser reads it and --help is made from it (the man page's list is checked
// against --help by a test).
enum class Takes {
  kFlag,           // given alone: --name=VALUE is refused
  kValue,          // --name VALUE or --name=VALUE
  kOptionalValue,  // --name [VALUE]: the next argument, unless it is an option
  kPrintAndExit,   // a flag that prints (the help, the version) and ends with exit code 0
  kTwoValues,      // --name A B: apply is called with each
  kValues,         // --name A [B...]: every argument up to the next option, each applied
};
// Only chooses the heading in --help. What is refused without --headless is listed by hand at the
// end of parse_options().
enum class Section { kMain, kHeadless };

// Takes the value (empty for a flag) into the options: nothing, or the line to refuse it
// with.
using Apply = std::optional<std::string> (*)(Options&, std::string_view value);

// The views do not own their text: it must be a literal or a constant that lives as long as the
// table.
struct OptionRow {
  std::string_view name;        // "--data"
  std::string_view short_name;  // "-h", or empty
  std::string_view label;       // the value's name in --help: "DIR", "[FILE]"
  Takes takes;
  Section section;
  std::string_view missing;  // the refusal of a value that is missing (or empty, for kOptionalValue)
  Apply apply;
  std::string_view help;  // its lines in --help, '\n' between them
};

// The whole text must be digits: from_chars takes no blank, no plus and, for an unsigned number,
// no minus, so "-1", "+5" and "1.5" fail. A number past 64 bits fails through ec. out may have
// changed even on false: "101" with a max of 100 leaves 101 there.
bool parse_number(std::string_view text, std::uint64_t& out, std::uint64_t max) {
  if (text.empty()) return false;
  const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && p == text.data() + text.size() && out <= max;
}

using Refusal = std::optional<std::string>;

// These texts stand before the table because some rows keep views of them, and objects in one
// source file are initialized in the order they are written.
const std::string kCardText =
    "--card takes none or PORT[,IRQ][,nofm]: PORT in hex from 210 to 260, IRQ 0, 2, 3, 5 or 7, such as 220,7";
const std::string kVolumeText = "--volume needs a whole number from 0 to 100";
// Worked out from kMaxMilliseconds, as is the test in the option's row, so the message and the
// limit cannot drift apart.
const std::string kMaxSecondsText =
    "--max-seconds needs a whole number of seconds from 1 to " + std::to_string(kMaxMilliseconds / 1000);

const std::string kOneClassCommand =
    "--children, --rename-child, --remove-child, --merge-child and --import are given one at a time";

// The lambdas capture nothing, which lets them convert to the plain function pointer Apply;
// whatever an option sets has to go into the Options it is given.
const OptionRow kOptions[] = {
    {"--card", "", "none|PORT[,IRQ][,nofm]", Takes::kValue, Section::kMain, "--card needs none or PORT[,IRQ][,nofm]",
     [](Options& o, std::string_view v) -> Refusal {
       const auto card = parse_card(v);
       if (!card) return kCardText;
       // Replaces the whole card, so after --card 220,5 --card 240 nothing of the first one is
       // left.
       o.card = *card;
       return {};
     },
     "the sound card: none, or at the hex port PORT (210 to 260, default\n"
     "220) on interrupt line IRQ (2, 3, 5 or 7, default 7; 0 for none);\n"
     "nofm leaves out its FM synthesizer"},
    {"--data", "", "DIR", Takes::kValue, Section::kMain, "--data needs a directory",
     [](Options& o, std::string_view v) -> Refusal {
       // Examined once the options are read: the window does it after it shows, where a
       // folder on a share that does not answer cannot keep it from being closed.
       o.data_dir = std::string(v);
       return {};
     },
     "read the pictures, the strip and the voice clips from DIR only"},
    {"--user-data", "", "", Takes::kFlag, Section::kMain, "",
     [](Options& o, std::string_view) -> Refusal {
       // Matters together with --data or --headless, where user_data_directories() would otherwise
       // return nothing.
       o.user_data = true;
       return {};
     },
     "take each data file from $XDG_DATA_HOME/heshbon (default\n"
     "~/.local/share/heshbon) where it is there: the window does so\n"
     "unless --data is given"},
    {"--fullscreen", "", "", Takes::kFlag, Section::kMain, "",
     [](Options& o, std::string_view) -> Refusal {
       o.fullscreen = true;
       return {};
     },
     "start in full screen (Alt+Enter toggles it)"},
    {"--kiosk", "", "", Takes::kFlag, Section::kMain, "",
     [](Options& o, std::string_view) -> Refusal {
       o.kiosk = true;
       return {};
     },
     "full screen for small children: the program starts again when it\n"
     "ends and the window cannot be closed; hold Ctrl+Alt+Q for two\n"
     "seconds to end heshbon"},
    {"--headless", "", "", Takes::kFlag, Section::kMain, "",
     [](Options& o, std::string_view) -> Refusal {
       o.headless = true;
       return {};
     },
     "run without a window, in virtual time (for tests and automation)"},
    {"--help", "-h", "", Takes::kPrintAndExit, Section::kMain, "",
     [](Options&, std::string_view) -> Refusal {
       std::fputs(usage().c_str(), stdout);
       return {};
     },
     "show this help and exit"},
    {"--record", "", "FILE", Takes::kValue, Section::kMain, "--record needs a file",
     [](Options& o, std::string_view v) -> Refusal {
       o.record_file = std::string(v);
       return {};
     },
     "keep the progress record in FILE (default:\n"
     "$XDG_STATE_HOME/heshbon/record.jsonl, ~/.local/state/heshbon/...)"},
    {"--no-record", "", "", Takes::kFlag, Section::kMain, "",
     [](Options& o, std::string_view) -> Refusal {
       o.record = false;
       return {};
     },
     "keep no progress record"},
    {"--child", "", "NAME", Takes::kValue, Section::kMain, "--child needs a name",
     [](Options& o, std::string_view v) -> Refusal {
       std::string error;
       // Keeps the name as normal_child_name() returns it, not as typed; when there is none, its
       // reason goes into the refusal.
       o.child = record::normal_child_name(v, &error);
       if (!o.child) return "--child: " + error;
       return {};
     },
     "keep (or report) the record of the child NAME, who is kept in the\n"
     "list from then on"},
    {"--children", "", "", Takes::kFlag, Section::kMain, "",
     [](Options& o, std::string_view) -> Refusal {
       o.class_command = Options::ClassCommand::kList;
       return {};
     },
     "list the children and their answers, and exit"},
    {"--rename-child", "", "OLD NEW", Takes::kTwoValues, Section::kMain, "--rename-child needs two names, OLD NEW",
     [](Options& o, std::string_view v) -> Refusal {
       o.class_command = Options::ClassCommand::kRename;
       // Called once for each name, so class_args ends up as OLD, then NEW. The order is all that
       // tells them apart, and the names are kept as typed.
       o.class_args.emplace_back(v);
       return {};
     },
     "rename the child OLD to NEW, and exit"},
    {"--remove-child", "", "NAME", Takes::kValue, Section::kMain, "--remove-child needs a name",
     [](Options& o, std::string_view v) -> Refusal {
       o.class_command = Options::ClassCommand::kRemove;
       o.class_args.emplace_back(v);
       return {};
     },
     "take the child NAME off the list, and exit: the record is moved\n"
     "to $XDG_STATE_HOME/heshbon/removed/, not deleted"},
    {"--merge-child", "", "FROM INTO", Takes::kTwoValues, Section::kMain, "--merge-child needs two names, FROM INTO",
     [](Options& o, std::string_view v) -> Refusal {
       o.class_command = Options::ClassCommand::kMerge;
       o.class_args.emplace_back(v);
       return {};
     },
     "add the answers of the child FROM to the record of INTO, move\n"
     "FROM's record to the removed ones, and exit"},
    {"--import", "", "FILE...", Takes::kValues, Section::kMain, "--import needs a file",
     [](Options& o, std::string_view v) -> Refusal {
       // --import= arrives as one empty value, which counts as given in the parser, so it has to
       // be refused here.
       if (v.empty()) return "--import needs a file";
       o.class_command = Options::ClassCommand::kImport;
       o.class_args.emplace_back(v);
       return {};
     },
     "add the answers of records made elsewhere (the page's Download,\n"
     "another computer's files) to the records of the children they\n"
     "name, each answer once; damaged lines are named and skipped"},
    {"--report", "", "[FILE]", Takes::kOptionalValue, Section::kMain, "--report= needs a file",
     [](Options& o, std::string_view v) -> Refusal {
       // Needed beside report_file, which stays empty when --report is given without a file.
       o.report = true;
       o.report_file = std::string(v);
       return {};
     },
     "print the progress report and exit: of FILE, else of --record's\n"
     "file, else of the child of --child, else of the whole class (a line\n"
     "for each child, then each child's report) where children have\n"
     "records, else of the default record"},
    {"--report-html", "", "OUT", Takes::kValue, Section::kMain, "--report-html needs a file to write",
     [](Options& o, std::string_view v) -> Refusal {
       // An empty report_html means that no page was asked for, so --report-html= would otherwise
       // be dropped without a word.
       if (v.empty()) return "--report-html needs a file to write";
       o.report_html = std::string(v);
       return {};
     },
     "write the progress report as a page to OUT and exit: of the same\n"
     "record as --report, the whole class's without --child"},
    {"--volume", "", "N", Takes::kValue, Section::kMain, kVolumeText,
     [](Options& o, std::string_view v) -> Refusal {
       std::uint64_t n = 0;
       if (!parse_number(v, n, 100)) return kVolumeText;
       o.volume = static_cast<int>(n);
       return {};
     },
     "the sound's level, 0 to 100 percent (default 100)"},
    {"--mute", "", "", Takes::kFlag, Section::kMain, "",
     [](Options& o, std::string_view) -> Refusal {
       o.mute = true;
       return {};
     },
     "no sound (the same as --volume 0)"},
    {"--version", "-V", "", Takes::kPrintAndExit, Section::kMain, "",
     [](Options&, std::string_view) -> Refusal {
       std::printf("heshbon %s\n", HESHBON_VERSION);
       return {};
     },
     "show the version and exit"},

    {"--keys", "", "'SCRIPT'", Takes::kValue, Section::kHeadless, "--keys needs a script",
     [](Options& o, std::string_view v) -> Refusal {
       o.keys = std::string(v);
       // --keys and --keys-file clear each other, so the later one on the line counts.
       o.keys_file.clear();
       return {};
     },
     "keys to type, separated by blanks: a character, <Esc> <Enter> <Tab>\n"
     "<Space> <BS> <Del> <Left> <Right> <Up> <Down> <Home> <End> <F1>..<F10>,\n"
     "<0xNN> for a raw byte, +MS to let MS milliseconds pass first, and ~KEY\n"
     "to type KEY at once, whether or not the program waits for it"},
    {"--keys-file", "", "FILE", Takes::kValue, Section::kHeadless, "--keys-file needs a file",
     [](Options& o, std::string_view v) -> Refusal {
       // Opened only to refuse an unreadable file before the run starts. The InputFile lasts no
       // longer than the if, and just the path is kept; bad tokens are not looked for here.
       std::string reason;
       if (InputFile file; !file.open(std::string(v), kMaxKeyScriptBytes, reason))
         return "cannot read the key script " + std::string(v) + ": " + reason;
       o.keys_file = std::string(v);
       o.keys.clear();
       return {};
     },
     "read the key script from FILE (a regular file of at most 16 MiB)"},
    {"--frames", "", "DIR", Takes::kValue, Section::kHeadless, "--frames needs a directory",
     [](Options& o, std::string_view v) -> Refusal {
       o.frames_dir = std::string(v);
       return {};
     },
     "save DIR/NNNN.png before the N-th key and DIR/final.png at exit"},
    {"--snap", "", "T1,T2,...", Takes::kValue, Section::kHeadless, "--snap needs times in milliseconds",
     [](Options& o, std::string_view v) -> Refusal {
       std::string_view rest = v;
       // Takes one time off the front in each round: 500,1500 adds 500, then 1500. An empty piece
       // between commas is refused by parse_number, while a comma at the very end leaves nothing
       // to read and ends the loop. A second --snap adds to the list.
       while (!rest.empty()) {
         const auto comma = rest.find(',');
         std::uint64_t t = 0;
         if (!parse_number(rest.substr(0, comma), t, kMaxMilliseconds))
           return "--snap takes times in milliseconds up to " + std::to_string(kMaxMilliseconds) + ", such as 500,1500";
         o.snaps_ms.push_back(t);
         rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
       }
       return {};
     },
     "also save DIR/tT.png at virtual time T milliseconds"},
    {"--events", "", "FILE", Takes::kValue, Section::kHeadless, "--events needs a file",
     [](Options& o, std::string_view v) -> Refusal {
       o.events_file = std::string(v);
       return {};
     },
     "write what happens as JSON lines to FILE"},
    {"--wav", "", "FILE", Takes::kValue, Section::kHeadless, "--wav needs a file",
     [](Options& o, std::string_view v) -> Refusal {
       o.wav_file = std::string(v);
       return {};
     },
     "write the run's sound to FILE (16-bit mono WAV, 48000 Hz)"},
    {"--max-seconds", "", "N", Takes::kValue, Section::kHeadless, kMaxSecondsText,
     [](Options& o, std::string_view v) -> Refusal {
       std::uint64_t n = 0;
       // Zero passes parse_number, which checks only the upper limit, so it is refused separately.
       if (!parse_number(v, n, kMaxMilliseconds / 1000) || n == 0) return kMaxSecondsText;
       o.max_seconds = n;
       return {};
     },
     "end a run longer than N virtual seconds with exit code 4 (default 3600)"},
};

// The column where the options' descriptions start in --help.
constexpr std::size_t kHelpColumn = 21;

std::string option_lines(Section section) {
  std::string out;
  for (const OptionRow& row : kOptions) {
    if (row.section != section) continue;
    std::string left = "  ";
    if (!row.short_name.empty()) left += std::string(row.short_name) + ", ";
    left += row.name;
    if (!row.label.empty()) left += " " + std::string(row.label);
    out += left;
    // At least two blanks must separate the option from its description. "  --report-html OUT" is
    // 19 characters long and just fits before column 21; "  --rename-child OLD NEW" has 24, so its
    // description starts on a line of its own.
    if (left.size() + 2 > kHelpColumn)
      out += "\n" + std::string(kHelpColumn, ' ');
    else
      out += std::string(kHelpColumn - left.size(), ' ');
    std::string_view help = row.help;
    // Each further line of the description is indented to the same column. With no newline left,
    // substr takes the rest and the loop ends.
    while (true) {
      const auto nl = help.find('\n');
      out += std::string(help.substr(0, nl)) + "\n";
      if (nl == std::string_view::npos) break;
      out += std::string(kHelpColumn, ' ');
      help = help.substr(nl + 1);
    }
  }
  return out;
}

// The exit codes are plain text here. A change to the 2 in fail(), or to the other codes, has to
// be repeated in this list.
std::string usage() {
  return "Usage: heshbon [OPTIONS] [--] [PROGRAM PARAMETERS]\n"
         "An arithmetic trainer for children aged 3 to 6, in Hebrew.\n"
         "\n"
         "Options:\n" +
         option_lines(Section::kMain) +
         "\n"
         "Headless options:\n" +
         option_lines(Section::kHeadless) +
         "\n"
         "Program parameters: /S keeps the title tune on the PC speaker; /B2x0 chooses the\n"
         "sound card's port 2x0h for the tune.\n"
         "\n"
         "Exit codes: 0 normal end; 1 no display (use --headless); 2 bad option; 3 key script\n"
         "used up; 4 --max-seconds passed; 5 no data folder found (use --data DIR); 100 and\n"
         "above: a data file cannot be read.\n";
}

// Matches the full name only, so a shortened option is unknown. Short forms such as -h have been
// replaced by the long name before this is called.
const OptionRow* find_option(std::string_view name) {
  for (const OptionRow& row : kOptions)
    if (row.name == name) return &row;
  return nullptr;
}

// Prints the message and returns a result without options, which makes main() end with code 2.
// Callers return it directly, so parsing stops at the first fault.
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
  // nofm counts only as the last part. It is removed before the parts are counted, so nofm alone
  // leaves no port and is refused, and 220,nofm,5 is refused for its three parts.
  if (!parts.empty() && parts.back() == "nofm") {
    card.fm = false;
    parts.pop_back();
  }
  if (parts.empty() || parts.size() > 2) return std::nullopt;
  unsigned port = 0;
  const std::string_view p = parts[0];
  const auto [pe, pec] = std::from_chars(p.data(), p.data() + p.size(), port, 16);
  // Base 16 in from_chars takes no 0x prefix: "0x220" stops at the x and is refused. The remainder
  // test leaves the ports 210, 220 and so on up to 260, so 215 is refused too.
  if (p.empty() || pec != std::errc() || pe != p.data() + p.size() || port < 0x210 || port > 0x260 || port % 0x10 != 0)
    return std::nullopt;
  card.port = static_cast<std::uint16_t>(port);
  if (parts.size() == 2) {
    unsigned irq = 0;
    const std::string_view q = parts[1];
    const auto [qe, qec] = std::from_chars(q.data(), q.data() + q.size(), irq);
    // Unlike the port, the line is read as decimal. An empty part, as in "220,", is refused and
    // does not stand for the default.
    if (q.empty() || qec != std::errc() || qe != q.data() + q.size() ||
        (irq != 0 && irq != 2 && irq != 3 && irq != 5 && irq != 7))
      return std::nullopt;
    card.irq = static_cast<std::uint8_t>(irq);
  }
  return card;
}

// Walks argv once, moving i past the values an option takes. The result holds either the options
// with code 0, or no options and the code that main() is to return.
ParseResult parse_options(int argc, char** argv) {
  Options o;
  // Set by a bare --. From then on each argument goes to the program unread, even one such as
  // --help.
  bool program_only = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (!program_only) {
      // The short forms; any other word starting with a single dash is a mistyped option
      // (the program's own parameters start with a slash).
      for (const OptionRow& row : kOptions)
        if (!row.short_name.empty() && a == row.short_name) a = row.name;
      // A single dash by itself is let through and becomes a program parameter.
      if (a.size() > 1 && a[0] == '-' && a[1] != '-') return fail("unknown option " + std::string(a));
    }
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
    // Splits at the first = only, so --keys=a=b has the value a=b.
    if (const auto eq = a.find('='); eq != std::string_view::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
      has_value = true;
    }
    const OptionRow* row = find_option(name);
    if (row == nullptr) return fail("unknown option " + std::string(name));
    switch (row->takes) {
      case Takes::kFlag:
      case Takes::kPrintAndExit:
        // A flag is given alone: --headless=no is a mistake, not headless mode.
        if (has_value) return fail(std::string(name) + " takes no value");
        break;
      case Takes::kValue:
        if (!has_value) {
          // The next argument is the value whatever it looks like: --volume -1 reaches the row's
          // apply and is refused there with the message about the range.
          if (i + 1 >= argc) return fail(std::string(row->missing));
          value = argv[++i];
        }
        break;
      case Takes::kOptionalValue:
        // In --report --child NAME the value stays empty and --child is read as an option in the
        // next round. An empty value after = is refused, since it would look the same as no file
        // at all.
        if (!has_value && i + 1 < argc && std::string_view(argv[i + 1]).substr(0, 2) != "--") value = argv[++i];
        if (has_value && value.empty()) return fail(std::string(row->missing));
        break;
      case Takes::kTwoValues:
      case Takes::kValues: {
        // Every value is applied here, then the loop goes on after them.
        if (o.class_command != Options::ClassCommand::kNone) return fail(kOneClassCommand);
        std::vector<std::string_view> values;
        if (has_value) values.push_back(value);
        const std::size_t wanted = row->takes == Takes::kTwoValues ? 2 : 1;
        // The values an option must have are taken whatever they look like; past that number only
        // kValues goes on, up to an argument that starts with a dash. For --import a b --mute the
        // values are a and b, and the outer loop continues at --mute. A value given with = counts
        // as the first.
        while (i + 1 < argc && (values.size() < wanted || row->takes == Takes::kValues) &&
               (values.size() < wanted || std::string_view(argv[i + 1]).substr(0, 1) != "-"))
          values.emplace_back(argv[++i]);
        if (values.size() < wanted) return fail(std::string(row->missing));
        for (const std::string_view v : values)
          if (const Refusal refusal = row->apply(o, v)) return fail(*refusal);
        continue;
      }
    }
    // Noted before apply so that a second class command shows as a difference. After
    // --remove-child A, a --remove-child B keeps the same command but raises the argument count
    // from 1 to 2, and is refused.
    const Options::ClassCommand command = o.class_command;
    const std::size_t class_args = o.class_args.size();
    if (const Refusal refusal = row->apply(o, value)) return fail(*refusal);
    if (command != Options::ClassCommand::kNone && (o.class_command != command || o.class_args.size() != class_args))
      return fail(kOneClassCommand);
    // Ends the parsing at once: a fault earlier on the line has already been reported, while later
    // arguments and the combinations below are not looked at.
    if (row->takes == Takes::kPrintAndExit) return {std::nullopt, 0};
  }
  // Emptiness stands for "not given" in these fields, so the test sees what was stored, not which
  // options were typed.
  if (!o.headless && (!o.keys.empty() || !o.keys_file.empty() || !o.frames_dir.empty() || !o.snaps_ms.empty() ||
                      !o.events_file.empty() || !o.wav_file.empty()))
    return fail("--keys, --keys-file, --frames, --snap, --events and --wav need --headless");
  if (!o.snaps_ms.empty() && o.frames_dir.empty()) return fail("--snap needs --frames");
  // Only a headless run checks the folder here; with a window it is left for later. The error_code
  // form makes a failed lookup count as no directory, where the other form would throw.
  if (std::error_code ec; o.headless && !o.data_dir.empty() && !std::filesystem::is_directory(o.data_dir, ec))
    return {std::nullopt, refuse_data_directory(o.data_dir)};
  if (o.headless && (!o.record_file.empty() || !o.record || o.child))
    return fail("--record, --no-record and --child are for the window");
  // A class command ends the program before any host is made, so options that choose a host, a
  // record or a report are refused beside it.
  if (o.class_command != Options::ClassCommand::kNone &&
      (o.headless || o.report || !o.report_html.empty() || o.child || !o.record_file.empty() || !o.record))
    return fail(kOneClassCommand + ", and alone");
  return {o, 0};
}

// Only builds the path and does not check that it exists. A relative XDG_DATA_HOME is passed over
// in favour of HOME; the path is empty when neither variable is absolute.
std::filesystem::path user_data_directory() {
  namespace fs = std::filesystem;
  // The freedesktop rule: $XDG_DATA_HOME if it is an absolute path, else ~/.local/share.
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') return fs::path(xdg) / "heshbon";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return fs::path(home) / ".local" / "share" / "heshbon";
  return {};
}

std::vector<std::filesystem::path> user_data_directories(const Options& options) {
  // main() puts a folder it found itself into found_data_dir, not data_dir, so the window still
  // gets the user's folder in that case. Only a folder given with --data turns it off, unless
  // --user-data asks for it.
  const bool wanted = options.user_data || (!options.headless && options.data_dir.empty());
  if (!wanted) return {};
  std::filesystem::path dir = user_data_directory();
  if (dir.empty()) return {};
  return {dir};
}

// Uses fail() for its message alone; the 2 returned repeats the code that fail() puts in its
// result.
int refuse_data_directory(const std::filesystem::path& dir) {
  fail("no such data directory: " + dir.string());
  return 2;
}

// The folder given comes before the one found earlier, and the search runs only when both are
// empty. If it finds nothing the current directory is returned, so the path is not empty.
std::filesystem::path data_directory(const Options& options) {
  if (!options.data_dir.empty()) return options.data_dir;
  if (!options.found_data_dir.empty()) return options.found_data_dir;
  return find_data_directory().dir.value_or(".");
}

// Gathers the candidates in order of preference, then takes the first that holds the data. tried
// is filled even when nothing is found, because main() lists it in its message.
DataSearch find_data_directory() {
  namespace fs = std::filesystem;
  DataSearch search;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // For /usr/bin/heshbon this is /usr/bin, which makes /usr/share/heshbon the first candidate. If
  // the link cannot be read it stays empty, and both places that depend on the executable are left
  // out.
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
    // An empty entry, as between the colons of /a::/b, is skipped by the test above and the loop
    // goes on with /b.
    dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
  }
  // The source tree's data, only for the executable in the build tree.
  const fs::path build_tree = HESHBON_BUILD_TREE;
  // equivalent() compares the directories themselves, not their spelling, so a path through a
  // symbolic link still matches. An error counts as no match.
  if (!exe_dir.empty() && !build_tree.empty() && fs::equivalent(exe_dir, build_tree, ec))
    search.tried.push_back(HESHBON_SOURCE_DATA_DIR);
  for (const fs::path& dir : search.tried) {
    // Looks for the marker file and not just the folder, so an empty or unrelated folder of that
    // name does not hide a good one later in the list.
    if (fs::is_regular_file(dir / kDataMarker, ec)) {
      search.dir = dir;
      break;
    }
  }
  return search;
}

}  // namespace heshbon::host
