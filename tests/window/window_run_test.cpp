// The heshbon executable in its window: under a virtual X server, driven with real X
// input (xdotool) and looked at with window dumps (xwd), its sound written to a file by
// SDL's disk audio driver (raw 16-bit samples at the device's rate, paced in real time);
// without an audio device; and without any display.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/display/window_geometry.h"
#include "host/png_io.h"
#include "host/realtime/real_time_port.h"
#include "host/record/children.h"
#include "host/record/record_line.h"
#include "host/sdl/audio_out.h"
#include "platform/machine.h"
#include "process.h"
#include "support/run_heshbon.h"
#include "support/test_machine.h"
#include "thread_waits.h"
#include "window_tones.h"
#include "window_x11.h"

namespace heshbon::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
// How long a test waits for what the window should come to show before it fails: long,
// since a loaded machine or a sanitizer slows heshbon, the X server and the window
// manager many times over; a passing test waits only as long as the window takes.
constexpr auto kPatience = 60s;
namespace fs = std::filesystem;

// The screen as the headless host renders it when the program waits for the key after
// those of the script (none: the sound-mode menu).
bool headless_frame(const fs::path& data, const fs::path& frames, host::IndexedImage& out, std::string* error,
                    const std::string& keys = "") {
  const int status = std::system(("'" HESHBON_BINARY "' --headless --data '" + data.string() + "' --frames '" +
                                  frames.string() + "' --keys '" + keys + "' >/dev/null 2>&1")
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
    for (const char* tool : {"Xvfb", "xdotool", "xwd"})
      if (!have_command(tool)) GTEST_SKIP() << tool << " is missing (scripts/setup.sh installs it)";
    fs::create_directories(dir_.path() / "data");
    write_x_session_script(dir_.path() / "session.sh");
  }

  // Starts heshbon and waits for its window; false (with a failure) if it does not come.
  // Its sound goes to sound_file() unless audio_driver names another driver.
  // extra_env: more NAME=VALUE entries for heshbon's environment; args: more arguments;
  // window_manager: under a window manager (for full screen and size hints).
  bool start(const std::string& audio_driver = "disk", const std::vector<std::string>& extra_env = {},
             const std::vector<std::string>& args = {}, bool window_manager = false) {
    const fs::path display_file = dir_.path() / "display";
    // The progress record goes into the test's folder, not the user's.
    std::vector<std::string> env = {"SDL_AUDIODRIVER=" + audio_driver, "SDL_DISKAUDIOFILE=" + sound_file().string(),
                                    "XDG_STATE_HOME=" + (dir_.path() / "state").string()};
    env.insert(env.end(), extra_env.begin(), extra_env.end());
#if HESHBON_ADDRESS_SANITIZER
    // The system's GL driver and D-Bus library keep memory to the end, which LeakSanitizer
    // would report: draw without GL and pass over D-Bus. Leaks of our own still count.
    const fs::path suppressions = dir_.path() / "lsan.supp";
    std::ofstream(suppressions) << "leak:libdbus-1.so\n";
    env.insert(env.end(), {"SDL_RENDER_DRIVER=software",
                           "LSAN_OPTIONS=print_suppressions=0:suppressions=" + suppressions.string()});
#endif
    started_ = Clock::now();
    std::vector<std::string> argv{"sh",
                                  (dir_.path() / "session.sh").string(),
                                  display_file.string(),
                                  window_manager ? "wm" : "bare",
                                  "1600x1200",
                                  HESHBON_BINARY,
                                  "--data",
                                  (dir_.path() / "data").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    child_.emplace(argv, dir_.path() / "out", dir_.path() / "err", std::vector<std::string>{}, env);
    if (!child_->started()) {
      ADD_FAILURE() << "cannot start the X server's script";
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
    std::string display, pid;
    std::getline(lines, display);
    std::getline(lines, pid);
    pid_ = std::atoi(pid.c_str());
    setenv("DISPLAY", display.c_str(), 1);
    unsetenv("XAUTHORITY");
    const std::string found = x("timeout 30 xdotool search --sync --onlyvisible --name 'heshbon$'");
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
  // The keys that end the program: the X server may end with it before xdotool is done.
  void type_last_keys(const std::string& keys) {
    std::system(("xdotool windowfocus --sync " + window_id() + " key --delay 50 " + keys + " 2>/dev/null").c_str());
  }

  // Takes window dumps until the window shows screen at scale in its top-left corner
  // (x0, y0), for up to kPatience; the last difference otherwise.
  std::string window_shows(const host::IndexedImage& screen, int x0, int y0, int scale, int width, int height) {
    std::string problem = "no window dump";
    const fs::path shot_file = dir_.path() / "shot.xwd";
    for (const auto until = Clock::now() + kPatience; Clock::now() < until; std::this_thread::sleep_for(100ms)) {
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

  // heshbon's standard error without SDL's own notice that the disk audio driver writes
  // to a file.
  std::string err() const {
    std::istringstream in(read_text(dir_.path() / "err"));
    std::string ours;
    for (std::string line; std::getline(in, line);)
      if (line.rfind("CRITICAL: ", 0) != 0) ours += line + "\n";
    return ours;
  }

  fs::path sound_file() const { return dir_.path() / "sound.raw"; }

  // The processor time heshbon uses over a span of wall time, as a share of one core
  // (measured, not asserted: the suite's machines differ too much).
  double cpu_share(std::chrono::milliseconds span) {
    auto cpu_seconds = [this] {
      std::istringstream stat(read_text("/proc/" + std::to_string(pid_) + "/stat"));
      std::string field;
      // After the command in parentheses: fields 3 onwards; utime and stime are 14 and 15.
      std::getline(stat, field, ')');
      unsigned long long utime = 0, stime = 0;
      for (int i = 3; i <= 15 && stat >> field; ++i) {
        if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
        if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
      }
      return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    };
    const double before = cpu_seconds();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(span);
    const double used = cpu_seconds() - before;
    return used / std::chrono::duration<double>(Clock::now() - t0).count();
  }

  // Waits for heshbon (and the X server) to end; its exit code, or -1 after 60 s.
  int finish() {
    if (!child_->wait(60s)) return -1;
    elapsed_ = Clock::now() - started_;
    return child_->code();
  }

  TempDir dir_;
  std::optional<Process> child_;
  int pid_ = 0;  // heshbon's
  unsigned long window_ = 0;
  Clock::time_point started_;
  Clock::duration elapsed_{};
};

// The frames reach the X server either through the host's own shared memory (the
// default on X11) or through SDL's window surface (where the user sets how SDL draws).
struct PresenterCase {
  const char* name;
  std::vector<std::string> env;
};

class WindowShows : public WindowRun, public ::testing::WithParamInterface<PresenterCase> {};

TEST_P(WindowShows, TheScreenScaledTakesKeysAndEndsOnEscAtTheMainMenu) {
  host::IndexedImage menu;
  std::string error;
  ASSERT_TRUE(headless_frame(dir_.path() / "data", dir_.path() / "frames", menu, &error)) << error;
  ASSERT_TRUE(start("disk", GetParam().env));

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
  EXPECT_EQ(err(), "");
  EXPECT_EQ(read_text(dir_.path() / "out"), "");
}

INSTANTIATE_TEST_SUITE_P(Presenters, WindowShows,
                         ::testing::Values(PresenterCase{"SharedMemory", {}},
                                           PresenterCase{"SdlSurface", {"SDL_FRAMEBUFFER_ACCELERATION=0"}}),
                         [](const ::testing::TestParamInfo<PresenterCase>& p) { return std::string(p.param.name); });

struct CloseCase {
  const char* name;
  const char* keys;                // typed before the window is closed
  std::chrono::milliseconds wait;  // then this long
};

class WindowClose : public WindowRun, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(WindowClose, EndsTheProgramWithExitCodeZero) {
  ASSERT_TRUE(start());
  const std::string keys = GetParam().keys;
  if (!keys.empty()) {
    type_keys(keys);
    std::this_thread::sleep_for(GetParam().wait);
  }
  std::string error;
  ASSERT_TRUE(ask_window_to_close(window_, &error)) << error;
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(err(), "");
}

// Closed while the program waits for a key at the sound-mode menu, while it pauses in
// the title sequence, and at the main menu while the title tune plays from the timer
// interrupt (the tune must not outlive the program).
INSTANTIATE_TEST_SUITE_P(WhileWaiting, WindowClose,
                         ::testing::Values(CloseCase{"AtTheSoundMenu", "", 0ms}, CloseCase{"InTheTitle", "2", 300ms},
                                           CloseCase{"WhileTheTunePlays", "2", 2500ms}),
                         [](const ::testing::TestParamInfo<CloseCase>& p) { return std::string(p.param.name); });

// The feedback of a wrong answer in activity 5, as the audio device plays it: BAD's 14
// speaker tones of 25 ms with 50 ms pauses, then the slide's 40 pairs of tones of 5 and
// 15 ms without a gap between them, each as long in the stream as the program's delays.
TEST_F(WindowRun, PlaysTheSpeakersTonesAsLongAsTheProgramAsks) {
  std::vector<host::IndexedImage> stages(4);
  const char* const scripts[] = {"2", "2 5", "2 5 x", "2 5 x <esc>"};
  for (std::size_t i = 0; i < stages.size(); ++i) {
    std::string error;
    ASSERT_TRUE(headless_frame(dir_.path() / "data", dir_.path() / ("frames" + std::to_string(i)), stages[i], &error,
                               scripts[i]))
        << scripts[i] << ": " << error;
  }
  ASSERT_TRUE(start());
  // Each key when the program waits for it: the main menu (the title tune still plays),
  // activity 5's question, its prompt after the feedback, the main menu again.
  const char* const keys[] = {"2", "5", "x", "Escape", "Escape"};
  for (std::size_t i = 0; i < 5; ++i) {
    if (i == 4) {
      type_last_keys(keys[i]);
      break;
    }
    type_keys(keys[i]);
    ASSERT_EQ(window_shows(stages[i], 0, 0, 2, 1280, 960), "") << "after " << keys[i];
    if (i == 0) {
      std::printf("[ measured ] CPU idle at the main menu, with sound: %.1f%% of a core\n", 100 * cpu_share(3s));
    }
  }
  ASSERT_EQ(finish(), 0);
  EXPECT_EQ(err(), "");

  std::ifstream in(sound_file(), std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                           static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8);
  const std::vector<test::Tone> tones = test::speaker_tones(samples);
  // BAD's tones rise from 404 to 456 Hz. The title tune, on the card's FM chip, has no
  // square wave in it, but a loud chord of it can pass for a tone near that pitch for a few
  // milliseconds: BAD starts at the first tone as long as its own (should BAD's first tone
  // be cut short, the run found ends on the slide and fails).
  std::size_t bad = 0;
  while (bad < tones.size() && !(tones[bad].hz > 380 && tones[bad].hz < 480 && tones[bad].length() > 1000)) ++bad;
  ASSERT_GE(tones.size(), bad + 15) << "BAD's tones and the slide are not in the sound";
  for (std::size_t i = 0; i < 14; ++i) {
    const test::Tone& tone = tones[bad + i];
    EXPECT_GT(tone.hz, 380) << "tone " << i;
    EXPECT_LT(tone.hz, 480) << "tone " << i;
#ifndef HESHBON_SLOWED
    EXPECT_NEAR(static_cast<double>(tone.length()), 1200, 1) << "tone " << i;
    if (i > 0) {
      EXPECT_NEAR(static_cast<double>(tone.first - tones[bad + i - 1].end), 2400, 1) << "pause " << i;
    }
#endif
  }
  const test::Tone& slide = tones[bad + 14];
#ifndef HESHBON_SLOWED
  EXPECT_NEAR(static_cast<double>(slide.first - tones[bad + 13].end), 2400, 1);
  EXPECT_NEAR(static_cast<double>(slide.length()), 40 * (240 + 720), 1);
#endif
  std::printf("[ measured ] BAD's tones start at sample %zu; the first lasts %zu, the slide %zu samples\n",
              tones[bad].first, tones[bad].length(), slide.length());
}

// The answers of a session in the window go into the progress record in the state
// directory: the same answer, question and verdict as the headless run of the same keys
// reports, with the session's number and times.
TEST_F(WindowRun, KeepsTheAnswersInTheProgressRecord) {
  // Activity 6 draws its sums without re-seeding: the window asks what the headless run asks.
  const std::vector<std::string> scripts = {"2", "2 6", "2 6 =", "2 6 = <esc>"};
  std::vector<host::IndexedImage> stages(scripts.size());
  for (std::size_t i = 0; i < stages.size(); ++i) {
    std::string error;
    ASSERT_TRUE(headless_frame(dir_.path() / "data", dir_.path() / ("frames" + std::to_string(i)), stages[i], &error,
                               scripts[i]))
        << scripts[i] << ": " << error;
  }
  const fs::path events = dir_.path() / "events.jsonl";
  ASSERT_EQ(std::system(("'" HESHBON_BINARY "' --headless --data '" + (dir_.path() / "data").string() +
                         "' --keys '2 6 = <esc> <esc>' --events '" + events.string() + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  std::string headless_answer;
  {
    std::istringstream lines(read_text(events));
    for (std::string line; std::getline(lines, line);)
      if (line.find("\"ev\":\"answer\"") != std::string::npos) headless_answer = line;
  }
  ASSERT_FALSE(headless_answer.empty());

  ASSERT_TRUE(start());
  const char* const keys[] = {"2", "6", "equal", "Escape"};
  for (std::size_t i = 0; i < stages.size(); ++i) {
    type_keys(keys[i]);
    ASSERT_EQ(window_shows(stages[i], 0, 0, 2, 1280, 960), "") << "after " << keys[i];
  }
  type_last_keys("Escape");
  ASSERT_EQ(finish(), 0);
  EXPECT_EQ(err(), "");

  const record::Lines record = record::parse_lines(read_text(dir_.path() / "state/heshbon/record.jsonl"));
  EXPECT_EQ(record.damaged, 0u);
  ASSERT_EQ(record.entries.size(), 1u);
  const record::Entry& e = record.entries[0];
  EXPECT_EQ(e.session, 1);
  EXPECT_EQ(e.activity, 6);
  EXPECT_EQ(e.answer, "=");
  const std::string rest = ",\"question\":\"" + e.question + "\",\"expected\":\"" + e.expected +
                           "\",\"answer\":\"=\",\"right\":" + (e.right ? "true" : "false") + "}";
  EXPECT_NE(headless_answer.find(rest), std::string::npos) << headless_answer;
  // The times: local time with its offset, the answer after the session's start.
  EXPECT_EQ(e.start.size(), 25u) << e.start;
  EXPECT_EQ(e.time.size(), 25u) << e.time;
  EXPECT_LE(e.start, e.time);
  EXPECT_GT(e.ms, 0);
}

// No audio device: one line says so, and the program runs on without sound (its timer
// interrupts kept in time by a clock of its own). ALSA, asked for a device that does not
// exist, would print its own complaints first; they are kept off standard error.
TEST_F(WindowRun, WithoutAnAudioDeviceSaysSoAndRunsSilent) {
  host::IndexedImage menu;
  std::string error;
  ASSERT_TRUE(headless_frame(dir_.path() / "data", dir_.path() / "frames", menu, &error, "2")) << error;
  ASSERT_TRUE(start("alsa", {"AUDIODEV=heshbon-no-such-device"}));
  type_keys("2");
  ASSERT_EQ(window_shows(menu, 0, 0, 2, 1280, 960), "");
  std::printf("[ measured ] CPU idle at the main menu, without sound: %.1f%% of a core\n", 100 * cpu_share(3s));
  type_last_keys("Escape");
  EXPECT_EQ(finish(), 0);
  const std::string e = err();
  EXPECT_EQ(e.rfind("heshbon: cannot play sound (the audio device: ", 0), 0u) << e;
  ASSERT_FALSE(e.empty());
  EXPECT_EQ(e.find('\n'), e.size() - 1) << "more than one line: " << e;
  EXPECT_NE(e.find("); running without sound\n"), std::string::npos) << e;
  EXPECT_FALSE(fs::exists(sound_file()));
}

// A sound server of the test's own (PulseAudio with a null sink) at a socket in the
// test's folder, and heshbon's environment to reach it.
class SoundServer {
 public:
  explicit SoundServer(const fs::path& dir) : dir_(dir), server_("unix:" + (dir / "pulse.sock").string()) {
    const fs::path runtime = dir / "pulse-run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    env_ = {"HOME=" + dir.string(), "XDG_RUNTIME_DIR=" + runtime.string(),
            "XDG_CONFIG_HOME=" + (dir / "config").string(), "PULSE_SERVER=" + server_};
  }
  // Starts the server; false (with a failure) if it does not answer.
  bool start() {
    process_.emplace(std::vector<std::string>{"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "-L",
                                              "module-native-protocol-unix socket=" + (dir_ / "pulse.sock").string(),
                                              "-L", "module-null-sink sink_name=test"},
                     dir_ / "pulse.out", dir_ / "pulse.err", std::vector<std::string>{}, env_);
    if (until_true(10s, [this] { return pactl("info >/dev/null"); })) return true;
    ADD_FAILURE() << "the sound server does not answer: " << read_text(dir_ / "pulse.err");
    return false;
  }
  void stop() { process_.reset(); }
  // Stops the server's process where it stands, or lets it go on.
  void pause() { process_->signal(SIGSTOP); }
  void go_on() { process_->signal(SIGCONT); }
  // Whether a stream plays to it (corked or not), within limit.
  bool has_stream(std::chrono::milliseconds limit = 10s) {
    return until_true(limit, [this] { return pactl("list short sink-inputs | grep -q ."); });
  }
  bool pactl(const std::string& command) const {
    return std::system(("PULSE_SERVER='" + server_ + "' pactl " + command + " 2>/dev/null").c_str()) == 0;
  }
  const std::vector<std::string>& env() const { return env_; }
  static bool installed() { return have_command("pulseaudio") && have_command("pactl"); }

  template <typename F>
  static bool until_true(std::chrono::milliseconds limit, F f) {
    for (const auto until = Clock::now() + limit; Clock::now() < until; std::this_thread::sleep_for(50ms))
      if (f()) return true;
    return false;
  }

 private:
  fs::path dir_;
  std::string server_;
  std::vector<std::string> env_;
  std::optional<Process> process_;
};

// Where a sound server runs, the sound goes to it; when it goes away, one line says so
// and the program runs on silent; when it comes back, so does the sound, without a restart.
TEST_F(WindowRun, ASoundServerThatGoesAwayIsOneLineAndTheProgramRunsOn) {
  if (!SoundServer::installed()) GTEST_SKIP() << "pulseaudio is missing (scripts/setup.sh test installs it)";
  host::IndexedImage menu;
  std::string error;
  ASSERT_TRUE(headless_frame(dir_.path() / "data", dir_.path() / "frames", menu, &error, "2")) << error;
  SoundServer pulse(dir_.path());
  ASSERT_TRUE(pulse.start());
  ASSERT_TRUE(start("pulseaudio", pulse.env()));
  EXPECT_TRUE(pulse.has_stream()) << "no stream on the sound server";
  // The stream is the window host's own (its thread's name), not SDL's.
  bool own = false;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid_) + "/task"))
    own = own || read_text(task.path() / "comm") == "heshbon-pulse\n";
  EXPECT_TRUE(own) << "the sound goes through SDL";
  pulse.stop();
  // The program's time goes on without the stream: '2' reaches the main menu.
  type_keys("2");
  EXPECT_EQ(window_shows(menu, 0, 0, 2, 1280, 960), "");
  ASSERT_TRUE(pulse.start());
  EXPECT_TRUE(pulse.has_stream(15s)) << "the sound did not come back";
  type_last_keys("Escape");
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(err(),
            "heshbon: the sound output was lost; running without sound\n"
            "heshbon: the sound server is back; playing sound again\n");
}

// A sound server lost again while it is tried again, after the retry's new output
// opened and before it was handed over: it is tried once more, and the sound comes back
// when the server does. (Run without a window: the window's output on the port alone.)
TEST(AudioOutRetry, ALossWhileRetryingIsRetriedToo) {
  if (!SoundServer::installed()) GTEST_SKIP() << "pulseaudio is missing (scripts/setup.sh test installs it)";
  TempDir dir;
  SoundServer pulse(dir.path());
  for (const std::string& entry : pulse.env()) {
    const auto eq = entry.find('=');
    setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
  }
  ASSERT_TRUE(pulse.start());
  test::ThreadWaits waits;
  host::RealTimePort port(nullptr, waits);
  waits.port = &port;
  platform::Machine machine(port, platform::MachineConfig{});
  const platform::MachineScope scope(machine);
  port.attach(machine);
  std::atomic<int> losses{0}, wakes{0};
  host::AudioOut out;
  std::string error;
  auto until = [](std::chrono::seconds limit, auto f) { return SoundServer::until_true(limit, f); };
  out.open(
      port, [&] { ++losses; }, [&] { ++wakes; });
  std::optional<std::uint32_t> block;
  ASSERT_TRUE(until(20s, [&] { return (block = out.opened(&error)).has_value(); })) << "the open did not end";
  ASSERT_NE(*block, 0u) << error;
  port.use_audio_device(*block, &out);
  out.play();
  wakes = 0;

  pulse.stop();
  ASSERT_TRUE(until(10s, [&] { return losses == 1; })) << "the loss was not told";
  port.lose_audio_device();
  out.lost();
  ASSERT_TRUE(pulse.start());
  // The retry's thread opens its output and says so (wake); the test does not call
  // retry() again before the server is lost once more.
  ASSERT_TRUE(until(20s, [&] {
    if (wakes == 0) out.retry();
    return wakes > 0;
  })) << "the sound server was not tried again";
  pulse.stop();
  ASSERT_TRUE(until(10s, [&] { return losses == 2; })) << "the retry's output was not lost with its server";
  out.lost();
  ASSERT_TRUE(pulse.start());
  EXPECT_TRUE(until(20s, [&] { return out.retry(); }))
      << "the sound server was not tried again after a loss in a retry";
  EXPECT_TRUE(pulse.has_stream()) << "no stream on the server that came back";
  out.close();
  port.detach();
}

// A sound server that stops answering (stopped by a signal) does not stop the program:
// the title runs its time on the wall clock, the keys are read, and the stream is taken
// back when the server goes on.
TEST_F(WindowRun, ASoundServerThatStallsDoesNotStopTheProgram) {
  if (!SoundServer::installed()) GTEST_SKIP() << "pulseaudio is missing (scripts/setup.sh test installs it)";
  host::IndexedImage menu;
  std::string error;
  ASSERT_TRUE(headless_frame(dir_.path() / "data", dir_.path() / "frames", menu, &error, "2")) << error;
  SoundServer pulse(dir_.path());
  ASSERT_TRUE(pulse.start());
  ASSERT_TRUE(start("pulseaudio", pulse.env()));
  ASSERT_TRUE(pulse.has_stream());
  pulse.pause();
  const auto stopped = Clock::now();
  type_keys("2");
  // The title's pauses (1.5 s) and its drawing: the main menu long before the server goes on.
  EXPECT_EQ(window_shows(menu, 0, 0, 2, 1280, 960), "");
  const auto took = Clock::now() - stopped;
  pulse.go_on();
  std::printf("[ measured ] the title with the sound server stopped: %.2f s\n",
              std::chrono::duration<double>(took).count());
  type_last_keys("Escape");
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(err(), "");
}

// A sound server that takes the connection and never answers: one line within the open's
// deadline, the window shown meanwhile and its keys kept for the program, the program
// silent, and a close ends it promptly.
TEST_F(WindowRun, ASoundServerThatNeverAnswersIsOneLineAndSilence) {
  const fs::path socket_path = dir_.path() / "mute.sock";
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 8), 0);  // connections wait in the backlog, never answered
  host::IndexedImage main_menu;
  std::string error;
  ASSERT_TRUE(headless_frame(dir_.path() / "data", dir_.path() / "frames", main_menu, &error, "2")) << error;
  ASSERT_TRUE(start("pulseaudio", {"PULSE_SERVER=unix:" + socket_path.string()}));
  // A key typed while the open waits is the program's, once it starts.
  type_keys("2");
  std::printf("[ measured ] the key was typed %s the open's deadline\n", err().empty() ? "before" : "after");
  EXPECT_EQ(window_shows(main_menu, 0, 0, 2, 1280, 960), "");
  ASSERT_TRUE(ask_window_to_close(window_, &error)) << error;
  EXPECT_EQ(finish(), 0);
  close(listener);
  EXPECT_EQ(err(),
            "heshbon: cannot play sound (the sound server: the sound server does not answer); running without "
            "sound\n");
}

// The window closed while a lost sound server is tried again, and its place taken by one
// that never answers: the window, hidden, goes on answering the desktop while the retry
// waits for its answer, and heshbon ends once it has it.
TEST_F(WindowRun, ClosedWhileALostSoundServerIsTriedAgainTheWindowAnswers) {
  if (!SoundServer::installed()) GTEST_SKIP() << "pulseaudio is missing (scripts/setup.sh test installs it)";
  SoundServer pulse(dir_.path());
  ASSERT_TRUE(pulse.start());
  ASSERT_TRUE(start("pulseaudio", pulse.env()));
  ASSERT_TRUE(pulse.has_stream()) << "no stream on the sound server";
  pulse.stop();
  const std::string lost = "heshbon: the sound output was lost; running without sound\n";
  ASSERT_TRUE(SoundServer::until_true(60s, [&] { return err() == lost; })) << err();
  const fs::path socket_path = dir_.path() / "pulse.sock";
  fs::remove(socket_path);
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 8), 0);
  // The retry's connection, taken and never answered.
  pollfd waiting{listener, POLLIN, 0};
  ASSERT_EQ(poll(&waiting, 1, 60000), 1) << "the sound server was not tried again";
  const int retry = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(retry, 0);
  {
    WindowPing ping(window_);  // its display closed before the X server ends with heshbon
    ASSERT_EQ(ping.error(), "");
    std::string error;
    ASSERT_TRUE(ask_window_to_close(window_, &error)) << error;
    ASSERT_TRUE(ping.hidden(kPatience)) << "the close was not seen";
    const auto answer = ping.ping(kPatience);
    // Whether heshbon still waits on the retry's connection: what it sent read, no end yet.
    char buf[4096];
    ssize_t got = 0;
    while ((got = recv(retry, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
    }
    const bool retry_waits = got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    ASSERT_TRUE(answer) << "the window does not answer";
    std::printf("[ measured ] the closed window's answer to a ping while the sound server is tried again: %.1f ms\n",
                std::chrono::duration<double, std::milli>(*answer).count());
    EXPECT_TRUE(retry_waits) << "the window answered only once the retry had given up";
  }
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(err(), lost);
  close(retry);
  close(listener);
}

// A key held down with the X server's auto-repeat on is one keystroke: Esc held for three
// seconds in activity 5's question leaves the question, and only that (three Esc in a
// row would end the program).
TEST_F(WindowRun, AKeyHeldDownIsOneKeystroke) {
  host::IndexedImage question, after_one_esc, after_two;
  std::string error;
  ASSERT_TRUE(headless_frame(dir_.path() / "data", dir_.path() / "f1", question, &error, "2 5")) << error;
  ASSERT_TRUE(headless_frame(dir_.path() / "data", dir_.path() / "f2", after_one_esc, &error, "2 5 <Esc>")) << error;
  ASSERT_TRUE(headless_frame(dir_.path() / "data", dir_.path() / "f3", after_two, &error, "2 5 <Esc> <Esc>")) << error;
  ASSERT_NE(after_one_esc.indices, after_two.indices);
  ASSERT_TRUE(start());
  ASSERT_EQ(std::system("xset r on"), 0);
  type_keys("2 5");
  ASSERT_EQ(window_shows(question, 0, 0, 2, 1280, 960), "");
  ASSERT_EQ(std::system(("xdotool windowfocus --sync " + window_id() + " keydown Escape").c_str()), 0);
  std::this_thread::sleep_for(3s);
  ASSERT_EQ(std::system("xdotool keyup Escape"), 0);
  EXPECT_EQ(window_shows(after_one_esc, 0, 0, 2, 1280, 960), "");
  EXPECT_TRUE(child_->running());
  ASSERT_TRUE(ask_window_to_close(window_, &error)) << error;
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(err(), "");
}

// Under a window manager: the window's Hebrew title and its icon; F11 toggles full screen,
// and the window asks never to be made smaller than the screen at scale 1.
TEST_F(WindowRun, TitleIconFullScreenAndLeastSize) {
  if (!have_command("openbox")) GTEST_SKIP() << "openbox is missing (scripts/setup.sh installs it)";
  ASSERT_TRUE(start("disk", {}, {}, true));
  auto size_becomes = [this](const std::string& wanted) {
    std::string got;
    for (const auto until = Clock::now() + kPatience; Clock::now() < until; std::this_thread::sleep_for(100ms)) {
      got = x("xdotool getwindowgeometry " + window_id() + " | sed -n 's/.*Geometry: //p'");
      if (got == wanted + "\n") return std::string{};
    }
    return "the window is " + got;
  };
  EXPECT_EQ(size_becomes("1280x960"), "");
  type_keys("F11");
  EXPECT_EQ(size_becomes("1600x1200"), "");
  type_keys("F11");
  EXPECT_EQ(size_becomes("1280x960"), "");
  const std::string hints = x("xprop -id " + window_id() + " WM_NORMAL_HINTS");
  EXPECT_NE(hints.find("minimum size: 640 by 480"), std::string::npos) << hints;
  const std::string props =
      x("LC_ALL=C.UTF-8 xprop -id " + window_id() + " -notype _NET_WM_NAME _NET_WM_ICON | head -n 2");
  EXPECT_NE(props.find("_NET_WM_NAME = \"\u05D7\u05E9\u05D1\u05D5\u05DF - heshbon\""), std::string::npos) << props;
  EXPECT_NE(props.find("Icon (64 x 64)"), std::string::npos) << props;
  type_last_keys("2 Escape");
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(err(), "");
}

// Takes window dumps until the window shows screen wherever and at whatever scale the
// window host places it (full screen: not a whole-number scale), each screen pixel
// looked at in the middle of the window pixels that show it; for up to kPatience.
std::string shows_scaled(const std::string& window, const fs::path& shot_file, const host::IndexedImage& screen) {
  std::string problem = "no window dump";
  for (const auto until = Clock::now() + kPatience; Clock::now() < until; std::this_thread::sleep_for(100ms)) {
    if (std::system(("xwd -silent -id " + window + " -out '" + shot_file.string() + "'").c_str()) != 0) continue;
    XwdImage shot;
    if (!read_xwd(shot_file, shot, &problem)) continue;
    const host::ScreenRect place = host::letterbox(shot.width, shot.height);
    problem.clear();
    for (int sy = 0; sy < screen.height && problem.empty(); ++sy) {
      for (int sx = 0; sx < screen.width; ++sx) {
        const int x = place.x + (2 * sx + 1) * place.w / (2 * screen.width);
        const int y = place.y + (2 * sy + 1) * place.h / (2 * screen.height);
        const std::uint32_t expected = screen.palette[screen.indices[static_cast<std::size_t>(sy) * screen.width + sx]];
        const std::uint32_t got = shot.rgb[static_cast<std::size_t>(y) * shot.width + x];
        if (got != expected) {
          char buf[120];
          std::snprintf(buf, sizeof buf, "screen pixel (%d, %d) is %06X, not %06X", sx, sy, got, expected);
          problem = buf;
          break;
        }
      }
    }
    if (problem.empty()) return {};
  }
  return problem;
}

// Kiosk mode: full screen; Esc at the main menu ends the program, which starts again at
// once; the window's close is not heeded; Ctrl+Alt+Q tapped does nothing, held down for
// two seconds it ends heshbon with exit code 0.
TEST_F(WindowRun, KioskStartsAgainIgnoresTheCloseAndEndsOnTheHeldKeys) {
  if (!have_command("openbox")) GTEST_SKIP() << "openbox is missing (scripts/setup.sh installs it)";
  std::vector<host::IndexedImage> screens(3);
  const char* const scripts[] = {"", "2", "2 1"};
  for (std::size_t i = 0; i < screens.size(); ++i) {
    std::string error;
    ASSERT_TRUE(headless_frame(dir_.path() / "data", dir_.path() / ("frames" + std::to_string(i)), screens[i], &error,
                               scripts[i]))
        << scripts[i] << ": " << error;
  }
  const host::IndexedImage &sound_menu = screens[0], &main_menu = screens[1], &activity = screens[2];
  const fs::path shot = dir_.path() / "shot.xwd";
  ASSERT_TRUE(start("disk", {}, {"--kiosk"}, true));
  EXPECT_EQ(shows_scaled(window_id(), shot, sound_menu), "");
  const std::string size = x("xdotool getwindowgeometry " + window_id() + " | sed -n 's/.*Geometry: //p'");
  EXPECT_EQ(size, "1600x1200\n");

  type_keys("2");
  EXPECT_EQ(shows_scaled(window_id(), shot, main_menu), "");
  type_keys("Escape");
  EXPECT_EQ(shows_scaled(window_id(), shot, sound_menu), "") << "the program did not start again";

  // The keys after the close request and after Ctrl+Alt+Q tapped are still the program's.
  std::string error;
  ASSERT_TRUE(ask_window_to_close(window_, &error)) << error;
  type_keys("2");
  EXPECT_EQ(shows_scaled(window_id(), shot, main_menu), "");
  type_keys("ctrl+alt+q 1");
  EXPECT_EQ(shows_scaled(window_id(), shot, activity), "");
  ASSERT_TRUE(child_->running());

  // Held until heshbon ends (two seconds by its own clock), then let go.
  ASSERT_EQ(std::system(("xdotool windowfocus --sync " + window_id() + " keydown ctrl+alt+q").c_str()), 0);
  const bool ended = child_->wait(30s);
  std::system("xdotool keyup ctrl+alt+q 2>/dev/null");
  ASSERT_TRUE(ended) << "Ctrl+Alt+Q held did not end heshbon";
  EXPECT_EQ(child_->code(), 0);
  EXPECT_EQ(err(), "");
}

// The choice of child, where the default record, Yoav's and Dana's (in Hebrew) are kept,
// or a class of 30: the list drawn, a line chosen with the keyboard, and the answers of
// the session then in that child's record alone (a guest's nowhere).
struct PickCase {
  const char* name;
  // xdotool's commands at the list ({w}: the window). Of three, its lines are 1 the
  // default record, 2 Yoav, 3 Dana, 0 a guest, + a new child. Of the class, six to a page:
  // the default record, Child01 to Child27, Noa, noa.
  const char* input;
  const char* child;  // whose record gets the answer: "" the default record, nullptr none
  bool whole_class = false;
};

class WindowPicker : public WindowRun, public ::testing::WithParamInterface<PickCase> {
 protected:
  // Takes window dumps until the list is drawn: mostly its background, a highlighted
  // line, and white names; for up to kPatience.
  std::string list_shown() {
    std::string problem = "no window dump";
    const fs::path shot_file = dir_.path() / "list.xwd";
    for (const auto until = Clock::now() + kPatience; Clock::now() < until; std::this_thread::sleep_for(100ms)) {
      if (std::system(("xwd -silent -id " + window_id() + " -out '" + shot_file.string() + "'").c_str()) != 0) continue;
      XwdImage shot;
      if (!read_xwd(shot_file, shot, &problem)) continue;
      std::size_t background = 0, highlight = 0, white = 0;
      for (const std::uint32_t p : shot.rgb) {
        background += p == 0x102050;
        highlight += p == 0xF8D030;
        white += p == 0xFFFFFF;
      }
      const std::size_t all = shot.rgb.size();
      if (background > all / 2 && highlight > all / 100 && white > all / 1000) return {};
      problem = "of " + std::to_string(all) + " pixels " + std::to_string(background) + " background, " +
                std::to_string(highlight) + " highlighted, " + std::to_string(white) + " white";
    }
    return problem;
  }

  // The records: the default (empty) one, and Yoav's and Dana's or those of the class.
  fs::path make_records(bool whole_class = false) {
    const fs::path state = dir_.path() / "state/heshbon";
    fs::create_directories(state / "children");
    std::ofstream(state / "record.jsonl").flush();
    std::vector<std::string> names = {"Yoav", "\u05D3\u05E0\u05D4"};
    if (whole_class) {
      names = {"Noa", "noa"};
      for (int i = 1; i <= 27; ++i) names.push_back((i < 10 ? "Child0" : "Child") + std::to_string(i));
    }
    for (const std::string& name : names) std::ofstream(state / "children" / record::child_file_name(name)).flush();
    return state;
  }
};

// Esc at the list ends heshbon without starting the program.
TEST_F(WindowPicker, EscEndsHeshbon) {
  make_records();
  ASSERT_TRUE(start());
  ASSERT_EQ(list_shown(), "");
  type_last_keys("Escape");
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(err(), "");
}

TEST_P(WindowPicker, ListsTheChildrenAndKeepsTheAnswersInTheChosenRecord) {
  const fs::path state = make_records(GetParam().whole_class);
  const std::vector<std::string> scripts = {"2", "2 6", "2 6 =", "2 6 = <esc>"};
  std::vector<host::IndexedImage> stages(scripts.size());
  for (std::size_t i = 0; i < stages.size(); ++i) {
    std::string error;
    ASSERT_TRUE(headless_frame(dir_.path() / "data", dir_.path() / ("frames" + std::to_string(i)), stages[i], &error,
                               scripts[i]))
        << scripts[i] << ": " << error;
  }

  ASSERT_TRUE(start());
  ASSERT_EQ(list_shown(), "");
  std::string input = GetParam().input;
  if (const auto w = input.find("{w}"); w != std::string::npos) input.replace(w, 3, window_id());
  ASSERT_EQ(std::system(("xdotool windowfocus --sync " + window_id() + " " + input).c_str()), 0);
  const char* const keys[] = {"2", "6", "equal", "Escape"};
  for (std::size_t i = 0; i < stages.size(); ++i) {
    type_keys(keys[i]);
    ASSERT_EQ(window_shows(stages[i], 0, 0, 2, 1280, 960), "") << "after " << keys[i];
  }
  type_last_keys("Escape");
  ASSERT_EQ(finish(), 0);
  EXPECT_EQ(err(), "");

  std::optional<fs::path> expected;
  if (GetParam().child != nullptr)
    expected = *GetParam().child == '\0' ? state / "record.jsonl"
                                         : state / "children" / record::child_file_name(GetParam().child);
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(state)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const record::Lines record = record::parse_lines(read_text(entry.path()));
    EXPECT_EQ(record.damaged, 0u) << entry.path();
    if (expected && entry.path() == *expected) {
      ASSERT_EQ(record.entries.size(), 1u) << entry.path();
      EXPECT_EQ(record.entries[0].activity, 6);
    } else {
      EXPECT_EQ(record.entries.size(), 0u) << entry.path();
    }
  }
  if (expected) {
    EXPECT_TRUE(fs::exists(*expected)) << *expected;
  }
  // The new child's file is the only one added.
  const bool added = GetParam().child != nullptr && std::string(GetParam().child) == "Tamar";
  EXPECT_EQ(files, (GetParam().whole_class ? 30u : 3u) + (added ? 1u : 0u));
}

INSTANTIATE_TEST_SUITE_P(
    Choices, WindowPicker,
    ::testing::Values(
        PickCase{"ItsNumber", "key 3", "\u05D3\u05E0\u05D4"},
        PickCase{"ArrowsAndEnter", "key --delay 50 Down Return", "Yoav"}, PickCase{"TheFirstRecord", "key Return", ""},
        // The window is 1280x960: the list's lines are 120 pixels high from 180.
        PickCase{"AClick", "mousemove --window {w} 640 360 click 1", "Yoav"},
        PickCase{"ANewChild", "key --delay 50 plus T a m a r Return", "Tamar"},
        PickCase{"AGuest", "key --delay 50 Down Down Down Return", nullptr}, PickCase{"TheGuestsKey", "key 0", nullptr},
        // Of the class: a page on, its third child.
        PickCase{"ThePageKey", "key --delay 50 Next 3", "Child08", true},
        // Back from the first page to the last, its sixth,
        // the one of two names apart only in case.
        PickCase{"RoundToTheLastPage", "key --delay 50 Prior 6", "noa", true},
        PickCase{"DownOntoTheNextPage", "key --delay 50 Down Down Down Down Down Down Return", "Child06", true},
        // The window is 1280x960: the page's number is at the title's left, 130 pixels high.
        PickCase{"ATouchOnThePagesNumber", "mousemove --window {w} 100 60 click 1 key 1", "Child06", true},
        PickCase{"TheGuestsKeyOnAnyPage", "key --delay 50 Next Next 0", nullptr, true},
        PickCase{"TheNewChildsKeyOnAnyPage", "key --delay 50 Next KP_Add T a m a r Return", "Tamar", true}),
    [](const ::testing::TestParamInfo<PickCase>& p) { return std::string(p.param.name); });

// Started as a user starts it, where there is no desktop: no X display and no Wayland
// socket (a desktop's would be found in XDG_RUNTIME_DIR), or a display named that does
// not answer. One line a parent understands, which names the headless mode only for
// automation, and exit code 1.
TEST(WindowNoDisplay, SaysSoInOneLineAndExitsWithOne) {
  struct Case {
    const char* name;
    std::vector<std::string> set;
    const char* says;
  };
  const Case cases[] = {
      {"no display", {}, "none was found"},
      {"a display that does not answer", {"DISPLAY=:64999"}, "the display :64999 does not answer"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::vector<std::string> set = c.set;
#if HESHBON_ADDRESS_SANITIZER
    // SDL's try at a display that does not answer leaves D-Bus's memory to the end, which
    // LeakSanitizer would report (as in WindowRun). Leaks of our own still count.
    std::ofstream(dir.path() / "lsan.supp") << "leak:libdbus-1.so\n";
    set.push_back("LSAN_OPTIONS=print_suppressions=0:suppressions=" + (dir.path() / "lsan.supp").string());
#endif
    Process child({HESHBON_BINARY}, dir.path() / "out", dir.path() / "err",
                  {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "SDL_VIDEODRIVER"}, set);
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.wait(30s)) << c.name << ": heshbon did not end";
    EXPECT_EQ(child.code(), 1) << c.name;
    const std::string err = read_text(dir.path() / "err");
    EXPECT_EQ(err.rfind("heshbon needs a graphical desktop, and ", 0), 0u) << c.name << ": " << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << c.name << ": " << err;
    EXPECT_NE(err.find("automation without one: heshbon --headless"), std::string::npos) << c.name << ": " << err;
    EXPECT_EQ(err.find("KMSDRM"), std::string::npos) << c.name << ": " << err;
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.find('\n'), err.size() - 1) << c.name << ": more than one line: " << err;
    EXPECT_EQ(read_text(dir.path() / "out"), "") << c.name;
  }
}

}  // namespace
}  // namespace heshbon::test
