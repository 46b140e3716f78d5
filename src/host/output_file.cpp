#include "host/output_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace heshbon::host {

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
  }
  file_ = std::fopen((in_place ? path : temporary_).c_str(), "wb");
  if (file_ == nullptr) {
    fail(errno);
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
    temporary_.clear();
  }
  return errno_ == 0;
}

void OutputFile::abandon() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  if (!temporary_.empty()) std::remove(temporary_.c_str());
  temporary_.clear();
}

std::string OutputFile::error() const { return std::strerror(errno_ != 0 ? errno_ : EIO); }

}  // namespace heshbon::host
