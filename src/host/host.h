// A host runs the program on a machine of its own and connects that machine to the
// world: a window with sound, or a headless runner in virtual time.
#pragma once

#include <memory>

#include "host/options.h"

namespace heshbon::host {

// The program's main block: returns the process exit code.
using Program = int (*)();

class Host {
 public:
  virtual ~Host() = default;
  // Runs the program to its end and returns the process exit code.
  virtual int run(Program program) = 0;
};

std::unique_ptr<Host> make_headless_host(const Options& options);
std::unique_ptr<Host> make_window_host(const Options& options);

}  // namespace heshbon::host
