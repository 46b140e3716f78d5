// A process a window test starts (an X server, a sound server, heshbon), in a process
// group of its own so that everything it started ends with it: on destruction SIGTERM to
// the group, then SIGKILL if it has not ended within 10 s.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define HESHBON_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HESHBON_ADDRESS_SANITIZER 1
#endif
#endif

namespace heshbon::test {

// Whether a command of that name is on the PATH.
bool have_command(const std::string& name);

// Writes the script a window test starts heshbon through:
//   sh SCRIPT FILE MODE SCREEN COMMAND...
// A virtual X server of its own, WxH as SCREEN, which picks a free display itself and
// tells its number once it is ready (-displayfd), so that suites side by side never share
// one; then, with MODE "wm", a window manager (openbox), once it has run its start-up
// command; then COMMAND. FILE gets the display and COMMAND's process id, a line each; the
// server ends with COMMAND, whose exit code is the script's.
void write_x_session_script(const std::filesystem::path& script);

class Process {
 public:
  // argv[0] is looked up on the PATH; standard input is /dev/null, the outputs go to the
  // files out and err. The environment is this process's, less the variables named in
  // unset, with the NAME=VALUE entries of set over it. With display_fd, the child's
  // descriptor 3 is the write end of a pipe whose read end *display_fd becomes (for an X
  // server's -displayfd 3).
  Process(const std::vector<std::string>& argv, const std::filesystem::path& out, const std::filesystem::path& err,
          const std::vector<std::string>& unset = {}, const std::vector<std::string>& set = {},
          int* display_fd = nullptr);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Sends sig to the process alone.
  void signal(int sig) const;
  bool running();
  // Waits up to limit for the end; true when it ended (then code() is its exit code).
  bool wait(std::chrono::milliseconds limit);
  // The exit code, or 128 + the signal that ended it.
  int code() const { return code_; }

 private:
  pid_t pid_ = -1;
  int code_ = -1;
};

}  // namespace heshbon::test
