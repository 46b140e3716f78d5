#include "host/sdl/local_data.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "host/data_check.h"

namespace heshbon::host {

namespace fs = std::filesystem;

struct LocalData::State {
  std::atomic<bool> examined{false};
  std::atomic<bool> data_missing{false};  // set before examined
  std::atomic<bool> done{false};
  std::mutex mutex;
  std::function<void()> on_change;  // guarded by mutex
  Result result;                    // guarded by mutex
  bool abandoned = false;           // guarded by mutex: the owner went; the copy removes itself

  void changed() {
    const std::lock_guard lock(mutex);
    if (!abandoned && on_change) on_change();
  }
};

namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string reason_of(int error) { return std::generic_category().message(error); }

// The entries of a folder whose names are the program's files' (whatever their case),
// by the name as the program spells it, in the order the machine's search takes them:
// the exact name first, then the others as the folder lists them.
std::map<std::string, std::vector<fs::path>> program_entries(const fs::path& folder) {
  std::map<std::string, std::vector<fs::path>> found;
  for (const std::string& name : program_data_files()) found[name];
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const auto spot = found.find(lower(name));
    if (spot == found.end()) continue;
    auto& paths = spot->second;
    paths.insert(name == spot->first ? paths.begin() : paths.end(), it->path());
  }
  return found;
}

// Of a name's entries, the one the machine opens (the first regular file), else the
// first, to be named as unusable; none without entries.
std::optional<fs::path> pick(const std::vector<fs::path>& paths) {
  for (const fs::path& p : paths) {
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) return p;
  }
  if (paths.empty()) return std::nullopt;
  return paths.front();
}

// Opens a file to read without waiting (a pipe or a device is refused, not waited for):
// its descriptor and size, or -1 with why not in *why.
int open_regular(const fs::path& path, std::uintmax_t* size, std::string* why) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *why = "cannot be opened: " + reason_of(errno);
    return -1;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = S_ISDIR(st.st_mode) ? "a folder, not a file" : "not a regular file";
    ::close(fd);
    return -1;
  }
  *size = static_cast<std::uintmax_t>(st.st_size);
  return fd;
}

// Reads at most `most` bytes of an open file into *out; false with why not (a read error,
// or more than `most` bytes, the file grown since it was looked at).
bool read_at_most(int fd, std::uintmax_t most, std::vector<std::uint8_t>* out, std::string* why) {
  out->clear();
  std::uint8_t buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      *why = "cannot be read: " + reason_of(errno);
      return false;
    }
    if (out->size() + static_cast<std::size_t>(n) > most) {
      *why = "larger than it may be";
      return false;
    }
    out->insert(out->end(), buf, buf + n);
  }
}

bool write_file(const fs::path& to, const std::vector<std::uint8_t>& bytes) {
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) return false;
  bool ok = true;
  for (std::size_t off = 0; ok && off < bytes.size();) {
    const ssize_t w = ::write(out, bytes.data() + off, bytes.size() - off);
    ok = w > 0;
    off += w > 0 ? static_cast<std::size_t>(w) : 0;
  }
  return ::close(out) == 0 && ok;
}

// A user's file as the program would read it: its bytes, or why the program cannot use it.
std::optional<std::vector<std::uint8_t>> usable(const std::string& name, const fs::path& path, std::string* why) {
  std::uintmax_t size = 0;
  const int fd = open_regular(path, &size, why);
  if (fd < 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bool ok = size <= kMostUserFileBytes;
  if (!ok) *why = "larger than 4 MiB";
  if (ok) ok = read_at_most(fd, kMostUserFileBytes, &bytes, why);
  ::close(fd);
  if (ok) *why = check_data_file(name, bytes);
  if (!ok || !why->empty()) return std::nullopt;
  return bytes;
}

// A private folder for the copy: in the user's runtime folder, else the temporary one.
std::optional<fs::path> make_folder(std::string* why) {
  std::vector<fs::path> bases;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/')
    bases.emplace_back(runtime);
  std::error_code ec;
  if (fs::path tmp = fs::temp_directory_path(ec); !ec && !tmp.empty()) bases.push_back(tmp);
  *why = "no temporary folder";
  for (const fs::path& base : bases) {
    std::string pattern = (base / "heshbon-data-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) return fs::path(pattern);
    *why = base.string() + ": " + reason_of(errno);
  }
  return std::nullopt;
}

std::string joined(const std::vector<std::string>& names) {
  std::string s;
  for (const std::string& n : names) s += (s.empty() ? "" : ", ") + n;
  return s;
}

LocalData::Result make_copy(const std::vector<fs::path>& user_folders, const fs::path& data_folder,
                            const std::function<void(bool missing)>& examined) {
  LocalData::Result r;
  std::error_code ec;
  r.data_missing = !fs::is_directory(data_folder, ec);
  examined(r.data_missing);
  if (r.data_missing) return r;
  std::string why;
  r.folder = make_folder(&why);
  if (!r.folder) {
    r.whole = false;
    r.notes.push_back("heshbon: cannot copy the data files to this computer's disk (" + why + "); reading them from " +
                      data_folder.string() + ", without your own");
    return r;
  }
  std::vector<std::map<std::string, std::vector<fs::path>>> users;
  for (const fs::path& folder : user_folders) users.push_back(program_entries(folder));
  const auto bundled = program_entries(data_folder);
  std::uintmax_t copied = 0;
  std::vector<std::string> left;
  for (const std::string& name : program_data_files()) {
    const fs::path to = *r.folder / name;
    bool taken = false;
    for (const auto& user : users) {
      const std::optional<fs::path> path = pick(user.at(name));
      if (!path || taken) continue;
      const auto bytes = usable(name, *path, &why);
      if (bytes && write_file(to, *bytes)) {
        copied += bytes->size();
        taken = true;
      } else {
        if (bytes) why = "cannot be copied";
        fs::remove(to, ec);
        r.refused.push_back(path->filename().string());
        r.notes.push_back("heshbon: cannot use " + path->string() + " (" + why + "); using the bundled " + name +
                          " instead");
      }
    }
    if (taken) continue;
    // The bundled file as it is, whatever it holds: the program meets it as it always has.
    const std::optional<fs::path> path = pick(bundled.at(name));
    if (!path) continue;
    std::uintmax_t size = 0;
    const int fd = open_regular(*path, &size, &why);
    if (fd < 0) continue;  // the machine's search passes over it too
    std::vector<std::uint8_t> bytes;
    const bool ok = size <= LocalData::kMostBytes - copied &&
                    read_at_most(fd, LocalData::kMostBytes - copied, &bytes, &why) && write_file(to, bytes);
    ::close(fd);
    if (ok) {
      copied += bytes.size();
    } else {
      fs::remove(to, ec);
      left.push_back(path->filename().string());
    }
  }
  if (!left.empty()) {
    r.whole = false;
    r.notes.push_back("heshbon: " + joined(left) + " not copied (unreadable, or over " +
                      std::to_string(LocalData::kMostBytes >> 20) + " MiB in all); reading them from " +
                      data_folder.string());
  }
  return r;
}

}  // namespace

LocalData::LocalData(std::vector<fs::path> user_folders, fs::path data_folder, std::function<void()> on_change)
    : state_(std::make_shared<State>()) {
  state_->on_change = std::move(on_change);
  std::thread([state = state_, user_folders = std::move(user_folders), data_folder = std::move(data_folder)] {
    Result made = make_copy(user_folders, data_folder, [&state](bool missing) {
      state->data_missing = missing;
      state->examined = true;
      state->changed();
    });
    {
      const std::lock_guard lock(state->mutex);
      if (state->abandoned && made.folder) {
        std::error_code ec;
        fs::remove_all(*made.folder, ec);
        made.folder.reset();
      }
      state->result = std::move(made);
      state->done = true;
    }
    state->changed();
  }).detach();
}

LocalData::~LocalData() {
  const std::lock_guard lock(state_->mutex);
  state_->abandoned = true;
  if (state_->result.folder) {
    std::error_code ec;
    fs::remove_all(*state_->result.folder, ec);
  }
}

bool LocalData::examined() const { return state_->examined.load(); }

bool LocalData::data_missing() const { return state_->data_missing.load(); }

bool LocalData::done() const { return state_->done.load(); }

LocalData::Result LocalData::result() const {
  const std::lock_guard lock(state_->mutex);
  return state_->result;
}

}  // namespace heshbon::host
