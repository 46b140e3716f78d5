#include "host/record/answers.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "host/output_file.h"
#include "host/record/child_name.h"
#include "host/record/children.h"
#include "host/record/class_commands.h"
#include "host/record/progress_report.h"
#include "host/record/recorder.h"

namespace heshbon::host {

namespace {

// The record file to use, or empty with the reason.
std::filesystem::path record_file(const record::Settings& s, std::string* problem) {
  if (!s.file.empty()) return s.file;
  if (s.child) return record::child_record_file(*s.child, problem);
  return record::default_record_file(problem);
}

struct Read {
  record::Child child;
  record::ReadResult result;
};

// Reads one record for a report; false after one line saying why it cannot be.
bool read_one(const record::Child& child, std::vector<Read>& out) {
  std::error_code ec;
  if (!std::filesystem::exists(child.file, ec) && !ec) {
    std::fprintf(stderr, "heshbon: no progress record at %s yet (answers given in the window are kept there)\n",
                 child.file.c_str());
    return false;
  }
  record::ReadResult read = record::read_record(child.file);
  if (!read.lines) {
    std::fprintf(stderr, "heshbon: cannot read the progress record %s (%s)\n", child.file.c_str(), read.error.c_str());
    return false;
  }
  // A record is read as it is while it grows: of a very long one, its last lines.
  if (read.read < read.size)
    std::fprintf(stderr, "heshbon: the progress record %s holds %ju MiB; the report covers its last %ju MiB\n",
                 child.file.c_str(), (read.size + (1u << 19)) >> 20, (read.read + (1u << 19)) >> 20);
  out.push_back({child, std::move(read)});
  return true;
}

}  // namespace

std::function<void(const AnswerReport&)> answer_recorder(const record::Settings& settings,
                                                         std::shared_ptr<record::Recorder>* kept) {
  if (!settings.record) return {};
  std::string problem;
  std::filesystem::path file;
  std::string child;
  if (settings.child && !settings.file.empty()) {
    // A record chosen by its file (in the window's list): its answers carry the name kept.
    file = settings.file;
    child = record::normal_child_name(*settings.child, &problem).value_or(*settings.child);
  } else if (settings.child) {
    // The child is kept at once, with an empty record: a class entered in advance stays
    // in the list before anyone answers. A name refused records nothing (the recorder
    // says why at the first answer).
    if (const std::optional<record::Child> added = record::add_child(*settings.child, &problem)) {
      child = added->name;
      file = added->file;
    }
  } else {
    file = record_file(settings, &problem);
  }
  auto recorder = std::make_shared<record::Recorder>(file, true, problem, stderr, child);
  if (kept != nullptr) *kept = recorder;
  return [recorder](const AnswerReport& a) { recorder->add(record::entry_of(a)); };
}

int run_report(const record::Settings& settings) {
  std::vector<record::Child> sources;
  bool whole_class = false;
  if (!settings.report_file.empty()) {
    sources.push_back({settings.child.value_or(""), settings.report_file});
  } else if (!settings.file.empty() || settings.child) {
    std::string problem;
    const std::filesystem::path file = record_file(settings, &problem);
    if (file.empty()) {
      std::fprintf(stderr, "heshbon: no progress record to read (%s)\n", problem.c_str());
      return 1;
    }
    sources.push_back({settings.child.value_or(""), file});
  } else {
    std::string problem;
    const std::filesystem::path default_file = record::default_record_file(&problem);
    sources = record::list_children();
    // Children's records there: the class; else the default record alone, as always.
    whole_class = !sources.empty() && (sources.size() > 1 || sources[0].file != default_file);
    if (!whole_class) {
      if (default_file.empty()) {
        std::fprintf(stderr, "heshbon: no progress record to read (%s)\n", problem.c_str());
        return 1;
      }
      sources = {{{}, default_file}};
    }
  }

  std::vector<Read> reads;
  for (const record::Child& child : sources)
    if (!read_one(child, reads)) return 1;

  // The page must not take the place of a record it reports (by another name or a link
  // included); an output that is not there yet is no record.
  struct stat out_stat {};
  if (!settings.report_html.empty() && ::stat(settings.report_html.c_str(), &out_stat) == 0) {
    for (const Read& r : reads) {
      if (r.result.device == out_stat.st_dev && r.result.inode == out_stat.st_ino) {
        std::fprintf(stderr, "heshbon: the report page %s would overwrite the progress record %s; name another file\n",
                     settings.report_html.c_str(), r.child.file.c_str());
        return 1;
      }
    }
  }

  std::string text, page;
  if (whole_class) {
    std::vector<record::ChildReport> children;
    for (const Read& r : reads) children.push_back({r.child.name, record::summarize(*r.result.lines)});
    const std::string today = record::today_text();
    if (settings.report) text = record::class_text_report(children, today);
    if (!settings.report_html.empty()) page = record::class_html_report(children, today);
  } else {
    const Read& r = reads.front();
    const record::Summary summary = record::summarize(*r.result.lines);
    if (settings.report) text = record::text_report(summary);
    const std::string note = r.child.name.empty() ? r.child.file.filename().string() : r.child.name;
    if (!settings.report_html.empty()) page = record::html_report(summary, note);
  }
  if (settings.report) std::fputs(text.c_str(), stdout);
  if (!settings.report_html.empty()) {
    // Through a file of its own renamed into place: a full disk leaves no page cut short.
    OutputFile out;
    if (out.open(settings.report_html)) {
      out.write(page);
      out.commit();
    }
    if (out.failed()) {
      std::fprintf(stderr, "heshbon: cannot write the report page %s (%s)\n", settings.report_html.c_str(),
                   out.error().c_str());
      return 1;
    }
  }
  return 0;
}

int run_class_command(const record::Settings& s) {
  using Command = record::Settings::Command;
  switch (s.command) {
    case Command::kNone: return 0;
    case Command::kList: return record::list_children_command();
    case Command::kRename: return record::rename_child_command(s.args.at(0), s.args.at(1));
    case Command::kRemove: return record::remove_child_command(s.args.at(0));
    case Command::kMerge: return record::merge_child_command(s.args.at(0), s.args.at(1));
    case Command::kImport: return record::import_command(s.args);
  }
  return 0;
}

}  // namespace heshbon::host
