// Running the built executables from the tests: the converter and the program itself,
// which sit side by side at the top of the build tree.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace heshbon::test {

inline std::filesystem::path built(const std::string& name) {
  return std::filesystem::path(HESHBON_BINARY).parent_path() / name;
}

struct RunResult {
  int exit_code = -1;
  std::string err;  // standard error
};

inline std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The whole of a file, as text (empty where there is none).
inline std::string text_of(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs an executable with arguments, standard error captured in err_file.
inline RunResult run(const std::filesystem::path& exe, const std::vector<std::string>& args,
                     const std::filesystem::path& err_file) {
  std::string command = quoted(exe.string());
  for (const auto& a : args) command += " " + quoted(a);
  command += " >/dev/null 2>" + quoted(err_file.string());
  const int status = std::system(command.c_str());
  RunResult r;
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.err = text_of(err_file);
  return r;
}

// Whether the tools run under a sanitizer, which reserves terabytes of address space for
// itself: a limit on the address space would stop them before they start.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

// Runs an executable directly (no shell between), standard error captured in err_file,
// with at most cpu_seconds of processor time, so that a run that would go on for ever
// ends by SIGXCPU (exit_code -1) instead of holding the suite, however loaded the machine
// is; and, outside the sanitizer builds, with at most memory_bytes of address space, so
// that a run that would take more fails its allocation.
inline RunResult run_bounded(const std::filesystem::path& exe, const std::vector<std::string>& args,
                             const std::filesystem::path& err_file, rlim_t memory_bytes, rlim_t cpu_seconds = 60) {
  std::vector<std::string> words = {exe.string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const std::string err_name = err_file.string();
  RunResult r;
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only calls that are safe between fork and exec.
    const int err = ::open(err_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const rlimit cpu{cpu_seconds, cpu_seconds}, memory{memory_bytes, memory_bytes};
    if (err < 0 || null < 0 || ::dup2(err, 2) < 0 || ::dup2(null, 1) < 0 || ::setrlimit(RLIMIT_CPU, &cpu) != 0 ||
        (!kSanitized && ::setrlimit(RLIMIT_AS, &memory) != 0))
      ::_exit(127);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (pid < 0) return r;
  int status = 0;
  pid_t waited = -1;
  do waited = ::waitpid(pid, &status, 0);
  while (waited < 0 && errno == EINTR);
  if (waited != pid) return r;
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.err = text_of(err_file);
  return r;
}

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace heshbon::test
