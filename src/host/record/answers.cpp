#include "host/record/answers.h"

#include <cstdio>
#include <fstream>
#include <memory>

#include "host/record/recorder.h"
#include "host/record/report.h"

namespace heshbon::host {

namespace {

// The record file to use, or empty with the reason.
std::filesystem::path record_file(const Options& options, std::string* problem) {
  if (!options.record_file.empty()) return options.record_file;
  return record::default_record_file(problem);
}

}  // namespace

std::function<void(const AnswerReport&)> answer_recorder(const Options& options) {
  if (!options.record) return {};
  std::string problem;
  const std::filesystem::path file = record_file(options, &problem);
  // Only the default place is made when missing: a file the user names goes where they said.
  auto recorder = std::make_shared<record::Recorder>(file, options.record_file.empty(), problem);
  return [recorder](const AnswerReport& a) { recorder->add(record::entry_of(a)); };
}

int run_report(const Options& options) {
  std::string problem;
  const std::filesystem::path file =
      !options.report_file.empty() ? options.report_file : record_file(options, &problem);
  if (file.empty()) {
    std::fprintf(stderr, "heshbon: no progress record to read (%s)\n", problem.c_str());
    return 1;
  }
  std::error_code ec;
  if (!std::filesystem::exists(file, ec) && !ec) {
    std::fprintf(stderr, "heshbon: no progress record at %s yet (answers given in the window are kept there)\n",
                 file.c_str());
    return 1;
  }
  const record::ReadResult read = record::read_record(file);
  if (!read.lines) {
    std::fprintf(stderr, "heshbon: cannot read the progress record %s (%s)\n", file.c_str(), read.error.c_str());
    return 1;
  }
  const record::Summary summary = record::summarize(*read.lines);
  if (options.report) std::fputs(record::text_report(summary).c_str(), stdout);
  if (!options.report_html.empty()) {
    const std::string page = record::html_report(summary, file.filename().string());
    std::ofstream out(options.report_html, std::ios::binary | std::ios::trunc);
    out << page;
    out.close();
    if (!out) {
      std::fprintf(stderr, "heshbon: cannot write the report page %s\n", options.report_html.c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace heshbon::host
