// Running the built executables from the tests: the converter and the program itself,
// which sit side by side at the top of the build tree.
#pragma once

#include <sys/wait.h>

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

// Runs an executable with arguments, standard error captured in err_file.
inline RunResult run(const std::filesystem::path& exe, const std::vector<std::string>& args,
                     const std::filesystem::path& err_file) {
  std::string command = quoted(exe.string());
  for (const auto& a : args) command += " " + quoted(a);
  command += " >/dev/null 2>" + quoted(err_file.string());
  const int status = std::system(command.c_str());
  RunResult r;
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(err_file);
  std::ostringstream text;
  text << in.rdbuf();
  r.err = text.str();
  return r;
}

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace heshbon::test
