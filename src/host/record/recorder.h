// The progress record on disk: answers appended as JSON lines to a file of the user's
// (by default in the user's state directory), and read back for the report.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "host/record/record_line.h"

namespace heshbon::record {

// $XDG_STATE_HOME/heshbon/record.jsonl, or ~/.local/state/heshbon/record.jsonl. Empty,
// with the reason in *error, when neither an absolute XDG_STATE_HOME nor HOME is set.
std::filesystem::path default_record_file(std::string* error);

class Recorder {
 public:
  // Appends to file, numbering its session after the last one the file holds; with
  // make_directory the file's folder is made when missing. An empty file with a problem
  // records nothing and tells the problem once.
  Recorder(std::filesystem::path file, bool make_directory, std::string problem = {}, std::FILE* errors = stderr);
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Adds an answer: the session, its start and the times are filled in here. The file is
  // opened at the first answer. A file that cannot be written costs one line on the
  // error stream; nothing more is recorded.
  void add(Entry entry);

 private:
  bool open();
  void fail(const std::string& why);

  std::filesystem::path file_;
  bool make_directory_;
  std::string problem_;
  std::FILE* errors_;
  std::FILE* out_ = nullptr;
  bool failed_ = false;
  long long session_ = 0;
  std::string start_text_;
  std::chrono::system_clock::time_point start_wall_;
  std::chrono::steady_clock::time_point start_;
};

struct ReadResult {
  std::optional<Lines> lines;  // no value: the file could not be read
  std::string error;
};

// Reads a record file (at most 64 MiB of it: a longer one is not a record).
ReadResult read_record(const std::filesystem::path& file);

}  // namespace heshbon::record
