// XDG_STATE_HOME set to a folder of the test's own for an object's life, and given back
// as it was: the progress records and the children's records of a test go there.
#pragma once

#include <cstdlib>
#include <string>

#include "support/test_machine.h"

namespace heshbon::test {

struct StateHome {
  TempDir dir;
  std::string saved;
  bool had;
  StateHome() {
    const char* s = std::getenv("XDG_STATE_HOME");
    had = s != nullptr;
    saved = had ? s : "";
    setenv("XDG_STATE_HOME", dir.path().c_str(), 1);
  }
  ~StateHome() {
    if (had) {
      setenv("XDG_STATE_HOME", saved.c_str(), 1);
    } else {
      unsetenv("XDG_STATE_HOME");
    }
  }
  StateHome(const StateHome&) = delete;
  StateHome& operator=(const StateHome&) = delete;
};

}  // namespace heshbon::test
