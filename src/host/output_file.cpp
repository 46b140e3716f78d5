#include "host/output_file.h"

#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace heshbon::host {

namespace {

// The names of the temporary files open now, in storage that a signal handler may read:
// a slot's name is whole once its state is kReady.
enum SlotState { kFree, kFilling, kReady };
struct TemporarySlot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free);
TemporarySlot temporary_slots[16];

// A slot holding path, or -1 when none is free or the name is too long to keep (such a
// file is still removed by commit() and abandon(), only not by a signal handler).
int keep_temporary_name(const std::filesystem::path& path) {
  const std::string& name = path.native();
  if (name.size() >= PATH_MAX) return -1;
  for (int i = 0; i < static_cast<int>(std::size(temporary_slots)); ++i) {
    int expected = kFree;
    if (!temporary_slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(temporary_slots[i].path, name.c_str(), name.size() + 1);
    temporary_slots[i].state.store(kReady);
    return i;
  }
  return -1;
}

void forget_temporary_name(int& slot) {
  if (slot >= 0) temporary_slots[slot].state.store(kFree);
  slot = -1;
}

}  // namespace

void remove_temporary_files() noexcept {
  for (TemporarySlot& slot : temporary_slots)
    if (slot.state.load() == kReady) ::unlink(slot.path);
}

OutputFile::~OutputFile() { abandon(); }

bool OutputFile::open(const std::filesystem::path& path) {
  abandon();
  path_ = path;
  errno_ = 0;
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  const bool in_place = std::filesystem::exists(status) && !std::filesystem::is_regular_file(status);
  temporary_.clear();
  if (!in_place) {
    // A name of this process's own beside the file, so the rename stays in one directory.
    temporary_ = path;
    temporary_ += ".tmp" + std::to_string(::getpid());
    // Kept before the file is made, so that a signal at any point afterwards finds it.
    slot_ = keep_temporary_name(temporary_);
  }
  file_ = std::fopen((in_place ? path : temporary_).c_str(), "wb");
  if (file_ == nullptr) {
    fail(errno);
    forget_temporary_name(slot_);
    temporary_.clear();
    return false;
  }
  return true;
}

void OutputFile::fail(int error_number) {
  if (errno_ == 0) errno_ = error_number != 0 ? error_number : EIO;
}

void OutputFile::write(const void* data, std::size_t size) {
  if (file_ == nullptr || errno_ != 0 || size == 0) return;
  if (std::fwrite(data, 1, size, file_) != size) fail(errno);
}

void OutputFile::seek(long offset) {
  if (file_ == nullptr || errno_ != 0) return;
  if (std::fflush(file_) != 0 || std::fseek(file_, offset, SEEK_SET) != 0) fail(errno);
}

bool OutputFile::commit() {
  if (file_ == nullptr) return errno_ == 0;
  if (std::fflush(file_) != 0) fail(errno);
  if (std::fclose(file_) != 0) fail(errno);
  file_ = nullptr;
  if (!temporary_.empty()) {
    if (errno_ == 0 && std::rename(temporary_.c_str(), path_.c_str()) != 0) fail(errno);
    if (errno_ != 0) std::remove(temporary_.c_str());
    forget_temporary_name(slot_);
    temporary_.clear();
  }
  return errno_ == 0;
}

void OutputFile::abandon() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  if (!temporary_.empty()) std::remove(temporary_.c_str());
  forget_temporary_name(slot_);
  temporary_.clear();
}

std::string OutputFile::error() const { return std::strerror(errno_ != 0 ? errno_ : EIO); }

}  // namespace heshbon::host
