// Small X11 helpers for the window tests, used while a virtual X server runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace heshbon::test {

// Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW),
// on the display named by DISPLAY. False, with a message in *error, if that fails.
bool ask_window_to_close(unsigned long window, std::string* error);
// Asks the window manager to close the window (_NET_CLOSE_WINDOW to the root window), as a
// panel or a pager does; the manager then asks the window as its own close button does.
bool ask_window_manager_to_close(unsigned long window, std::string* error);

// A screenshot in the X window dump format (as xwd writes it), as 0xRRGGBB pixels.
struct XwdImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> rgb;
};
bool read_xwd(const std::filesystem::path& path, XwdImage& out, std::string* error);

}  // namespace heshbon::test
