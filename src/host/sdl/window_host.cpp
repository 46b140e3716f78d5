// The window host (SDL2): not built yet.
#include <cstdio>

#include "host/host.h"

namespace heshbon::host {

namespace {
class WindowHost final : public Host {
 public:
  int run(Program /*program*/) override {
    std::fprintf(stderr, "heshbon: no window host yet; use --headless\n");
    return 1;
  }
};
}  // namespace

std::unique_ptr<Host> make_window_host(const Options& /*options*/) { return std::make_unique<WindowHost>(); }

}  // namespace heshbon::host
