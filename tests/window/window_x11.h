// Small X11 helpers for the window tests, used while a virtual X server runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace heshbon::test {

// Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW),
// on the display named by DISPLAY. False, with a message in *error, if that fails.
bool ask_window_to_close(unsigned long window, std::string* error);
// Asks the window manager to close the window (_NET_CLOSE_WINDOW to the root window), as a
// panel or a pager does; the manager then asks the window as its own close button does.
bool ask_window_manager_to_close(unsigned long window, std::string* error);

// Asks the window whether it answers, as a desktop does before it marks a window "not
// responding" (_NET_WM_PING, which SDL answers while it takes the window's events), on the
// display named by DISPLAY: how long each answer took, from the ping to the answer back
// on the root window.
class WindowPing {
 public:
  explicit WindowPing(unsigned long window);
  ~WindowPing();
  WindowPing(const WindowPing&) = delete;
  WindowPing& operator=(const WindowPing&) = delete;
  // Empty once the display is open, else what failed.
  const std::string& error() const { return error_; }
  // Pings the window and waits at most limit (a bound on the test's wait) for its answer:
  // how long it took, or nothing.
  std::optional<std::chrono::steady_clock::duration> ping(std::chrono::milliseconds limit);
  // Waits at most limit for the window to be hidden (unmapped): whether it was.
  bool hidden(std::chrono::milliseconds limit);

 private:
  // Takes the display's events waiting; whether the answer to the ping `serial` was one.
  // Notes the X server gone, and reads no more.
  bool take_events(long serial);
  struct X;
  std::unique_ptr<X> x_;
  unsigned long window_;
  long serial_ = 0;
  bool hidden_ = false;
  bool gone_ = false;  // the X server has gone
  std::string error_;
};

// A screenshot in the X window dump format (as xwd writes it), as 0xRRGGBB pixels.
struct XwdImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> rgb;
};
bool read_xwd(const std::filesystem::path& path, XwdImage& out, std::string* error);

}  // namespace heshbon::test
