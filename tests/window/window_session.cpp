/*
 * Runs heshbon in an X session of its own and compares what its window shows with an indexed
 * screen image. start() spawns a shell script in a new process group, waits for the file that
 * gives the display and heshbon's pid, then opens a pidfd and looks up the window. Key presses and
 * window dumps after that are shell commands that find the server through DISPLAY, which start()
 * sets in the test's own environment. ends_within() collects a normal exit, while stop() ends the
 * whole group and is also run by the destructor and before each new start.
 */
#include "window_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "host/display/window_geometry.h"
#include "process.h"
#include "support/run_heshbon.h"

extern char** environ;

namespace heshbon::test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// Waits up to limit for the process behind the pidfd to end.
bool ended(int pidfd, std::chrono::milliseconds limit) {
  pollfd fd{pidfd, POLLIN, 0};
  for (const auto until = Clock::now() + limit;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    // A negative timeout would make poll wait forever, so time already past counts as 0. A limit
    // of 0 therefore still checks once.
    const int n = poll(&fd, 1, static_cast<int>(std::max<long long>(left, 0)));
    if (n > 0) return true;
    if (n == 0 || left <= 0) return false;  // an interruption (n < 0) polls again
  }
}

// Gives -1 on failure. A pidfd can be polled for a process that is not our child, which waitpid
// cannot do.
int pidfd_of(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

}  // namespace

WindowSession::WindowSession(fs::path dir) : dir_(std::move(dir)) {
  // Creates dir_ as well, so it has to come before the two files written there.
  fs::create_directories(dir_ / "state");
  std::ofstream(dir_ / "lsan.supp") << "leak:libdbus-1.so\n";
  write_x_session_script(dir_ / "session.sh");
}

WindowSession::~WindowSession() { stop(); }

// Gives the first tool not found, or an empty string when all are there.
std::string WindowSession::missing_tool() {
  for (const char* tool : {"Xvfb", "xdotool", "xwd", "xprop", "xwininfo", "openbox"})
    if (!have_command(tool)) return tool;
  return {};
}

bool WindowSession::headless_screen(const std::string& keys, host::IndexedImage& out, std::string* error) const {
  const fs::path frames = dir_ / "headless";
  // A final.png left by an earlier run could otherwise be taken for this one's.
  fs::remove_all(frames);
  const int status = std::system(
      ("'" HESHBON_BINARY "' --headless --frames '" + frames.string() + "' --keys '" + keys + "' >/dev/null 2>&1")
          .c_str());
  // Exit code 3 is the only one accepted here; a normal end with 0 is an error too.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 3) {
    *error = "the headless run of '" + keys + "' did not end waiting for a key";
    return false;
  }
  return host::read_png_indexed(frames / "final.png", out, error);
}

bool WindowSession::start(const std::vector<std::string>& args, bool window_manager, std::string* error,
                          const std::string& screen, const std::vector<std::string>& heshbon_env) {
  stop();
  const fs::path display_file = dir_ / "display";
  // The wait below takes the file's existence as the sign that the server is up, so an old one
  // would end it at once.
  fs::remove(display_file);
  // The records and the user's own data in the test's folder; the bundled data found as
  // installed, never another folder of the machine's; SDL's silent audio, no sound
  // server. For heshbon alone: the window manager finds its own files as usual.
  std::vector<std::string> argv = {
    "sh",
    (dir_ / "session.sh").string(),
    display_file.string(),
    window_manager ? "wm" : "bare",
    screen,
    "env",
    "XDG_STATE_HOME=" + (dir_ / "state").string(),
    "XDG_DATA_HOME=" + (dir_ / "share").string(),
    "XDG_DATA_DIRS=" + (dir_ / "none").string(),
    "SDL_AUDIODRIVER=dummy",
#if HESHBON_ADDRESS_SANITIZER
    // The system's GL driver and D-Bus library keep memory to the
    // end, which LeakSanitizer would report: draw without GL and pass
    // over D-Bus. Leaks of our own still count.
    "SDL_RENDER_DRIVER=software",
    "LSAN_OPTIONS=print_suppressions=0:suppressions=" + (dir_ / "lsan.supp").string(),
#endif
  };
  // env reads its assignments in order, so these override the ones above. They must stand before
  // the binary, since env runs the first word without an equals sign.
  argv.insert(argv.end(), heshbon_env.begin(), heshbon_env.end());
  argv.push_back(HESHBON_BINARY);
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
  // These point into the strings of argv and env, which must not change until the spawn is done.
  std::vector<char*> cargs, cenv;
  for (std::string& a : argv) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  for (std::string& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, (dir_ / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&files, 2, (dir_ / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 makes the child the leader of a new group numbered by its own pid, so stop() can
  // signal the script and its children without hitting the test.
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, cargs[0], &files, &attr, cargs.data(), cenv.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) {
    *error = "cannot start the session's script";
    return false;
  }
  group_ = pid;
  for (const auto until = Clock::now() + 30s; !fs::exists(display_file); std::this_thread::sleep_for(20ms)) {
    if (Clock::now() > until || waitpid(group_, nullptr, WNOHANG) == group_) {
      *error = "the X server did not start: " + read_text(dir_ / "err");
      return false;
    }
  }
  std::istringstream lines(read_text(display_file));
  std::string display, pid_line;
  std::getline(lines, display);
  std::getline(lines, pid_line);
  // Set in this process, because the tools started by run() and output() inherit its environment.
  setenv("DISPLAY", display.c_str(), 1);
  unsetenv("XAUTHORITY");
  heshbon_ = static_cast<pid_t>(std::atoi(pid_line.c_str()));
  pidfd_ = pidfd_of(heshbon_);
  if (pidfd_ < 0) {
    *error = "cannot follow heshbon's process";
    return false;
  }
  // The search waits for a visible window, for 30 seconds at most. No output turns into 0, which
  // is treated as no window.
  window_ = std::strtoul(output("timeout 30 xdotool search --sync --onlyvisible --name 'heshbon$' | head -n 1").c_str(),
                         nullptr, 10);
  if (window_ == 0) {
    *error = "no window named heshbon appeared; stderr: " + read_text(dir_ / "err");
    return false;
  }
  return true;
}

// Gives the wait status from std::system, not the bare exit code; 0 still means success.
int WindowSession::run(const std::string& command) const { return std::system(command.c_str()); }

// The command's exit status is dropped, and a failed popen gives an empty string.
std::string WindowSession::output(const std::string& command) const {
  std::string out;
  if (std::FILE* p = popen(command.c_str(), "r")) {
    char buf[256];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// The keys go unquoted into the shell, so "Down Return" is sent as two key presses.
void WindowSession::keys(const std::string& keys) const { run("xdotool key --delay 60 " + keys + " 2>/dev/null"); }

bool WindowSession::dump(XwdImage& shot, std::string* error) const {
  const fs::path file = dir_ / "shot.xwd";
  if (run("xwd -silent -id " + window() + " -out '" + file.string() + "' 2>/dev/null") != 0) {
    *error = "the window cannot be dumped (not shown)";
    return false;
  }
  return read_xwd(file, shot, error);
}

// Gives an empty string when all pixels match, otherwise the first mismatch, row by row.
std::string WindowSession::difference(const XwdImage& shot, const host::IndexedImage& screen) {
  // Each screen pixel looked at in the middle of the window pixels that show it.
  const host::ScreenRect place = host::letterbox(shot.width, shot.height);
  for (int sy = 0; sy < screen.height; ++sy) {
    for (int sx = 0; sx < screen.width; ++sx) {
      // With 320 screen pixels over 960 window pixels and place.x 0, sx 0 gives 960 / 640 = 1 and
      // sx 1 gives 2880 / 640 = 4, the middles of 0 to 2 and 3 to 5.
      const int x = place.x + (2 * sx + 1) * place.w / (2 * screen.width);
      const int y = place.y + (2 * sy + 1) * place.h / (2 * screen.height);
      const std::uint32_t expected = screen.palette[screen.indices[static_cast<std::size_t>(sy) * screen.width + sx]];
      const std::uint32_t got = shot.rgb[static_cast<std::size_t>(y) * shot.width + x];
      if (got != expected) {
        char buf[120];
        std::snprintf(buf, sizeof buf, "screen pixel (%d, %d) is %06X, not %06X", sx, sy, got, expected);
        return buf;
      }
    }
  }
  return {};
}

std::string WindowSession::shows(const host::IndexedImage& screen) const {
  return dumps_until([&screen](const XwdImage& shot) { return difference(shot, screen); });
}

void WindowSession::signal(int sig) const {
  // kill() takes 0 and negative numbers as whole groups of processes, hence the check.
  if (heshbon_ > 0) kill(heshbon_, sig);
}

bool WindowSession::running() {
  if (pidfd_ < 0) return false;
  return !ended(pidfd_, 0ms);
}

// On false, *code is untouched and the session's state is kept, so stop() can still end it.
bool WindowSession::ends_within(std::chrono::milliseconds limit, int* code, Clock::duration* took) {
  const auto t0 = Clock::now();
  if (pidfd_ < 0 || !ended(pidfd_, limit)) return false;
  if (took != nullptr) *took = Clock::now() - t0;
  // The session's script gives heshbon's exit code once its X server has gone too.
  const int leader = pidfd_of(group_);
  if (leader >= 0) {
    ended(leader, 30000ms);
    close(leader);
  }
  int status = 0;
  // Does not block: a script still running after the wait above gives 0 here, and so false.
  if (waitpid(group_, &status, WNOHANG) != group_) return false;
  *code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // The script has been reaped and its pid may be reused, so stop() must no longer signal it.
  group_ = -1;
  close(pidfd_);
  pidfd_ = -1;
  return true;
}

// Leaves out the lines that begin with "CRITICAL: " and ends each remaining one with a newline.
std::string WindowSession::err() const {
  std::istringstream in(read_text(dir_ / "err"));
  std::string ours;
  for (std::string line; std::getline(in, line);)
    if (line.rfind("CRITICAL: ", 0) != 0) ours += line + "\n";
  return ours;
}

// Can be called repeatedly or before any start; without a group it only closes the pidfd.
void WindowSession::stop() {
  if (pidfd_ >= 0) close(pidfd_);
  pidfd_ = -1;
  if (group_ <= 0) return;
  kill(-group_, SIGTERM);
  // Opening this after the signal is sound: a child keeps its pid until it is waited for, even if
  // it has already ended.
  const int leader = pidfd_of(group_);
  // The group gets 5 seconds to end by itself; without a pidfd to wait on, it is killed at once.
  if (leader < 0 || !ended(leader, 5000ms)) kill(-group_, SIGKILL);
  if (leader >= 0) close(leader);
  waitpid(group_, nullptr, 0);
  group_ = -1;
}

}  // namespace heshbon::test
