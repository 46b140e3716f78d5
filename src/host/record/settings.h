// What the progress record is told by the command line: whether answers are kept and
// where, whose they are, and the reports asked for. The hosts fill it from their options.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace heshbon::record {

struct Settings {
  // Answers are kept unless this is off: in file, else in the child's file, else in the
  // default record.
  bool record = true;
  std::filesystem::path file;
  std::optional<std::string> child;  // the name (normalised by the command line)

  // The report printed (of report_file, else the record as above, else every child's)
  // and the page written to report_html.
  bool report = false;
  std::filesystem::path report_file;
  std::filesystem::path report_html;

  // A class command (run alone): the children listed, renamed, removed, merged or
  // records imported, with its names or files.
  enum class Command { kNone, kList, kRename, kRemove, kMerge, kImport };
  Command command = Command::kNone;
  std::vector<std::string> args;
};

}  // namespace heshbon::record
