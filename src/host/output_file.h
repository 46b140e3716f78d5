// A file written by a run or a tool that appears under its name only once it is whole:
// the bytes go to a temporary file beside it, renamed over the name at commit(). A path
// that is not a regular file (a device, a pipe) is written in place. Every failure keeps
// the system's reason, and an uncommitted file is removed, also by a signal handler that
// calls remove_temporary_files().
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace heshbon::host {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens the file for writing; false (with the reason in error()) when it cannot.
  bool open(const std::filesystem::path& path);
  bool is_open() const { return file_ != nullptr; }

  void write(const void* data, std::size_t size);
  void write(std::string_view text) { write(text.data(), text.size()); }
  // Moves to a byte offset from the start (for headers written last).
  void seek(long offset);
  std::FILE* stream() { return file_; }

  // Closes the file and gives it its name; false (with the reason in error()) when any
  // write, the close or the rename failed, and then nothing is left under the name.
  bool commit();
  // Closes and removes the temporary file.
  void abandon();

  bool failed() const { return errno_ != 0; }
  // The system's reason for the first failure.
  std::string error() const;

 private:
  void fail(int error_number);

  std::filesystem::path path_;
  std::filesystem::path temporary_;  // empty: written in place
  std::FILE* file_ = nullptr;
  int errno_ = 0;
  int slot_ = -1;  // where the temporary file's name waits for remove_temporary_files()
};

// Removes the temporary file of every OutputFile open now, leaving whole files under their
// names. Safe in a signal handler (it only unlinks names kept in fixed storage), when the
// files are opened and committed on the thread the signal interrupts.
void remove_temporary_files() noexcept;

}  // namespace heshbon::host
