/*
 * Runs programs for the tests as child processes, with their output in files and an edited
 * environment, and writes a shell script that gives a program its own X server. The constructor
 * spawns the child, and running() reaps it without blocking, records its exit code and clears
 * pid_. wait() polls running(), and the destructor uses wait() to give the child time to end. A
 * pid_ of zero or less means there is no child to signal or wait for.
 */
#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

extern char** environ;

namespace heshbon::test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool have_command(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The read on the fifo blocks until Xvfb writes its display number; an empty answer ends the
// script with 90. The window manager gets at most 300 waits of 0.1 s, about 30 s. Display and pid
// go to a temporary file that mv renames, so whoever polls for the file never finds it half
// written. The script exits with the program's own code.
void write_x_session_script(const std::filesystem::path& script) {
  std::ofstream(script) << "file=$1; mode=$2; screen=$3; shift 3\n"
                           "rm -f \"$file.fd\"; mkfifo \"$file.fd\" || exit 90\n"
                           "Xvfb -displayfd 3 -screen 0 \"${screen}x24\" -nolisten tcp -noreset "
                           "3>\"$file.fd\" 2>\"$file.xvfb\" &\n"
                           "server=$!\n"
                           "read -r number < \"$file.fd\"\n"
                           "[ -n \"$number\" ] || { cat \"$file.xvfb\" >&2; exit 90; }\n"
                           "export DISPLAY=:$number\n"
                           "unset XAUTHORITY\n"
                           "if [ \"$mode\" = wm ]; then\n"
                           "  openbox --sm-disable --startup \"touch '$file.wm'\" >/dev/null 2>&1 &\n"
                           "  i=0; until [ -e \"$file.wm\" ] || [ $i -ge 300 ]; do sleep 0.1; i=$((i+1)); done\n"
                           "fi\n"
                           "\"$@\" &\n"
                           "program=$!\n"
                           "printf '%s\\n%s\\n' \"$DISPLAY\" $program > \"$file.tmp\"\n"
                           "mv \"$file.tmp\" \"$file\"\n"
                           "wait $program\n"
                           "code=$?\n"
                           "kill $server 2>/dev/null\n"
                           "wait $server\n"
                           "exit $code\n";
}

Process::Process(const std::vector<std::string>& argv, const std::filesystem::path& out,
                 const std::filesystem::path& err, const std::vector<std::string>& unset,
                 const std::vector<std::string>& set, int* display_fd) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool keep = true;
    for (const std::string& name : unset) keep = keep && entry.rfind(name + "=", 0) != 0;
    // Cutting after the '=' compares whole names: "DISPLAY=:5" replaces an inherited DISPLAY but
    // leaves DISPLAYX alone. Entries must have the form NAME=value.
    for (const std::string& added : set) keep = keep && entry.rfind(added.substr(0, added.find('=') + 1), 0) != 0;
    if (keep) env.push_back(entry);
  }
  env.insert(env.end(), set.begin(), set.end());
  // These pointers borrow from argv and env, so neither may change before the spawn.
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  int pipe_fds[2] = {-1, -1};
  // Close-on-exec keeps both pipe ends out of the child; the copy made as descriptor 3 is the one
  // it inherits.
  if (display_fd != nullptr && pipe2(pipe_fds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (display_fd != nullptr) posix_spawn_file_actions_adddup2(&files, pipe_fds[1], 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 makes the child lead a new group numbered by its own pid, so the destructor's
  // kill(-pid_) also reaches processes it started.
  posix_spawnattr_setpgroup(&attr, 0);
  if (posix_spawnp(&pid_, args[0], &files, &attr, args.data(), envp.data()) != 0) pid_ = -1;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&files);
  if (display_fd != nullptr) {
    // With the parent's write end closed, the reader sees end of file once the child side closes.
    // The caller must close the read end.
    close(pipe_fds[1]);
    *display_fd = pipe_fds[0];
  }
}

Process::~Process() {
  if (pid_ <= 0) return;
  kill(-pid_, SIGTERM);
  if (!wait(10s)) {
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

// Signals the child alone, not its group.
void Process::signal(int sig) const {
  if (pid_ > 0) kill(pid_, sig);
}

bool Process::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
  // Death by a signal is coded as shells do: SIGTERM, 15, gives 143.
  code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // The system may reuse a reaped pid, so it is forgotten here.
  pid_ = -1;
  return false;
}

bool Process::wait(std::chrono::milliseconds limit) {
  // The child is checked before the clock, so even a zero limit notices one that has already
  // ended.
  for (const auto until = Clock::now() + limit; running(); std::this_thread::sleep_for(10ms))
    if (Clock::now() >= until) return false;
  return true;
}

}  // namespace heshbon::test
