// The heshbon executable in its window: under a virtual X server, driven with real X
// input (xdotool) and looked at with window dumps (xwd); and without any display.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/png_io.h"
#include "support/test_machine.h"
#include "window_x11.h"

extern char** environ;

#if defined(__SANITIZE_ADDRESS__)
#define HESHBON_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HESHBON_ADDRESS_SANITIZER 1
#endif
#endif

namespace heshbon::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool have_command(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A process of ours, in a process group of its own so that everything it started can be
// ended with it.
class Child {
 public:
  // unset: names of environment variables to leave out; set: NAME=VALUE entries to add.
  Child(const std::vector<std::string>& argv, const fs::path& out, const fs::path& err,
        const std::vector<std::string>& unset = {}, const std::vector<std::string>& set = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      bool keep = true;
      for (const std::string& name : unset) keep = keep && entry.rfind(name + "=", 0) != 0;
      for (const std::string& added : set) keep = keep && entry.rfind(added.substr(0, added.find('=') + 1), 0) != 0;
      if (keep) env.push_back(entry);
    }
    env.insert(env.end(), set.begin(), set.end());
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    if (posix_spawnp(&pid_, args[0], &files, &attr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&files);
  }
  ~Child() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);
    if (!wait(5s)) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  bool running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    pid_ = -1;
    return false;
  }
  // Waits up to limit for the end; true when it ended (then code() is its exit code).
  bool wait(std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (running()) {
      if (Clock::now() >= until) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }
  int code() const { return code_; }

 private:
  pid_t pid_ = -1;
  int code_ = -1;
};

// The screen as the headless host renders it when the program first waits for a key:
// the sound-mode menu.
bool headless_first_frame(const fs::path& data, const fs::path& frames, host::IndexedImage& out, std::string* error) {
  const int status = std::system(("'" HESHBON_BINARY "' --headless --data '" + data.string() + "' --frames '" +
                                  frames.string() + "' >/dev/null 2>&1")
                                     .c_str());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 3) {
    *error = "the headless run did not end waiting for a key";
    return false;
  }
  return host::read_png_indexed(frames / "final.png", out, error);
}

// Compares a window dump with the screen drawn at whole-number scale inside it.
std::string compare(const XwdImage& shot, const host::IndexedImage& screen, int x0, int y0, int scale) {
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const int sx = (x - x0) / scale, sy = (y - y0) / scale;
      const bool inside = x >= x0 && y >= y0 && sx < screen.width && sy < screen.height;
      const std::uint32_t expected =
          inside ? screen.palette[screen.indices[static_cast<std::size_t>(sy) * screen.width + sx]] : 0x000000;
      const std::uint32_t got = shot.rgb[static_cast<std::size_t>(y) * shot.width + x];
      if (got != expected) {
        char buf[120];
        std::snprintf(buf, sizeof buf, "pixel (%d, %d) is %06X, not %06X", x, y, got, expected);
        return buf;
      }
    }
  }
  return {};
}

// heshbon in a window on a virtual X server of its own.
class WindowRun : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"xvfb-run", "xauth", "xdotool", "xwd"})
      if (!have_command(tool)) GTEST_SKIP() << tool << " is missing (scripts/setup.sh installs it)";
    fs::create_directories(dir_.path() / "data");
    // Tells the test which display the server got, then becomes heshbon.
    std::ofstream(dir_.path() / "run.sh") << "printf '%s\\n%s\\n' \"$DISPLAY\" \"$XAUTHORITY\" > \"$1.tmp\"\n"
                                             "mv \"$1.tmp\" \"$1\"\n"
                                             "shift\n"
                                             "exec \"$@\"\n";
  }

  // Starts heshbon and waits for its window; false (with a failure) if it does not come.
  bool start() {
    const fs::path display_file = dir_.path() / "display";
    std::vector<std::string> env;
#if HESHBON_ADDRESS_SANITIZER
    // The system's GL driver and D-Bus library keep memory to the end, which LeakSanitizer
    // would report: draw without GL and pass over D-Bus. Leaks of our own still count.
    const fs::path suppressions = dir_.path() / "lsan.supp";
    std::ofstream(suppressions) << "leak:libdbus-1.so\n";
    env = {"SDL_RENDER_DRIVER=software", "SDL_FRAMEBUFFER_ACCELERATION=0",
           "LSAN_OPTIONS=print_suppressions=0:suppressions=" + suppressions.string()};
#endif
    started_ = Clock::now();
    child_.emplace(std::vector<std::string>{"xvfb-run", "-a", "-s", "-screen 0 1600x1200x24", "sh",
                                            (dir_.path() / "run.sh").string(), display_file.string(), HESHBON_BINARY,
                                            "--data", (dir_.path() / "data").string()},
                   dir_.path() / "out", dir_.path() / "err", std::vector<std::string>{}, env);
    if (!child_->started()) {
      ADD_FAILURE() << "cannot start xvfb-run";
      return false;
    }
    const auto until = Clock::now() + 30s;
    while (!fs::exists(display_file)) {
      if (!child_->running() || Clock::now() > until) {
        ADD_FAILURE() << "the X server did not start: " << read_text(dir_.path() / "err");
        return false;
      }
      std::this_thread::sleep_for(20ms);
    }
    std::istringstream lines(read_text(display_file));
    std::string display, authority;
    std::getline(lines, display);
    std::getline(lines, authority);
    setenv("DISPLAY", display.c_str(), 1);
    setenv("XAUTHORITY", authority.c_str(), 1);
    const std::string found = x("timeout 30 xdotool search --sync --onlyvisible --name '^heshbon$'");
    window_ = std::strtoul(found.c_str(), nullptr, 10);
    if (window_ == 0) {
      ADD_FAILURE() << "no window named heshbon appeared; stderr: " << read_text(dir_.path() / "err");
      return false;
    }
    return true;
  }

  // Runs an X client command and returns its standard output.
  std::string x(const std::string& command) {
    std::string out;
    if (std::FILE* p = popen(command.c_str(), "r")) {
      char buf[256];
      for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
      pclose(p);
    }
    return out;
  }
  std::string window_id() const { return std::to_string(window_); }

  void type_keys(const std::string& keys) {
    ASSERT_EQ(std::system(("xdotool windowfocus --sync " + window_id() + " key --delay 50 " + keys).c_str()), 0);
  }

  // Takes window dumps until the window shows screen at scale in its top-left corner
  // (x0, y0), for up to 10 s; the last difference otherwise.
  std::string window_shows(const host::IndexedImage& screen, int x0, int y0, int scale, int width, int height) {
    std::string problem = "no window dump";
    const fs::path shot_file = dir_.path() / "shot.xwd";
    for (const auto until = Clock::now() + 10s; Clock::now() < until; std::this_thread::sleep_for(100ms)) {
      if (std::system(("xwd -silent -id " + window_id() + " -out '" + shot_file.string() + "'").c_str()) != 0) continue;
      XwdImage shot;
      if (!read_xwd(shot_file, shot, &problem)) continue;
      if (shot.width != width || shot.height != height) {
        problem = "the window is " + std::to_string(shot.width) + "x" + std::to_string(shot.height);
        continue;
      }
      problem = compare(shot, screen, x0, y0, scale);
      if (problem.empty()) return {};
    }
    return problem;
  }

  // Waits for heshbon (and the X server) to end; its exit code, or -1 after 60 s.
  int finish() {
    if (!child_->wait(60s)) return -1;
    elapsed_ = Clock::now() - started_;
    return child_->code();
  }

  TempDir dir_;
  std::optional<Child> child_;
  unsigned long window_ = 0;
  Clock::time_point started_;
  Clock::duration elapsed_{};
};

TEST_F(WindowRun, ShowsTheScreenScaledTakesKeysAndEndsOnEscAtTheMainMenu) {
  host::IndexedImage menu;
  std::string error;
  ASSERT_TRUE(headless_first_frame(dir_.path() / "data", dir_.path() / "frames", menu, &error)) << error;
  ASSERT_TRUE(start());

  // On a 1600x1200 display the window opens at scale 2.
  EXPECT_EQ(window_shows(menu, 0, 0, 2, 1280, 960), "");
  // Made wider than 4:3, it keeps square pixels between black bars (scale 1 is kept at
  // this size: 640 is near enough to the 666 pixels of a fitted width).
  ASSERT_EQ(std::system(("xdotool windowsize --sync " + window_id() + " 1000 500").c_str()), 0);
  EXPECT_EQ(window_shows(menu, 180, 10, 1, 1000, 500), "");

  // '2' (no voice) at the sound-mode menu, then Esc, typed ahead, at the main menu.
  type_keys("2 Escape");
  EXPECT_EQ(finish(), 0);
  EXPECT_LT(elapsed_, 60s);
  EXPECT_EQ(read_text(dir_.path() / "err"), "");
  EXPECT_EQ(read_text(dir_.path() / "out"), "");
}

class WindowClose : public WindowRun, public ::testing::WithParamInterface<const char*> {};

TEST_P(WindowClose, EndsTheProgramWithExitCodeZero) {
  ASSERT_TRUE(start());
  const std::string keys = GetParam();
  if (!keys.empty()) {
    type_keys(keys);
    std::this_thread::sleep_for(300ms);
  }
  std::string error;
  ASSERT_TRUE(ask_window_to_close(window_, &error)) << error;
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(read_text(dir_.path() / "err"), "");
}

// Closed while the program waits for a key at the sound-mode menu, and while it pauses
// in the title sequence.
INSTANTIATE_TEST_SUITE_P(WhileWaiting, WindowClose, ::testing::Values("", "2"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                           return std::string(*p.param ? "InTheTitle" : "AtTheMenu");
                         });

// No X display, no Wayland socket (a desktop's would be found in XDG_RUNTIME_DIR).
TEST(WindowNoDisplay, SaysSoInOneLineAndExitsWithOne) {
  TempDir dir;
  fs::create_directories(dir.path() / "data");
  Child child({HESHBON_BINARY, "--data", (dir.path() / "data").string()}, dir.path() / "out", dir.path() / "err",
              {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "SDL_VIDEODRIVER"});
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.wait(30s)) << "heshbon did not end without a display";
  EXPECT_EQ(child.code(), 1);
  const std::string err = read_text(dir.path() / "err");
  EXPECT_NE(err.find("--headless"), std::string::npos) << err;
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err.find('\n'), err.size() - 1) << "more than one line: " << err;
  EXPECT_EQ(read_text(dir.path() / "out"), "");
}

}  // namespace
}  // namespace heshbon::test
