// Runs the heshbon executable for end-to-end tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace heshbon::test {

struct RunResult {
  int exit_code = -1;
  std::string err;  // standard error
  std::string out;  // standard output
};

// Runs the built heshbon with the given arguments (each quoted for the shell).
RunResult run_heshbon(const std::vector<std::string>& args);
// Runs any program the same way.
RunResult run_program(const std::string& program, const std::vector<std::string>& args);

// The whole of a file (empty when it cannot be read).
std::string read_text(const std::filesystem::path& file);

// The lines of a text file.
std::vector<std::string> read_lines(const std::filesystem::path& file);

// A frame saved by the headless host: 640x480 colour indices.
std::vector<std::uint8_t> read_frame(const std::filesystem::path& png);

}  // namespace heshbon::test
