#include "host/record/recorder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace heshbon::record {

namespace {

// Sessions are appended in order: the last one is among the record's last lines.
constexpr std::uintmax_t kTailBytes = 64u << 10;

// The last max_bytes of a file of size bytes, from the start of a line; false when it
// cannot be read.
bool read_tail(int fd, std::uintmax_t size, std::uintmax_t max_bytes, std::string& out) {
  const std::uintmax_t from = size > max_bytes ? size - max_bytes : 0;
  out.assign(static_cast<std::size_t>(size - from), '\0');
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(from + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;  // the file was cut meanwhile
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  // The first line of a tail is most likely cut, unless the byte before it ends a line.
  if (from > 0) {
    char before = '\0';
    if (::pread(fd, &before, 1, static_cast<off_t>(from - 1)) != 1 || before != '\n') {
      const auto first = out.find('\n');
      out.erase(0, first == std::string::npos ? out.size() : first + 1);
    }
  }
  return true;
}

// The number for a session starting now: after the last one in the record's tail, or in
// its last 64 MiB when the tail holds no readable line.
long long session_after_record(int fd, std::uintmax_t size) {
  if (size == 0) return 1;
  std::string text;
  if (read_tail(fd, size, kTailBytes, text)) {
    const Lines lines = parse_lines(text);
    if (!lines.entries.empty() || size <= kTailBytes) return next_session(lines);
  }
  if (!read_tail(fd, size, kMaxReadBytes, text)) return 1;
  return next_session(parse_lines(text));
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::filesystem::path state_directory(std::string* error) {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return std::filesystem::path(state) / "heshbon";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::filesystem::path(home) / ".local/state/heshbon";
  *error = "neither XDG_STATE_HOME nor HOME is set";
  return {};
}

std::filesystem::path default_record_file(std::string* error) {
  const std::filesystem::path dir = state_directory(error);
  return dir.empty() ? dir : dir / "record.jsonl";
}

bool make_private_directories(const std::filesystem::path& folder, std::string* error) {
  std::vector<std::filesystem::path> missing;
  std::error_code ec;
  for (std::filesystem::path p = folder; !p.empty() && !std::filesystem::exists(p, ec); p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
      *error = std::strerror(errno);
      return false;
    }
  }
  if (!std::filesystem::is_directory(folder, ec)) {
    *error = folder.string() + " is not a folder";
    return false;
  }
  return true;
}

bool append_to_record(const std::filesystem::path& file, std::string_view lines, std::string* error) {
  if (file.has_parent_path() && !make_private_directories(file.parent_path(), error)) return false;
  const int fd = ::open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    *error = "not a regular file";
    return false;
  }
  if (lines.empty()) {
    ::close(fd);
    return true;
  }
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) break;  // without locks (some shares) the lines are still written
  }
  bool ok = ::fstat(fd, &st) == 0;
  char last = '\n';
  if (ok && st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) != 1) ok = false;
  ok = ok && (last == '\n' || write_all(fd, "\n")) && write_all(fd, lines);
  if (!ok) *error = std::strerror(errno);
  ::flock(fd, LOCK_UN);
  ::close(fd);
  return ok;
}

struct Recorder::Shared {
  // What the writer is told and tells, under the mutex.
  std::mutex mutex;
  std::condition_variable wake;      // for the writer: answers queued, or closing
  std::condition_variable finished;  // for the closer: the writer is done
  std::deque<Entry> queue;
  std::size_t pending = 0;  // answers queued or in the writer's hands
  bool stop = false;
  bool done = false;
  bool abandoned = false;  // the closer left: the error stream is no longer the writer's
  bool failed = false;
  bool told_full = false;

  // The writer's own.
  std::filesystem::path file;
  bool make_directory = false;
  std::string problem;
  std::FILE* errors = stderr;
  int fd = -1;
  long long session = 0;

  // One line on the error stream, unless the closer has gone. The caller holds the lock.
  void tell_locked(const std::string& line) {
    if (!abandoned) std::fprintf(errors, "heshbon: %s\n", line.c_str());
  }

  void fail(const std::string& why) {
    const std::lock_guard lock(mutex);
    failed = true;
    if (file.empty()) {
      tell_locked("no progress record (" + why + "); answers are not recorded");
    } else {
      tell_locked("cannot write the progress record " + file.string() + " (" + why + "); answers are not recorded");
    }
  }

  bool open() {
    if (file.empty()) {
      fail(problem);
      return false;
    }
    std::string error;
    if (make_directory && file.has_parent_path() && !make_private_directories(file.parent_path(), &error)) {
      fail(error);
      return false;
    }
    // A pipe or a device would hold the writer, or take answers nobody keeps.
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      fail("not a regular file");
      return false;
    }
    fd = ::open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
      fail(std::strerror(errno));
      return false;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      fd = -1;
      fail("not a regular file");
      return false;
    }
    // A child's answers are for the family alone.
    if ((st.st_mode & 077) != 0 && st.st_uid == ::geteuid()) ::fchmod(fd, st.st_mode & 0700);
    return true;
  }

  // Appends one answer under the record's lock, so that two windows appending at once
  // neither mix their lines nor take the same session number.
  void write(Entry& entry) {
    if (fd < 0 && !open()) return;
    while (::flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) break;  // without locks (some shares) the line is still written whole
    }
    struct stat st {};
    std::string text;
    bool ok = ::fstat(fd, &st) == 0;
    if (ok) {
      const auto size = static_cast<std::uintmax_t>(st.st_size);
      if (session == 0) session = session_after_record(fd, size);
      // A line cut short (a power cut, a full disk) is ended first: this answer starts a
      // line of its own.
      char last = '\n';
      if (size > 0 && ::pread(fd, &last, 1, static_cast<off_t>(size - 1)) != 1) ok = false;
      if (last != '\n') text = "\n";
    }
    entry.session = session;
    text += to_json_line(entry) + "\n";
    ok = ok && write_all(fd, text);
    const int error = errno;
    ::flock(fd, LOCK_UN);
    if (!ok) {
      ::close(fd);
      fd = -1;
      fail(std::strerror(error));
    }
  }

  void run() {
    std::unique_lock lock(mutex);
    while (true) {
      wake.wait(lock, [this] { return stop || !queue.empty(); });
      if (queue.empty()) break;
      Entry entry = std::move(queue.front());
      queue.pop_front();
      const bool skip = failed;
      lock.unlock();
      if (!skip) write(entry);
      lock.lock();
      --pending;
    }
    if (fd >= 0) ::close(fd);
    fd = -1;
    done = true;
    finished.notify_all();
  }
};

Recorder::Recorder(std::filesystem::path file, bool make_directory, std::string problem, std::FILE* errors,
                   std::string child)
    : shared_(std::make_shared<Shared>()),
      start_text_(local_time_text(std::chrono::system_clock::now())),
      child_(std::move(child)),
      start_(std::chrono::steady_clock::now()) {
  shared_->file = std::move(file);
  shared_->make_directory = make_directory;
  shared_->problem = std::move(problem);
  shared_->errors = errors;
  // The writer holds the shared state as well: left behind, it keeps what it uses.
  writer_ = std::thread([shared = shared_] { shared->run(); });
}

Recorder::~Recorder() { close(std::chrono::steady_clock::now() + kCloseWait); }

void Recorder::finish() {
  const std::lock_guard lock(shared_->mutex);
  shared_->stop = true;
  shared_->wake.notify_one();
}

bool Recorder::finished() const {
  const std::lock_guard lock(shared_->mutex);
  return shared_->done;
}

void Recorder::close(std::chrono::steady_clock::time_point deadline) {
  if (closed_) return;
  closed_ = true;
  finish();
  std::unique_lock lock(shared_->mutex);
  const bool done = shared_->finished.wait_until(lock, deadline, [this] { return shared_->done; });
  if (!done) {
    const std::size_t left = shared_->pending;
    shared_->tell_locked("the progress record " + shared_->file.string() + " does not answer; " + std::to_string(left) +
                         (left == 1 ? " answer is" : " answers are") + " not recorded");
    shared_->abandoned = true;
  }
  lock.unlock();
  if (done) {
    writer_.join();
  } else {
    writer_.detach();
  }
}

void Recorder::add(Entry entry) {
  entry.child = child_;
  entry.start = start_text_;
  entry.time = local_time_text(std::chrono::system_clock::now());
  entry.ms = std::min<long long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count(), kMaxMs);
  const std::lock_guard lock(shared_->mutex);
  if (shared_->failed || shared_->stop) return;
  if (shared_->queue.size() >= kQueuedAnswers) {
    if (!shared_->told_full) {
      shared_->told_full = true;
      shared_->tell_locked("the progress record " + shared_->file.string() +
                           " does not take answers in time; some answers are not recorded");
    }
    return;
  }
  shared_->queue.push_back(std::move(entry));
  ++shared_->pending;
  shared_->wake.notify_one();
}

ReadResult read_record(const std::filesystem::path& file, std::uintmax_t max_bytes) {
  ReadResult result;
  // Opened without waiting: a pipe with no writer would hold the open.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    result.error = std::strerror(errno);
    return result;
  }
  struct stat st {};
  std::string text;
  if (::fstat(fd, &st) != 0) {
    result.error = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    result.error = "not a regular file";
  } else {
    result.size = static_cast<std::uintmax_t>(st.st_size);
    result.device = st.st_dev;
    result.inode = st.st_ino;
    if (read_tail(fd, result.size, max_bytes, text)) {
      result.read = text.size();
      result.lines = parse_lines(text);
    } else {
      result.error = std::strerror(errno);
    }
  }
  ::close(fd);
  return result;
}

}  // namespace heshbon::record
