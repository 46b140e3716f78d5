#include "host/record/recorder.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

#include "host/input_file.h"

namespace heshbon::record {

namespace {

constexpr std::uintmax_t kMaxRecordBytes = 64u << 20;
// Sessions are appended in order: the last one is among the record's last lines.
constexpr std::uintmax_t kTailBytes = 64u << 10;

// The number for a session starting now: after the last one in the record's tail, or in
// the whole record when its tail holds no readable line.
long long session_after_record(const std::filesystem::path& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec || size == 0) return 1;
  if (size > kTailBytes) {
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(size - kTailBytes));
    std::string tail(kTailBytes, '\0');
    in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    tail.resize(static_cast<std::size_t>(in.gcount()));
    // The first line of the tail is most likely cut.
    const auto first = tail.find('\n');
    const Lines lines =
        parse_lines(first == std::string::npos ? std::string_view{} : std::string_view(tail).substr(first + 1));
    if (!lines.entries.empty()) return next_session(lines);
  }
  const ReadResult all = read_record(file);
  return all.lines ? next_session(*all.lines) : 1;
}

}  // namespace

std::filesystem::path default_record_file(std::string* error) {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return std::filesystem::path(state) / "heshbon" / "record.jsonl";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::filesystem::path(home) / ".local/state/heshbon/record.jsonl";
  *error = "neither XDG_STATE_HOME nor HOME is set";
  return {};
}

Recorder::Recorder(std::filesystem::path file, bool make_directory, std::string problem, std::FILE* errors)
    : file_(std::move(file)),
      make_directory_(make_directory),
      problem_(std::move(problem)),
      errors_(errors),
      start_wall_(std::chrono::system_clock::now()),
      start_(std::chrono::steady_clock::now()) {
  start_text_ = local_time_text(start_wall_);
  // This session comes after the last one the file holds. Read now, before the program
  // runs: an answer then costs one short write.
  session_ = file_.empty() ? 1 : session_after_record(file_);
}

Recorder::~Recorder() {
  if (out_ != nullptr) std::fclose(out_);
}

void Recorder::fail(const std::string& why) {
  failed_ = true;
  if (out_ != nullptr) std::fclose(out_);
  out_ = nullptr;
  if (file_.empty()) {
    std::fprintf(errors_, "heshbon: no progress record (%s); answers are not recorded\n", why.c_str());
  } else {
    std::fprintf(errors_, "heshbon: cannot write the progress record %s (%s); answers are not recorded\n",
                 file_.c_str(), why.c_str());
  }
}

bool Recorder::open() {
  if (file_.empty()) {
    fail(problem_);
    return false;
  }
  if (make_directory_ && file_.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    if (ec) {
      fail(ec.message());
      return false;
    }
  }
  out_ = std::fopen(file_.c_str(), "a");
  if (out_ == nullptr) {
    fail(std::strerror(errno));
    return false;
  }
  return true;
}

void Recorder::add(Entry entry) {
  if (failed_) return;
  if (out_ == nullptr && !open()) return;
  const auto now = std::chrono::system_clock::now();
  entry.session = session_;
  entry.start = start_text_;
  entry.time = local_time_text(now);
  entry.ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
  const std::string line = to_json_line(entry) + "\n";
  // One write for the line, so that two programs appending at once do not mix their lines.
  if (std::fwrite(line.data(), 1, line.size(), out_) != line.size() || std::fflush(out_) != 0)
    fail(std::strerror(errno));
}

ReadResult read_record(const std::filesystem::path& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec) return {std::nullopt, ec.message()};
  if (size > kMaxRecordBytes) return {std::nullopt, "larger than 64 MiB"};
  std::string reason;
  const auto text = host::read_whole_file(file, reason);
  if (!text) return {std::nullopt, reason};
  return {parse_lines(*text), {}};
}

}  // namespace heshbon::record
