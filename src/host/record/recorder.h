// The progress record on disk: answers appended as JSON lines to a file of the user's
// (by default in the user's state directory), and read back for the report.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "host/record/record_line.h"

namespace heshbon::record {

// $XDG_STATE_HOME/heshbon, or ~/.local/state/heshbon. Empty, with the reason in *error,
// when neither an absolute XDG_STATE_HOME nor HOME is set.
std::filesystem::path state_directory(std::string* error);

// The default record, record.jsonl in the state directory (empty as above).
std::filesystem::path default_record_file(std::string* error);

// Makes the folder and any missing folder above it, each made one only its owner may
// enter (mode 0700); folders that are there are left as they are. False, with the
// reason in *error, when one cannot be made.
bool make_private_directories(const std::filesystem::path& folder, std::string* error);

// Appends lines (each ending in a line end) to a record under its lock, ending a last
// line cut short first. The file is made when missing (mode 0600, its folders 0700); it
// must be a regular file. False, with the reason in *error, when it cannot be written.
bool append_to_record(const std::filesystem::path& file, std::string_view lines, std::string* error);

// How many answers may wait for the writer; beyond that, while the file does not take
// them, answers are dropped (and that is told once).
inline constexpr std::size_t kQueuedAnswers = 1024;
// How long closing waits for the writer to finish with the answers still queued.
inline constexpr std::chrono::milliseconds kCloseWait{1500};

class Recorder {
 public:
  // Appends to file, numbering its session after the last one the file holds; with
  // make_directory the file's folders are made when missing. An empty file with a
  // problem records nothing and tells the problem once. Every answer carries child.
  //
  // The file is opened, read and written on a thread of the recorder's own, so that a
  // file that does not answer (a share that stopped, a pipe) never holds the program.
  Recorder(std::filesystem::path file, bool make_directory, std::string problem = {}, std::FILE* errors = stderr,
           std::string child = {});
  // close(), with kCloseWait from now, unless closed already.
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Adds an answer: its start and times are filled in here, its session number by the
  // writer. The file is opened at the first answer: it must be a regular file (made
  // mode 0600 when new). A file that cannot be written costs one line on the error
  // stream; nothing more is recorded.
  void add(Entry entry);

  // Takes no more answers: the writer ends once it has written those queued. Returns at
  // once, so that a window's thread goes on taking its events while the file answers.
  void finish();
  // Whether the writer has ended, every answer queued written (or given up on a file that
  // cannot be written).
  bool finished() const;
  // finish(), then waits until the writer has ended, at most until the deadline: a writer
  // stuck in the file's input or output then is left behind (one line tells how many
  // answers it held). Once; later calls return at once.
  void close(std::chrono::steady_clock::time_point deadline);

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  std::thread writer_;
  bool closed_ = false;
  std::string start_text_;
  std::string child_;
  std::chrono::steady_clock::time_point start_;
};

struct ReadResult {
  std::optional<Lines> lines;  // no value: the file could not be read
  std::string error;
  std::uintmax_t size = 0;  // the file's size when read
  std::uintmax_t read = 0;  // how much of it was read: its last bytes, from a line's start
  dev_t device = 0;         // the file itself, to tell it from other names
  ino_t inode = 0;
};

// The most of a record read for the report: of a longer one, its last lines.
inline constexpr std::uintmax_t kMaxReadBytes = 64u << 20;

// Reads a regular file as a record without waiting on it (a pipe or a device is refused),
// at most its last max_bytes.
ReadResult read_record(const std::filesystem::path& file, std::uintmax_t max_bytes = kMaxReadBytes);

}  // namespace heshbon::record
