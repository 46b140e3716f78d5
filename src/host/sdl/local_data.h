// The program's data files, copied at start into a private folder on the computer's own
// disk (the user's runtime folder, else the temporary one), by a thread of their own: the
// program then never reads a file where it can stall (a network share that stops
// answering), and the window can always be closed. A copy that cannot be made, or that
// takes longer than the window is kept open, leaves the data where it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace heshbon::host {

class LocalData {
 public:
  // At most this much is copied: the program's files are a few hundred kilobytes.
  static constexpr std::uintmax_t kMostBytes = 64u << 20;
  static constexpr std::size_t kMostFiles = 1000;

  // Starts copying the regular files of the folders, the first of them holding a name
  // (whatever its case) winning, as the machine's own search does.
  explicit LocalData(std::vector<std::filesystem::path> folders);
  // Removes the copy. A copy still going is left to end with the process.
  ~LocalData();
  LocalData(const LocalData&) = delete;
  LocalData& operator=(const LocalData&) = delete;

  // Whether the copy has ended (made, or given up).
  bool done() const;
  // Once done: the folder the copy is in, or none (the data stays where it is).
  std::optional<std::filesystem::path> folder() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace heshbon::host
