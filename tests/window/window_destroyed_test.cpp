// A window destroyed by another program (xdotool windowclose) ends heshbon at once, with
// one line and exit code 1, in every run: at the list of children, at the program's first
// menu and while the title tune plays, with and without a window manager, in and out of
// kiosk mode. Twenty runs in a row, each bounded by a generous limit that is a failure.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "host/record/children.h"
#include "support/test_machine.h"
#include "window_session.h"

namespace heshbon::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct DestroyCase {
  const char* where;
  bool children;     // two children's records: the window starts on the list
  const char* keys;  // typed before the window is destroyed
  bool window_manager;
  bool kiosk;
};

TEST(WindowDestroyed, EndsHeshbonInOneLineEveryTime) {
  if (const std::string tool = WindowSession::missing_tool(); !tool.empty())
    GTEST_SKIP() << tool << " is missing (scripts/setup.sh test installs it)";
  const DestroyCase kinds[] = {
      {"at the list", true, "", false, false},
      {"at the list, kiosk", true, "", true, true},
      {"at the sound-mode menu", false, "", true, false},
      {"at the sound-mode menu, kiosk", false, "", false, true},
      {"while the title tune plays", false, "2", true, true},
  };
  std::chrono::steady_clock::duration longest{};
  for (int run = 0; run < 20; ++run) {
    const DestroyCase& c = kinds[run % 5];
    SCOPED_TRACE(std::string("run ") + std::to_string(run + 1) + ", " + c.where +
                 (c.window_manager ? ", under a window manager" : ", without a window manager"));
    TempDir dir;
    WindowSession session(dir.path());
    if (c.children) {
      const fs::path children = dir.path() / "state/heshbon/children";
      fs::create_directories(children);
      for (const char* name : {"Yoav", "Noa"}) std::ofstream(children / record::child_file_name(name)).flush();
    }
    std::string error;
    ASSERT_TRUE(session.start(c.kiosk ? std::vector<std::string>{"--kiosk"} : std::vector<std::string>{},
                              c.window_manager, &error))
        << error;
    // Drawn first, so that the window is destroyed while heshbon is where the case says.
    ASSERT_EQ(session.dumps_until([](const XwdImage& shot) -> std::string {
      for (const std::uint32_t p : shot.rgb)
        if (p != 0) return {};
      return "nothing drawn";
    }),
              "");
    if (*c.keys != '\0') session.keys(c.keys);
    ASSERT_EQ(session.run("xdotool windowclose " + session.window()), 0);
    int code = -1;
    std::chrono::steady_clock::duration took{};
    ASSERT_TRUE(session.ends_within(20s, &code, &took)) << "heshbon did not end; stderr: " << session.err();
    longest = std::max(longest, took);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(session.err(), "heshbon: the window was destroyed; ending\n");
  }
  std::printf("[ measured ] a destroyed window ends heshbon within %.0f ms (the longest of 20 runs)\n",
              std::chrono::duration<double, std::milli>(longest).count());
}

}  // namespace
}  // namespace heshbon::test
