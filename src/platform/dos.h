// DOS files in the program's current directory: handles (functions 3Dh, 3Eh and the
// reads and seeks behind them) and the untyped record files built on them. A read,
// seek or close that fails after a successful open is a run-time error, which stops
// the program: RunTimeError carries its code and the file's name up to the main block.
//
// The handles may be used from the program's thread and from the audio side (the
// voice driver refills a clip from its interrupt), so every member takes a lock.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime_error.h"

namespace heshbon::platform {

class DosFiles {
 public:
  // The current directory, and folders looked in before it: a name is opened from the
  // first of first_dirs that holds it, else from the current directory. That is how a
  // user's own file replaces one of the program's without a copy of the rest.
  explicit DosFiles(std::filesystem::path current_dir = ".", std::vector<std::filesystem::path> first_dirs = {});
  ~DosFiles();
  DosFiles(const DosFiles&) = delete;
  DosFiles& operator=(const DosFiles&) = delete;

  const std::filesystem::path& current_dir() const { return dir_; }
  // The file a DOS name stands for, in the first folder that holds it: names match
  // whatever their case, as on DOS. No path separators: a name always stays inside the
  // folders.
  std::optional<std::filesystem::path> find(std::string_view name) const;

  // Function 3Dh, read only: a handle (5 and up), or no value with the DOS error in *error.
  std::optional<std::uint16_t> open(std::string_view name, int* error = nullptr);
  // Function 3Eh; false for a handle that is not open.
  bool close(std::uint16_t handle);
  // Reads up to buf.size() bytes; the count read (0 at the end of the file), or no
  // value with the DOS error in *error: 6 for a handle that is not open, 30 when the
  // read itself fails.
  std::optional<std::size_t> read(std::uint16_t handle, std::span<std::uint8_t> buf, int* error = nullptr);
  // Seeks to an absolute byte offset; false on a bad handle (DOS error 6) or a failed
  // seek (25).
  bool seek(std::uint16_t handle, std::uint64_t offset, int* error = nullptr);
  std::optional<std::uint64_t> size(std::uint16_t handle);
  std::string name_of(std::uint16_t handle) const;
  std::size_t open_count() const;

 private:
  struct Open {
    std::FILE* file = nullptr;
    std::string name;
  };
  Open* slot(std::uint16_t handle);
  std::filesystem::path dir_;
  std::vector<std::filesystem::path> search_;  // first_dirs, then dir_
  mutable std::mutex mutex_;
  std::vector<Open> handles_;  // index + 5 is the handle
};

}  // namespace heshbon::platform
