// The heshbon executable: parses the command line, finds the data and runs the program in
// the chosen host.
#include <cstdio>
#include <string>

#include "host/host.h"
#include "host/options.h"
#include "host/record/answers.h"
#include "host/record/settings_of.h"
#include "program/main/pgm.h"

int main(int argc, char** argv) {
  const heshbon::host::ParseResult parsed = heshbon::host::parse_options(argc, argv);
  if (!parsed.options) return parsed.exit_code;
  heshbon::host::Options options = *parsed.options;
  if (options.class_command != heshbon::host::Options::ClassCommand::kNone)
    return heshbon::host::run_class_command(heshbon::record::settings_of(options));
  if (options.report || !options.report_html.empty())
    return heshbon::host::run_report(heshbon::record::settings_of(options));
  if (options.data_dir.empty()) {
    // Without its pictures every screen would be blank: say where they were looked for.
    const heshbon::host::DataSearch search = heshbon::host::find_data_directory();
    if (!search.dir) {
      std::string tried;
      for (const auto& dir : search.tried) tried += (tried.empty() ? "" : ", ") + dir.string();
      std::fprintf(stderr, "heshbon: no data folder found (tried %s); use --data DIR\n", tried.c_str());
      return heshbon::host::kNoDataExitCode;
    }
    // Found, not given: the window still takes the user's own files first.
    options.found_data_dir = *search.dir;
  }
  auto host = options.headless ? heshbon::host::make_headless_host(options) : heshbon::host::make_window_host(options);
  return host->run(heshbon::MAIN_BLOCK);
}
