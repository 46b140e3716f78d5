// Kiosk mode as a kindergarten uses it: three children's records, `heshbon --kiosk` under
// a window manager. Nothing but the parent's held keys ends it, at the list of children or
// in the program: not Esc, Alt+F4, the window manager's close or its desktop key, nor
// another window taking the focus. After the program's end the list comes back, and each
// child's answers go to that child's record.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/display/window_geometry.h"
#include "host/record/children.h"
#include "host/record/record_line.h"
#include "support/run_heshbon.h"
#include "support/test_machine.h"
#include "window_session.h"

namespace heshbon::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::uint32_t kBackground = 0x102050;  // the list's colours
constexpr std::uint32_t kHighlight = 0xF8D030;
constexpr std::uint32_t kDim = 0xB0C0E0;

// The list drawn: mostly its background, a highlighted line, white names. The highlighted
// line's middle (its pixels' mean row) in *highlight_row.
std::string list_in(const XwdImage& shot, double* highlight_row = nullptr) {
  std::size_t background = 0, highlight = 0, white = 0;
  double rows = 0;
  for (std::size_t i = 0; i < shot.rgb.size(); ++i) {
    background += shot.rgb[i] == kBackground;
    white += shot.rgb[i] == 0xFFFFFF;
    if (shot.rgb[i] == kHighlight) {
      ++highlight;
      rows += static_cast<double>(i / static_cast<std::size_t>(shot.width));
    }
  }
  const std::size_t all = shot.rgb.size();
  if (background > all / 2 && highlight > all / 100 && white > all / 1000) {
    if (highlight_row != nullptr) *highlight_row = rows / static_cast<double>(highlight);
    return {};
  }
  return "not the list: of " + std::to_string(all) + " pixels " + std::to_string(background) + " background, " +
         std::to_string(highlight) + " highlighted, " + std::to_string(white) + " white";
}

// The footer's band, the bottom thirtieth of the window: its pixels, and how many are of
// the footer's colour.
std::vector<std::uint32_t> foot_of(const XwdImage& shot) {
  const auto from = static_cast<std::size_t>(shot.height - shot.height / 30) * static_cast<std::size_t>(shot.width);
  return {shot.rgb.begin() + static_cast<std::ptrdiff_t>(from), shot.rgb.end()};
}
std::size_t dim_pixels(const std::vector<std::uint32_t>& pixels) {
  return static_cast<std::size_t>(std::count(pixels.begin(), pixels.end(), kDim));
}

class Kiosk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string tool = WindowSession::missing_tool(); !tool.empty())
      GTEST_SKIP() << tool << " is missing (scripts/setup.sh test installs it)";
    if (std::system("command -v xlogo >/dev/null 2>&1") != 0) GTEST_SKIP() << "xlogo is missing (x11-apps)";
  }

  // The window manager's ways out and the keys a child may press at the list or in the
  // program; none of them ends heshbon or hides its window.
  void try_every_way_out(const std::string& keys) {
    std::string error;
    ASSERT_TRUE(ask_window_manager_to_close(session_.window_id(), &error)) << error;
    ASSERT_TRUE(ask_window_to_close(session_.window_id(), &error)) << error;
    session_.keys(keys);
  }
  // Whether heshbon runs, its window is shown, and the desktop is not; the problem if not.
  std::string still_held() {
    if (!session_.running()) return "heshbon ended: " + session_.err();
    if (session_.output("xwininfo -id " + session_.window()).find("Map State: IsViewable") == std::string::npos)
      return "the window is hidden";
    const std::string desktop = session_.output("xprop -root _NET_SHOWING_DESKTOP");
    if (desktop != "_NET_SHOWING_DESKTOP(CARDINAL) = 0\n") return "the desktop shows: " + desktop;
    return {};
  }

  TempDir dir_;
  WindowSession session_{dir_.path()};
};

TEST_F(Kiosk, OnlyTheParentsHeldKeysEndItAndEachChildChoosesAgain) {
  // Three children, the list's lines 1 to 3 in the order the list gives them.
  const fs::path children = dir_.path() / "state/heshbon/children";
  fs::create_directories(children);
  for (const char* name : {"Yoav", "Noa", "\u05D3\u05E0\u05D4"})
    std::ofstream(children / record::child_file_name(name)).flush();
  setenv("XDG_STATE_HOME", (dir_.path() / "state").c_str(), 1);
  const std::vector<record::Child> listed = record::list_children();
  unsetenv("XDG_STATE_HOME");
  ASSERT_EQ(listed.size(), 3u);

  const std::vector<std::string> scripts = {"", "2", "2 6", "2 6 =", "2 6 = <esc>"};
  std::vector<host::IndexedImage> screens(scripts.size());
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    std::string error;
    ASSERT_TRUE(session_.headless_screen(scripts[i], screens[i], &error)) << error;
  }
  const host::IndexedImage& sound_menu = screens[0];
  const host::IndexedImage& main_menu = screens[1];

  std::string error;
  ASSERT_TRUE(session_.start({"--kiosk"}, true, &error)) << error;
  // The list, with how a parent leaves at its foot.
  std::vector<std::uint32_t> foot;
  double first_row = 0;
  ASSERT_EQ(session_.dumps_until([&](const XwdImage& shot) {
    foot = foot_of(shot);
    return list_in(shot, &first_row);
  }),
            "");
  // (The hints above it reach into this band by a few dozen pixels; the footer by thousands.)
  EXPECT_GT(dim_pixels(foot), 1000u) << "nothing at the list's foot";

  // At the list: the window manager's close, Esc, Alt+F4 and the desktop key (Super+D),
  // then Down, which moves the highlight (the keys before it have been taken by then).
  try_every_way_out("Escape alt+F4 super+d Down");
  double row = 0;
  ASSERT_EQ(session_.dumps_until([&](const XwdImage& shot) -> std::string {
    if (std::string problem = list_in(shot, &row); !problem.empty()) return problem;
    return row > first_row ? "" : "the highlight did not move down";
  }),
            "");
  ASSERT_EQ(still_held(), "");

  // Another program's window takes the focus: heshbon takes it back, and stays on top.
  session_.run("xlogo >/dev/null 2>&1 &");
  const std::string other =
      session_.output("timeout 30 xdotool search --sync --onlyvisible --class xlogo 2>/dev/null | head -n 1");
  ASSERT_FALSE(other.empty()) << "the other window did not open";
  // Given the focus; heshbon may take it back before xdotool sees it there, which ends
  // xdotool's wait by its time limit: the focus was the other window's all the same.
  session_.run("timeout 10 xdotool windowfocus --sync " + other.substr(0, other.size() - 1) + " 2>/dev/null");
  std::string focus, stacking;
  char ours[32];
  std::snprintf(ours, sizeof ours, "0x%lx\n", session_.window_id());
  for (const auto until = std::chrono::steady_clock::now() + 15s; std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(100ms)) {
    if (!session_.running()) break;
    focus = session_.output("xdotool getwindowfocus");
    stacking = session_.output("xprop -root _NET_CLIENT_LIST_STACKING");
    if (stacking.find(',') != std::string::npos && focus == session_.window() + "\n" && stacking.ends_with(ours)) break;
  }
  EXPECT_EQ(focus, session_.window() + "\n") << "the focus stayed with the other window";
  EXPECT_NE(stacking.find(','), std::string::npos) << "the other window did not open: " << stacking;
  EXPECT_TRUE(stacking.ends_with(ours)) << "heshbon is not on top: " << stacking;

  // The second line's child plays: the ways out at the main menu, then an answer in
  // activity 6, back to the main menu, and Esc there ends the program.
  session_.keys("Return");
  ASSERT_EQ(session_.shows(sound_menu), "");
  session_.keys("2");
  ASSERT_EQ(session_.shows(main_menu), "");
  try_every_way_out("alt+F4 super+d");
  const char* const answer_keys[] = {"6", "equal", "Escape"};
  for (std::size_t i = 0; i < 3; ++i) {
    session_.keys(answer_keys[i]);
    ASSERT_EQ(session_.shows(screens[2 + i]), "") << "after " << answer_keys[i];
  }
  ASSERT_EQ(still_held(), "");
  session_.keys("Escape");
  // The list again, for the next child, who plays on the first line.
  ASSERT_EQ(session_.dumps_until([](const XwdImage& shot) { return list_in(shot); }), "")
      << "the list did not come back";
  session_.keys("1");
  ASSERT_EQ(session_.shows(sound_menu), "");
  session_.keys("2");
  ASSERT_EQ(session_.shows(main_menu), "");
  for (std::size_t i = 0; i < 3; ++i) {
    session_.keys(answer_keys[i]);
    ASSERT_EQ(session_.shows(screens[2 + i]), "") << "after " << answer_keys[i];
  }
  session_.keys("Escape");
  ASSERT_EQ(session_.dumps_until([&](const XwdImage& shot) {
    foot = foot_of(shot);
    return list_in(shot);
  }),
            "");

  // The parent's keys held: the foot and the title show the hold's progress, and heshbon
  // ends with exit code 0.
  ASSERT_EQ(session_.run("xdotool keydown ctrl+alt+q"), 0);
  std::string title;
  const std::string progress = session_.dumps_until([&](const XwdImage& shot) -> std::string {
    if (foot_of(shot) == foot) return "the foot did not change";
    title = session_.output("xprop -id " + session_.window() + " -notype _NET_WM_NAME");
    return title.find("leaving") != std::string::npos ? "" : "the title shows no progress: " + title;
  });
  int code = -1;
  const bool ended = session_.ends_within(30s, &code);
  session_.run("xdotool keyup ctrl+alt+q 2>/dev/null");
  EXPECT_EQ(progress, "");
  ASSERT_TRUE(ended) << "the held keys did not end heshbon";
  EXPECT_EQ(code, 0);
  EXPECT_EQ(session_.err(), "");

  // One answer in each chosen child's record, none in the third's.
  const std::size_t answers_expected[] = {1, 1, 0};
  for (std::size_t i = 0; i < 3; ++i) {
    const record::Lines lines = record::parse_lines(read_text(listed[i].file));
    EXPECT_EQ(lines.entries.size(), answers_expected[i]) << listed[i].name;
  }
}

// The longest of the window's answers to the desktop's pings while test() gives a
// problem (for up to 15 s); the last problem in *problem.
template <typename Test>
std::chrono::steady_clock::duration longest_answer_until(WindowSession& session, Test test, std::string* problem) {
  WindowPing ping(session.window_id());
  std::chrono::steady_clock::duration longest{};
  *problem = ping.error();
  if (!problem->empty()) return longest;
  *problem = session.dumps_until([&](const XwdImage& shot) -> std::string {
    const auto answer = ping.ping(std::chrono::seconds(60));
    if (!answer) return "the window does not answer";
    longest = std::max(longest, *answer);
    return test(shot);
  });
  return longest;
}

// A record that does not take its lines (another program holds its lock, as a share that
// stopped answering would): the program's end neither holds the window nor gives its
// answers up. The kiosk starts the program again at once, the window answering the
// desktop meanwhile, and the answer is in the record by the end, once the file answers.
TEST_F(Kiosk, ARecordThatDoesNotAnswerHoldsNeitherTheWindowNorItsLines) {
  const std::vector<std::string> scripts = {"", "2", "2 6", "2 6 =", "2 6 = <esc>"};
  std::vector<host::IndexedImage> screens(scripts.size());
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    std::string error;
    ASSERT_TRUE(session_.headless_screen(scripts[i], screens[i], &error)) << error;
  }
  const fs::path record = dir_.path() / "state/heshbon/record.jsonl";
  fs::create_directories(record.parent_path());
  std::ofstream(record).flush();
  const int holder = ::open(record.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  std::string error;
  ASSERT_TRUE(session_.start({"--kiosk"}, false, &error)) << error;
  ASSERT_EQ(session_.shows(screens[0]), "");
  // An answer in activity 6, back at the main menu; Esc there ends the program.
  const char* const keys[] = {"2", "6", "equal", "Escape"};
  for (std::size_t i = 0; i < 4; ++i) {
    session_.keys(keys[i]);
    ASSERT_EQ(session_.shows(screens[1 + i]), "") << "after " << keys[i];
  }
  session_.keys("Escape");
  std::string problem;
  const auto longest = longest_answer_until(
      session_, [&](const XwdImage& shot) { return WindowSession::difference(shot, screens[0]); }, &problem);
  ASSERT_EQ(problem, "") << "the program did not start again";
  std::printf("[ measured ] the window's longest answer to a ping at the program's end: %.1f ms\n",
              std::chrono::duration<double, std::milli>(longest).count());
  EXPECT_EQ(session_.err(), "") << "the record's lines were given up while the file did not answer";
  ::close(holder);
  session_.signal(SIGTERM);
  int code = -1;
  ASSERT_TRUE(session_.ends_within(30s, &code)) << "SIGTERM did not end heshbon";
  EXPECT_EQ(code, 0);
  EXPECT_EQ(session_.err(), "");
  EXPECT_EQ(record::parse_lines(read_text(record)).entries.size(), 1u);
}

// A sound server that takes the connection and never answers, at each start of the
// program: the window answers the desktop while the sound's open waits out its deadline
// (one line then), and the program runs silent.
TEST_F(Kiosk, TheWindowAnswersWhileTheSoundServerDoesNot) {
  const fs::path socket_path = dir_.path() / "mute.sock";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 8), 0);  // taken, never answered
  std::vector<int> taken;
  // Waits for heshbon's next connection and takes it; false if none comes within 60 s.
  auto next_connection = [&] {
    pollfd fd{listener, POLLIN, 0};
    if (::poll(&fd, 1, 60000) != 1) return false;
    taken.push_back(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    return taken.back() >= 0;
  };
  host::IndexedImage sound_menu, main_menu;
  std::string error;
  ASSERT_TRUE(session_.headless_screen("", sound_menu, &error)) << error;
  ASSERT_TRUE(session_.headless_screen("2", main_menu, &error)) << error;
  ASSERT_TRUE(session_.start({"--kiosk"}, false, &error, "1600x1200",
                             {"SDL_AUDIODRIVER=pulseaudio", "PULSE_SERVER=unix:" + socket_path.string()}))
      << error;
  ASSERT_TRUE(next_connection());
  ASSERT_EQ(session_.shows(sound_menu), "");
  const std::string line =
      "heshbon: cannot play sound (the sound server: the sound server does not answer); running without sound\n";
  ASSERT_EQ(session_.err(), line);
  session_.keys("2");
  ASSERT_EQ(session_.shows(main_menu), "");
  {
    WindowPing ping(session_.window_id());
    ASSERT_EQ(ping.error(), "");
    // Esc at the main menu: the program starts again, and opens its sound again.
    session_.keys("Escape");
    ASSERT_TRUE(next_connection()) << "the sound was not opened again";
    const auto answer = ping.ping(60s);
    const std::string said = session_.err();
    ASSERT_TRUE(answer) << "the window does not answer";
    std::printf("[ measured ] the window's answer to a ping while the sound server does not answer: %.1f ms\n",
                std::chrono::duration<double, std::milli>(*answer).count());
    EXPECT_EQ(said, line) << "the window answered only once the sound's open had given up";
  }
  ASSERT_EQ(session_.shows(sound_menu), "");
  for (const auto until = std::chrono::steady_clock::now() + 60s;
       session_.err() != line + line && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(50ms);
  session_.signal(SIGTERM);
  int code = -1;
  ASSERT_TRUE(session_.ends_within(30s, &code)) << "SIGTERM did not end heshbon";
  EXPECT_EQ(code, 0);
  EXPECT_EQ(session_.err(), line + line);
  for (const int fd : taken) ::close(fd);
  ::close(listener);
}

// Without a window manager (a bare X session, as kiosks often run) the window covers the
// screen itself, and takes the keys.
TEST_F(Kiosk, WithoutAWindowManagerCoversTheScreen) {
  host::IndexedImage sound_menu, main_menu;
  std::string error;
  ASSERT_TRUE(session_.headless_screen("", sound_menu, &error)) << error;
  ASSERT_TRUE(session_.headless_screen("2", main_menu, &error)) << error;
  ASSERT_TRUE(session_.start({"--kiosk"}, false, &error)) << error;
  EXPECT_EQ(session_.shows(sound_menu), "");
  const std::string geometry = session_.output("xwininfo -id " + session_.window());
  EXPECT_NE(geometry.find("Absolute upper-left X:  0\n"), std::string::npos) << geometry;
  EXPECT_NE(geometry.find("Absolute upper-left Y:  0\n"), std::string::npos) << geometry;
  EXPECT_NE(geometry.find("Width: 1600\n"), std::string::npos) << geometry;
  EXPECT_NE(geometry.find("Height: 1200\n"), std::string::npos) << geometry;
  session_.keys("2");
  EXPECT_EQ(session_.shows(main_menu), "");
  ASSERT_EQ(session_.run("xdotool keydown ctrl+alt+q"), 0);
  int code = -1;
  const bool ended = session_.ends_within(30s, &code);
  session_.run("xdotool keyup ctrl+alt+q 2>/dev/null");
  ASSERT_TRUE(ended) << "the held keys did not end heshbon";
  EXPECT_EQ(code, 0);
  EXPECT_EQ(session_.err(), "");
}

// On a wide screen the parent's hold shows as a bar in the black margin beside the
// program's screen, which stays as the program draws it.
TEST_F(Kiosk, TheHoldShowsInTheMarginBesideTheScreen) {
  host::IndexedImage sound_menu;
  std::string error;
  ASSERT_TRUE(session_.headless_screen("", sound_menu, &error)) << error;
  ASSERT_TRUE(session_.start({"--kiosk"}, false, &error, "1920x1080")) << error;
  ASSERT_EQ(session_.shows(sound_menu), "");
  // How many pixels of the colour the margin right of the screen holds.
  auto in_margin = [](const XwdImage& shot, std::uint32_t colour) {
    const host::ScreenRect place = host::letterbox(shot.width, shot.height);
    std::size_t n = 0;
    for (int y = 0; y < shot.height; ++y)
      for (int x = place.x + place.w; x < shot.width; ++x)
        n += shot.rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(shot.width) +
                      static_cast<std::size_t>(x)] == colour;
    return n;
  };
  EXPECT_EQ(session_.dumps_until([&](const XwdImage& shot) -> std::string {
    return in_margin(shot, kHighlight) == 0 ? "" : "a bar before the hold";
  }),
            "");
  ASSERT_EQ(session_.run("xdotool keydown ctrl+alt+q"), 0);
  const std::string bar = session_.dumps_until([&](const XwdImage& shot) -> std::string {
    if (in_margin(shot, kHighlight) == 0) return "no bar in the margin";
    return WindowSession::difference(shot, sound_menu);
  });
  int code = -1;
  const bool ended = session_.ends_within(30s, &code);
  session_.run("xdotool keyup ctrl+alt+q 2>/dev/null");
  EXPECT_EQ(bar, "");
  ASSERT_TRUE(ended) << "the held keys did not end heshbon";
  EXPECT_EQ(code, 0);
  EXPECT_EQ(session_.err(), "");
}

// The system's quit (SIGTERM at a shutdown or a logout) is no child's, and ends a kiosk.
TEST_F(Kiosk, TheSystemsQuitEndsIt) {
  host::IndexedImage sound_menu;
  std::string error;
  ASSERT_TRUE(session_.headless_screen("", sound_menu, &error)) << error;
  ASSERT_TRUE(session_.start({"--kiosk"}, false, &error)) << error;
  ASSERT_EQ(session_.shows(sound_menu), "");
  session_.signal(SIGTERM);
  int code = -1;
  ASSERT_TRUE(session_.ends_within(30s, &code)) << "SIGTERM did not end heshbon";
  EXPECT_EQ(code, 0);
  EXPECT_EQ(session_.err(), "");
}

}  // namespace
}  // namespace heshbon::test
