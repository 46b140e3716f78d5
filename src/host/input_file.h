// Reading a file that a user named (a key script, a picture, a progress record), keeping
// the system's reason when it cannot be read: a missing file, a directory, an I/O error.
// Only regular files are read, and only up to a stated size: a device (/dev/zero) or a
// pipe is refused at once, without waiting on a pipe for a writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace heshbon::host {

// The most a whole-file read takes unless told otherwise, and the most a key script may hold.
inline constexpr std::uint64_t kMaxInputBytes = std::uint64_t{64} << 20;
inline constexpr std::uint64_t kMaxKeyScriptBytes = std::uint64_t{16} << 20;

// "16 MiB": a size limit as the messages give it.
std::string size_limit_text(std::uint64_t max_bytes);

// A regular file open for reading, of at most max_bytes (a file that grows past it while
// read fails at that point).
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // False, with the reason ("not a regular file", "larger than 16 MiB" or the system's),
  // when the file cannot be read.
  bool open(const std::filesystem::path& path, std::uint64_t max_bytes, std::string& reason);
  bool is_open() const { return fd_ >= 0; }
  // Reads up to size bytes; 0 at the end; no value, with the reason, on an error.
  std::optional<std::size_t> read(char* data, std::size_t size, std::string& reason);
  // Back to the start; false, with the reason, when the file cannot be read again.
  bool rewind(std::string& reason);
  void close();

 private:
  int fd_ = -1;
  std::uint64_t max_bytes_ = 0;
  std::uint64_t read_ = 0;
};

// The whole of the file, or no value with the reason.
std::optional<std::string> read_whole_file(const std::filesystem::path& path, std::string& reason,
                                           std::uint64_t max_bytes = kMaxInputBytes);

}  // namespace heshbon::host
