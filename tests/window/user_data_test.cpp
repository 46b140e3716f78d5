// A parent's own pictures and voice in the window, started as a user starts it: no
// --data, the data found where it is installed ($XDG_DATA_DIRS), the user's own folder
// in $XDG_DATA_HOME. The user's picture is seen on the screen and the user's clip heard
// in the sound (SDL's disk audio driver writes it to a file); damaged files of the
// user's are each named in one line, and the bundled ones shown instead. Each run has an
// X server of its own, found through -displayfd.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/png_io.h"
#include "process.h"
#include "sound/voc_files.h"
#include "support/run_heshbon.h"
#include "support/test_machine.h"
#include "window_x11.h"

namespace heshbon::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

void write(const fs::path& p, const Bytes& bytes) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A 1 kHz square wave, `samples` long, for a clip at 20000 Hz (time constant 206).
constexpr std::uint8_t k20kHz = 206;
Bytes square(std::size_t samples) {
  Bytes b;
  for (std::size_t i = 0; i < samples; ++i) b.push_back(i % 20 < 10 ? 160 : 96);
  return b;
}

// The screen as the headless host renders it at the key wait after the keys given, from
// the data folder and, with user_home, the user's folder in it.
bool headless_screen(const fs::path& data, const std::optional<fs::path>& user_home, const std::string& keys,
                     const fs::path& frames, host::IndexedImage& out, std::string* error) {
  std::vector<std::string> args;
  if (user_home) args = {"XDG_DATA_HOME=" + user_home->string()};
  args.insert(args.end(),
              {HESHBON_BINARY, "--headless", "--data", data.string(), "--frames", frames.string(), "--keys", keys});
  if (user_home) args.push_back("--user-data");
  const RunResult r = run_program("/usr/bin/env", args);
  if (r.exit_code != 3) {
    *error = "the headless run of '" + keys + "' ended with " + std::to_string(r.exit_code) + ": " + r.err;
    return false;
  }
  return host::read_png_indexed(frames / "final.png", out, error);
}

// The longest stretch of the sound, in 10 ms windows, that is mostly a 1 kHz tone (the
// user's clip; the bundled voice, the beeps and the title tune have no such stretch),
// and whether it has ended (the sound goes on after it).
struct ToneRun {
  std::size_t windows = 0;
  bool ended = false;
};
ToneRun tone_windows(const fs::path& raw) {
  std::ifstream in(raw, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  constexpr std::size_t kWindow = 480;
  const double w = 2 * M_PI * 1000.0 / 48000.0;
  std::size_t run = 0;
  ToneRun longest;
  for (std::size_t at = 0; at + 2 * kWindow <= bytes.size(); at += 2 * kWindow) {
    double s1 = 0, s2 = 0, energy = 0;
    for (std::size_t i = 0; i < kWindow; ++i) {
      const auto lo = static_cast<std::uint8_t>(bytes[at + 2 * i]),
                 hi = static_cast<std::uint8_t>(bytes[at + 2 * i + 1]);
      const double x = static_cast<std::int16_t>(lo | hi << 8);
      const double s0 = x + 2 * std::cos(w) * s1 - s2;
      s2 = s1;
      s1 = s0;
      energy += x * x;
    }
    const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
    // A sine's share of the window's energy is 1 here, a square wave's 0.81.
    const bool tone = energy > kWindow * 300.0 * 300.0 && power / (energy * kWindow / 2) > 0.5;
    if (!tone && run > 0 && run >= longest.windows) longest = {run, true};
    run = tone ? run + 1 : 0;
    if (run > longest.windows) longest = {run, false};
  }
  return longest;
}

class WindowUserData : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "xwd", "xprop"})
      if (!have_command(tool)) GTEST_SKIP() << tool << " is missing (scripts/setup.sh installs it)";
    // The data as installed: heshbon/ in a folder of $XDG_DATA_DIRS.
    fs::create_directories(installed());
    fs::copy(fs::path(HESHBON_SOURCE_DIR) / "data", installed());
    fs::create_directories(user());
  }

  fs::path installed() const { return dir_.path() / "share" / "heshbon"; }
  fs::path user_home() const { return dir_.path() / "home-data"; }
  fs::path user() const { return user_home() / "heshbon"; }
  fs::path sound_file() const { return dir_.path() / "sound.raw"; }

  // Starts an X server of the test's own; false (with a failure) if it does not.
  bool start_display() {
    int display_fd = -1;
    xvfb_.emplace(
        std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", "1600x1200x24", "-nolisten", "tcp"},
        dir_.path() / "xvfb.out", dir_.path() / "xvfb.err", std::vector<std::string>{}, std::vector<std::string>{},
        &display_fd);
    std::string number;
    pollfd p{display_fd, POLLIN, 0};
    for (char c = 0; number.empty() || c != '\n';) {
      if (poll(&p, 1, 30000) <= 0 || read(display_fd, &c, 1) != 1) break;
      if (c >= '0' && c <= '9') number += c;
    }
    close(display_fd);
    if (number.empty()) {
      ADD_FAILURE() << "the X server did not start: " << read_text(dir_.path() / "xvfb.err");
      return false;
    }
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);  // for ask_window_to_close
    return true;
  }

  // What heshbon's environment needs under AddressSanitizer: the system's GL driver and
  // D-Bus library keep memory to the end, so it draws without GL and passes over D-Bus
  // (leaks of our own still count); without leak_check, no look for leaks at the end.
  std::vector<std::string> sanitizer_env(bool leak_check) const {
#if defined(__SANITIZE_ADDRESS__)
    std::ofstream(dir_.path() / "lsan.supp") << "leak:libdbus-1.so\n";
    std::vector<std::string> env = {"SDL_RENDER_DRIVER=software", "LSAN_OPTIONS=print_suppressions=0:suppressions=" +
                                                                      (dir_.path() / "lsan.supp").string()};
    const char* asan = std::getenv("ASAN_OPTIONS");
    if (!leak_check) env.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":detect_leaks=0");
    return env;
#else
    (void)leak_check;
    return {};
#endif
  }

  // Starts an X server, then heshbon on it with the arguments given (a user's start: none),
  // and waits for its window.
  bool start(const std::vector<std::string>& args = {}, bool leak_check = true) {
    if (!start_display()) return false;
    std::vector<std::string> env = {"DISPLAY=" + display_,
                                    "SDL_AUDIODRIVER=disk",
                                    "SDL_DISKAUDIOFILE=" + sound_file().string(),
                                    "XDG_STATE_HOME=" + (dir_.path() / "state").string(),
                                    "XDG_DATA_DIRS=" + (dir_.path() / "share").string(),
                                    "XDG_DATA_HOME=" + user_home().string()};
    const std::vector<std::string> sanitizer = sanitizer_env(leak_check);
    env.insert(env.end(), sanitizer.begin(), sanitizer.end());
    std::vector<std::string> argv{HESHBON_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    heshbon_.emplace(argv, dir_.path() / "out", dir_.path() / "err", std::vector<std::string>{}, env);
    const std::string found = x("timeout 30 xdotool search --sync --onlyvisible --name 'heshbon$'");
    window_ = std::to_string(std::strtoul(found.c_str(), nullptr, 10));
    if (window_ == "0") {
      ADD_FAILURE() << "no window named heshbon appeared; stderr: " << read_text(dir_.path() / "err");
      return false;
    }
    return true;
  }

  std::string x(const std::string& command) const {
    std::string out;
    if (std::FILE* p = popen(("DISPLAY=" + display_ + " " + command).c_str(), "r")) {
      char buf[256];
      for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
      pclose(p);
    }
    return out;
  }
  void type_keys(const std::string& keys) {
    ASSERT_EQ(
        std::system(
            ("DISPLAY=" + display_ + " xdotool windowfocus --sync " + window_ + " key --delay 50 " + keys).c_str()),
        0);
  }

  // The keys that end the program: the X server may see the window go before xdotool is done.
  void type_last_keys(const std::string& keys) {
    std::system(
        ("DISPLAY=" + display_ + " xdotool windowfocus --sync " + window_ + " key --delay 50 " + keys + " 2>/dev/null")
            .c_str());
  }

  // Takes window dumps until the window (1280x960 on this display) shows screen at scale
  // 2, for up to 10 s; the last difference otherwise.
  std::string window_shows(const host::IndexedImage& screen) {
    std::string problem = "no window dump";
    const fs::path shot_file = dir_.path() / "shot.xwd";
    for (const auto until = Clock::now() + 10s; Clock::now() < until; std::this_thread::sleep_for(100ms)) {
      if (!x("xwd -silent -id " + window_ + " -out '" + shot_file.string() + "' && echo ok").empty()) {
        XwdImage shot;
        if (!read_xwd(shot_file, shot, &problem)) continue;
        problem = shot.width == 1280 && shot.height == 960 ? "" : "the window is not 1280x960";
        for (int y = 0; y < shot.height && problem.empty(); ++y) {
          for (int xx = 0; xx < shot.width; ++xx) {
            const std::uint32_t expected =
                screen.palette[screen.indices[static_cast<std::size_t>(y / 2) * screen.width + xx / 2]];
            if (shot.rgb[static_cast<std::size_t>(y) * shot.width + xx] != expected) {
              problem = "pixel (" + std::to_string(xx) + ", " + std::to_string(y) + ") differs";
              break;
            }
          }
        }
        if (problem.empty()) return {};
      }
    }
    return problem;
  }

  // Waits until the window's title holds text, for up to 10 s.
  bool title_has(const std::string& text) {
    for (const auto until = Clock::now() + 10s; Clock::now() < until; std::this_thread::sleep_for(100ms))
      if (x("LC_ALL=C.UTF-8 xprop -id " + window_ + " -notype _NET_WM_NAME").find(text) != std::string::npos)
        return true;
    return false;
  }

  // heshbon's exit code once it ends (-1 if not within 60 s), and its standard error
  // without SDL's notice that the disk audio driver writes to a file.
  int finish() { return heshbon_->wait(60s) ? heshbon_->code() : -1; }
  std::string err() const {
    std::string ours, line;
    for (std::istringstream in(read_text(dir_.path() / "err")); std::getline(in, line);)
      if (line.rfind("CRITICAL: ", 0) != 0) ours += line + "\n";
    return ours;
  }

  // Whether the sound holds the user's 1 s clip to its end.
  bool clip_heard() const {
    const ToneRun run = tone_windows(sound_file());
    return run.ended && run.windows >= 50;
  }

  TempDir dir_;
  std::optional<Process> xvfb_, heshbon_;
  std::string display_, window_;
};

// A picture drawn for every number and a clip recorded for a wrong answer: the counting
// of activity 1 shows the user's picture, and the mistake in activity 5 plays the user's
// clip, whole.
TEST_F(WindowUserData, TheUsersPictureIsShownAndTheirClipPlayed) {
  const Bytes picture = solid_picture(5);
  for (int i = 1; i <= 36; ++i) write(user() / ("pc" + std::to_string(i) + ".dat"), picture);
  write(user() / "taut.voc", test::Voc().sound(k20kHz, square(20000)).end().bytes);  // 1 s
  // The clip first: activity 1 seeds the random numbers from the clock.
  const std::vector<std::string> scripts = {"1", "1 5", "1 5 x", "1 5 x <Esc>", "1 5 x <Esc> 1", "1 5 x <Esc> 1 1"};
  std::vector<host::IndexedImage> stages(scripts.size());
  for (std::size_t i = 0; i < stages.size(); ++i) {
    std::string error;
    ASSERT_TRUE(headless_screen(installed(), user_home(), scripts[i], dir_.path() / ("f" + std::to_string(i)),
                                stages[i], &error))
        << error;
  }
  // The counting screen is not the one the bundled pictures give.
  host::IndexedImage bundled;
  std::string error;
  ASSERT_TRUE(headless_screen(installed(), std::nullopt, scripts[5], dir_.path() / "fb", bundled, &error)) << error;
  ASSERT_NE(bundled.indices, stages[5].indices);

  ASSERT_TRUE(start());
  const char* const keys[] = {"1", "5", "x", "Escape", "1", "1"};
  for (std::size_t i = 0; i < stages.size(); ++i) {
    type_keys(keys[i]);
    ASSERT_EQ(window_shows(stages[i]), "") << "after " << scripts[i];
    // A key while the clip plays is the clip's (Esc stops it): the next one once it is heard to end.
    for (const auto until = Clock::now() + 30s; i == 2 && !clip_heard(); std::this_thread::sleep_for(100ms))
      ASSERT_LT(Clock::now(), until) << "the clip did not end in the sound";
  }
  type_last_keys("Escape Escape Escape");
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(err(), "");
  const std::size_t tone = tone_windows(sound_file()).windows;
  std::printf("[ measured ] the user's 1 s clip: %zu windows of 10 ms\n", tone);
#ifndef HESHBON_SLOWED
  EXPECT_GE(tone, 95u);
  EXPECT_LE(tone, 102u);
#else
  EXPECT_GE(tone, 50u);
#endif
}

// Damaged files of the user's: each named in one line, the title naming them until the
// first key, and the program running on the bundled files (the strip of activity 5 as
// installed).
TEST_F(WindowUserData, DamagedFilesAreNamedAndTheBundledOnesUsed) {
  write(user() / "pc1.dat", Bytes(10, 7));
  write(user() / "pc2.dat", Bytes(5u << 20, 0));
  fs::create_directory(user() / "pc3.dat");
  ASSERT_EQ(mkfifo((user() / "pc4.dat").c_str(), 0600), 0);
  fs::create_symlink("pc5.dat", user() / "pc5.dat");
  write(user() / "fl14.pic", Bytes(80896, 0x55));
  write(user() / "TAUT.VOC", test::Voc().repeat(0xFFFF).sound(k20kHz, square(100)).end_repeat().end().bytes);
  write(user() / "tov.voc", Bytes(300, 0x41));
  std::vector<host::IndexedImage> stages(2);
  for (std::size_t i = 0; i < stages.size(); ++i) {
    std::string error;
    ASSERT_TRUE(headless_screen(installed(), std::nullopt, i == 0 ? "2" : "2 5",
                                dir_.path() / ("f" + std::to_string(i)), stages[i], &error))
        << error;
  }

  ASSERT_TRUE(start());
  EXPECT_TRUE(title_has("pc1.dat, pc2.dat, pc3.dat, pc4.dat, pc5.dat, fl14.pic, tov.voc, TAUT.VOC not used"));
  type_keys("2");
  EXPECT_EQ(window_shows(stages[0]), "");
  EXPECT_TRUE(title_has("\"\u05D7\u05E9\u05D1\u05D5\u05DF - heshbon\""));
  type_keys("5");
  EXPECT_EQ(window_shows(stages[1]), "");
  type_last_keys("Escape Escape Escape");
  EXPECT_EQ(finish(), 0);
  const std::string u = user().string();
  EXPECT_EQ(err(),
            "heshbon: cannot use " + u + "/pc1.dat (not a picture of 2054 bytes); using the bundled pc1.dat instead\n" +
                "heshbon: cannot use " + u + "/pc2.dat (larger than 4 MiB); using the bundled pc2.dat instead\n" +
                "heshbon: cannot use " + u + "/pc3.dat (a folder, not a file); using the bundled pc3.dat instead\n" +
                "heshbon: cannot use " + u + "/pc4.dat (not a regular file); using the bundled pc4.dat instead\n" +
                "heshbon: cannot use " + u +
                "/pc5.dat (cannot be opened: Too many levels of symbolic links); using the bundled pc5.dat "
                "instead\n" +
                "heshbon: cannot use " + u +
                "/fl14.pic (not the strip's four 399x101 bands); using the bundled fl14.pic instead\n" +
                "heshbon: cannot use " + u + "/tov.voc (not a voice clip); using the bundled tov.voc instead\n" +
                "heshbon: cannot use " + u +
                "/TAUT.VOC (plays for more than a minute, or repeats without end); using the bundled taut.voc "
                "instead\n");
}

// --data naming no folder, in the window: the line and exit code of a bad option, as
// in a headless run, once the window has shown.
TEST_F(WindowUserData, AMissingDataFolderIsABadOption) {
  const fs::path missing = dir_.path() / "no-such-folder";
  const RunResult headless = run_heshbon({"--headless", "--data", missing.string()});
  EXPECT_EQ(headless.exit_code, 2);
  const std::string line = "heshbon: no such data directory: " + missing.string() + " (see heshbon --help)\n";
  EXPECT_EQ(headless.err, line);
  ASSERT_TRUE(start_display());
  std::vector<std::string> env = sanitizer_env(true);
  env.insert(env.end(), {"DISPLAY=" + display_, "SDL_AUDIODRIVER=dummy"});
  Process window({HESHBON_BINARY, "--data", missing.string()}, dir_.path() / "out", dir_.path() / "err", {}, env);
  ASSERT_TRUE(window.wait(60s));
  EXPECT_EQ(window.code(), 2);
  EXPECT_EQ(read_text(dir_.path() / "err"), line);
}

}  // namespace
}  // namespace heshbon::test

namespace heshbon::test {
namespace {

// A folder that never answers, as a network share that stopped does: a FUSE mount whose
// requests nobody reads. Ending it fails what still waits on it, then unmounts it.
class StalledFolder {
 public:
  explicit StalledFolder(const fs::path& path) : path_(path) {
    fs::create_directories(path);
    fd_ = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd_ < 0) return;
    const std::string options = "fd=" + std::to_string(fd_) + ",rootmode=40000,user_id=0,group_id=0";
    if (mount("heshbon-stalled", path.c_str(), "fuse", 0, options.c_str()) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~StalledFolder() {
    if (fd_ < 0) return;
    close(fd_);
    umount2(path_.c_str(), MNT_DETACH);
  }
  StalledFolder(const StalledFolder&) = delete;
  StalledFolder& operator=(const StalledFolder&) = delete;
  bool mounted() const { return fd_ >= 0; }

 private:
  fs::path path_;
  int fd_ = -1;
};

struct StallCase {
  const char* name;
  bool close;  // the window closed while it waits, else left to the data folder's deadline
};

class WindowStalledData : public WindowUserData, public ::testing::WithParamInterface<StallCase> {};

// --data on a share that stopped answering: the window shows all the same and can be
// closed; left alone, it ends after its deadline with one line.
TEST_P(WindowStalledData, TheWindowShowsAndEndsOnItsCloseOrWithOneLine) {
  const fs::path share = dir_.path() / "share-stopped";
  StalledFolder stalled(share);
  if (!stalled.mounted()) GTEST_SKIP() << "a FUSE folder cannot be mounted here (it needs root and /dev/fuse)";
  const auto t0 = Clock::now();
  // LeakSanitizer's look at the threads at the end would wait for the one stuck on the share.
  ASSERT_TRUE(start({"--data", share.string()}, false));
  std::printf("[ measured ] the window with --data on a share that does not answer, shown after %.2f s\n",
              std::chrono::duration<double>(Clock::now() - t0).count());
  if (GetParam().close) {
    std::string error;
    ASSERT_TRUE(ask_window_to_close(std::strtoul(window_.c_str(), nullptr, 10), &error)) << error;
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(err(), "");
  } else {
    EXPECT_EQ(finish(), 5);
    EXPECT_EQ(err(), "heshbon: the data folder " + share.string() +
                         " does not answer; use --data with a folder on this computer\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Ends, WindowStalledData,
                         ::testing::Values(StallCase{"OnTheClose", true}, StallCase{"AfterItsDeadline", false}),
                         [](const ::testing::TestParamInfo<StallCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace heshbon::test
