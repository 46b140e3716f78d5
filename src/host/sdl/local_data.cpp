#include "host/sdl/local_data.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>

namespace heshbon::host {

namespace fs = std::filesystem;

struct LocalData::State {
  std::atomic<bool> done{false};
  std::mutex mutex;
  std::optional<fs::path> folder;  // guarded by mutex
  bool abandoned = false;          // guarded by mutex: the owner went; the copy removes itself
};

namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Copies one regular file of at most `room` bytes; false otherwise. Opened without
// waiting (a pipe or a device in the folder is refused, not waited for).
bool copy_file(const fs::path& from, const fs::path& to, std::uintmax_t room, std::uintmax_t* copied) {
  const int in = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st {};
  bool ok = fstat(in, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) <= room;
  int out = -1;
  if (ok) {
    out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ok = out >= 0;
  }
  char buf[65536];
  std::uintmax_t total = 0;
  while (ok) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0 || (total += static_cast<std::uintmax_t>(n)) > room) {
      ok = false;
      break;
    }
    for (ssize_t off = 0; ok && off < n;) {
      const ssize_t w = ::write(out, buf + off, static_cast<std::size_t>(n - off));
      ok = w > 0;
      off += w > 0 ? w : 0;
    }
  }
  if (out >= 0 && ::close(out) != 0) ok = false;
  ::close(in);
  if (ok) *copied += total;
  return ok;
}

std::optional<fs::path> make_copy(const std::vector<fs::path>& folders) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  fs::path base = runtime != nullptr && *runtime == '/' ? fs::path(runtime) : fs::temp_directory_path(ec);
  if (ec || base.empty()) return std::nullopt;
  std::string pattern = (base / "heshbon-data-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  const fs::path dir = pattern;
  std::set<std::string> taken;
  std::uintmax_t copied = 0;
  bool ok = true;
  for (const fs::path& folder : folders) {
    for (fs::directory_iterator it(folder, ec), end; ok && !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (!it->is_regular_file(ec) || !taken.insert(lower(name)).second) continue;
      // Files the program does not read (a README) may be skipped, but a copy that
      // leaves out one it reads would hide it: any file that cannot be copied ends the copy.
      ok = taken.size() <= LocalData::kMostFiles &&
           copy_file(it->path(), dir / name, LocalData::kMostBytes - copied, &copied);
    }
    if (ec) ok = false;
    if (!ok) break;
  }
  if (!ok) {
    fs::remove_all(dir, ec);
    return std::nullopt;
  }
  return dir;
}

}  // namespace

LocalData::LocalData(std::vector<fs::path> folders) : state_(std::make_shared<State>()) {
  std::thread([state = state_, folders = std::move(folders)] {
    std::optional<fs::path> made = make_copy(folders);
    const std::lock_guard lock(state->mutex);
    if (state->abandoned && made) {
      std::error_code ec;
      fs::remove_all(*made, ec);
      made.reset();
    }
    state->folder = made;
    state->done = true;
  }).detach();
}

LocalData::~LocalData() {
  const std::lock_guard lock(state_->mutex);
  state_->abandoned = true;
  if (state_->folder) {
    std::error_code ec;
    fs::remove_all(*state_->folder, ec);
  }
}

bool LocalData::done() const { return state_->done.load(); }

std::optional<fs::path> LocalData::folder() const {
  const std::lock_guard lock(state_->mutex);
  return state_->folder;
}

}  // namespace heshbon::host
