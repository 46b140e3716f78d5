/*
 * Opens a named file, decides from the open descriptor whether it may be read, and counts the
 * bytes taken so that the size limit holds during reading too. open() must succeed before read()
 * or rewind(); both report a bad descriptor otherwise. read_whole_file() runs the same steps to
 * the end of the file and drops what it has gathered if one fails.
 */
#include "host/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace heshbon::host {

std::string size_limit_text(std::uint64_t max_bytes) {
  // Only exact multiples get the larger unit: 16777216 gives "16 MiB", 1572864 gives "1536 KiB"
  // and 1500 gives "1500 bytes".
  if (max_bytes >= (1u << 20) && max_bytes % (1u << 20) == 0) return std::to_string(max_bytes >> 20) + " MiB";
  if (max_bytes >= (1u << 10) && max_bytes % (1u << 10) == 0) return std::to_string(max_bytes >> 10) + " KiB";
  return std::to_string(max_bytes) + " bytes";
}

InputFile::~InputFile() { close(); }

void InputFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool InputFile::open(const std::filesystem::path& path, std::uint64_t max_bytes, std::string& reason) {
  // The former file is dropped first, so a failed open leaves the object closed.
  close();
  // Non-blocking, so that opening a pipe with no writer returns at once; it is refused below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  struct stat st {};
  // The descriptor is examined, not the path, so the checks hold for the very file that will be
  // read.
  if (::fstat(fd, &st) != 0) {
    reason = std::strerror(errno);
  } else if (S_ISDIR(st.st_mode)) {
    // A directory can be opened read-only without an error, so its reason is supplied here.
    reason = std::strerror(EISDIR);
  } else if (!S_ISREG(st.st_mode)) {
    reason = "not a regular file";
  } else if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    reason = "larger than " + size_limit_text(max_bytes);
  } else {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != -1) {
      fd_ = fd;
      max_bytes_ = max_bytes;
      read_ = 0;
      return true;
    }
    reason = std::strerror(errno);
  }
  ::close(fd);
  return false;
}

std::optional<std::size_t> InputFile::read(char* data, std::size_t size, std::string& reason) {
  if (fd_ < 0) {
    reason = std::strerror(EBADF);
    return std::nullopt;
  }
  for (;;) {
    // One byte more than the limit allows is asked for, so that a file grown past it is seen.
    const std::uint64_t room = max_bytes_ - read_ + 1;
    // With a limit of 10 and 10 bytes read, room is 1: a result of 0 is the end, a result of 1 is
    // growth.
    const ssize_t n = ::read(fd_, data, static_cast<std::size_t>(std::min<std::uint64_t>(size, room)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      reason = std::strerror(errno);
      return std::nullopt;
    }
    read_ += static_cast<std::uint64_t>(n);
    if (read_ > max_bytes_) {
      reason = "larger than " + size_limit_text(max_bytes_);
      return std::nullopt;
    }
    return static_cast<std::size_t>(n);
  }
}

bool InputFile::rewind(std::string& reason) {
  if (fd_ < 0 || ::lseek(fd_, 0, SEEK_SET) != 0) {
    // Without a descriptor lseek is not called, so errno would be stale.
    reason = std::strerror(fd_ < 0 ? EBADF : errno);
    return false;
  }
  read_ = 0;
  return true;
}

std::optional<std::string> read_whole_file(const std::filesystem::path& path, std::string& reason,
                                           std::uint64_t max_bytes) {
  InputFile in;
  if (!in.open(path, max_bytes, reason)) return std::nullopt;
  std::string out;
  char chunk[65536];
  for (;;) {
    const auto n = in.read(chunk, sizeof chunk, reason);
    if (!n) return std::nullopt;
    // A short read is not the end; only 0 bytes is.
    if (*n == 0) return out;
    out.append(chunk, *n);
  }
}

}  // namespace heshbon::host
