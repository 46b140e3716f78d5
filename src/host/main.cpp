// The heshbon executable: parses the command line and runs the program in the chosen host.
#include "host/host.h"
#include "host/options.h"
#include "host/record/answers.h"
#include "program/main/pgm.h"

int main(int argc, char** argv) {
  const heshbon::host::ParseResult parsed = heshbon::host::parse_options(argc, argv);
  if (!parsed.options) return parsed.exit_code;
  const heshbon::host::Options& options = *parsed.options;
  if (options.report || !options.report_html.empty()) return heshbon::host::run_report(options);
  auto host = options.headless ? heshbon::host::make_headless_host(options) : heshbon::host::make_window_host(options);
  return host->run(heshbon::MAIN_BLOCK);
}
