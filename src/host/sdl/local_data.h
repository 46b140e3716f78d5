// The program's data files, copied at start into a private folder on the computer's own
// disk (the user's runtime folder, else the temporary one), by a thread of their own: the
// program then never reads a file where it can stall (a network share that stops
// answering), and the window can always be closed. Only the files the program opens are
// copied, each from the first of the user's folders that holds a usable one, else from
// the data folder; what does not fit the copy's limit is left where it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace heshbon::host {

class LocalData {
 public:
  // At most this much is copied: the program's files are a few hundred kilobytes.
  static constexpr std::uintmax_t kMostBytes = 64u << 20;

  // Starts examining the data folder, then copying the program's files
  // (program_data_files): each from the first user folder holding one the program can use
  // (check_data_file), its name matched whatever its case as the machine's own search
  // does, else from the data folder as it is. on_change is called on the copy's thread
  // when the data folder has answered and when the copy has ended, never once this
  // object is gone (it is called under the copy's lock: it must not take a lock held
  // around a call of this object).
  LocalData(std::vector<std::filesystem::path> user_folders, std::filesystem::path data_folder,
            std::function<void()> on_change = {});
  // Removes the copy. A copy still going is left to end with the process.
  ~LocalData();
  LocalData(const LocalData&) = delete;
  LocalData& operator=(const LocalData&) = delete;

  struct Result {
    bool data_missing = false;  // the data folder is not a folder: nothing was copied
    // The copy, or none (it could not be made: the data is read where it is, and the
    // user's own files are not used).
    std::optional<std::filesystem::path> folder;
    bool whole = true;                 // every file the data folder holds is in the copy
    std::vector<std::string> notes;    // what the user should know, one line each
    std::vector<std::string> refused;  // the names of the user's own files not used
  };

  // Whether the data folder has answered, and once it has, whether it is not a folder.
  bool examined() const;
  bool data_missing() const;
  // Whether the copy has ended (made, or given up).
  bool done() const;
  // Once done: what it made.
  Result result() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace heshbon::host
