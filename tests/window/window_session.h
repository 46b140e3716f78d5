// heshbon in its window on a virtual X server of its own, started as a user starts it
// (its own arguments; the data found as installed, the user's folders in the test's
// folder), optionally under a window manager (openbox), driven with real X input
// (xdotool) and looked at with window dumps (xwd). For the tests of the kiosk and of a
// window destroyed by another program.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/png_io.h"
#include "window_x11.h"

namespace heshbon::test {

class WindowSession {
 public:
  // dir: the test's folder; the session's files go into it (the records into dir/state).
  explicit WindowSession(std::filesystem::path dir);
  ~WindowSession();  // ends heshbon, the window manager and the X server, if still running
  WindowSession(const WindowSession&) = delete;
  WindowSession& operator=(const WindowSession&) = delete;

  // The first tool the sessions need that is not installed; empty if none is missing.
  static std::string missing_tool();

  // The screen the headless host shows when the program waits for a key after those of
  // the key script (an empty one: the sound-mode menu), with the same data the window finds.
  bool headless_screen(const std::string& keys, host::IndexedImage& out, std::string* error) const;

  // Starts heshbon with args and waits for its window, on a screen of the given size;
  // false, with the reason, if none comes. env: NAME=VALUE entries for heshbon, over the
  // session's own.
  bool start(const std::vector<std::string>& args, bool window_manager, std::string* error,
             const std::string& screen = "1600x1200", const std::vector<std::string>& env = {});

  // The window's X id, as xdotool takes it.
  std::string window() const { return std::to_string(window_); }
  unsigned long window_id() const { return window_; }
  // Runs a shell command (the X clients find the session's display); its exit status, or
  // its standard output.
  int run(const std::string& command) const;
  std::string output(const std::string& command) const;
  // Types keys (xdotool's names) into the window: through the X server's input, as a
  // keyboard does, so that the window manager's and the window's grabs hold.
  void keys(const std::string& keys) const;

  // Takes window dumps until the window shows screen, scaled wherever the window host
  // places it; for up to 15 s. Empty when it does, else the last difference.
  std::string shows(const host::IndexedImage& screen) const;
  // The difference between the dump and screen, scaled where the window host places it.
  static std::string difference(const XwdImage& shot, const host::IndexedImage& screen);
  // Takes window dumps until test(shot) gives no problem; for up to 15 s.
  template <typename Test>
  std::string dumps_until(Test test) const;

  // Whether heshbon ends within limit (a bound on a test's wait, never a measured
  // time); its exit code then in *code, and how long it took in *took.
  bool ends_within(std::chrono::milliseconds limit, int* code, std::chrono::steady_clock::duration* took = nullptr);
  bool running();
  // Sends heshbon a signal, as the system does (SIGTERM at a shutdown).
  void signal(int sig) const;
  // heshbon's standard error, without SDL's own notices.
  std::string err() const;

  const std::filesystem::path& dir() const { return dir_; }

 private:
  bool dump(XwdImage& shot, std::string* error) const;
  void stop();

  std::filesystem::path dir_;
  pid_t group_ = -1;  // the session script's, the leader of everything the session started
  pid_t heshbon_ = 0;
  int pidfd_ = -1;  // heshbon's, to wait for its end without polling
  unsigned long window_ = 0;
};

template <typename Test>
std::string WindowSession::dumps_until(Test test) const {
  std::string problem = "no window dump";
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
       std::chrono::steady_clock::now() < until;) {
    XwdImage shot;
    if (dump(shot, &problem)) {
      problem = test(shot);
      if (problem.empty()) return {};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return problem;
}

}  // namespace heshbon::test
