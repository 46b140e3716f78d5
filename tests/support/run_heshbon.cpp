/*
 * Runs a program through the system shell with its output sent to files in a temporary directory,
 * then returns the exit code and both texts. The readers load a whole file, its lines or a saved
 * frame.
 */
#include "support/run_heshbon.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "host/png_io.h"
#include "support/test_machine.h"

#ifndef HESHBON_BINARY
#error "HESHBON_BINARY must name the heshbon executable"
#endif

namespace heshbon::test {

namespace {
// A single quote cannot be escaped inside single quotes, so each one closes the string, adds an
// escaped quote and reopens it: it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}
}  // namespace

RunResult run_heshbon(const std::vector<std::string>& args) { return run_program(HESHBON_BINARY, args); }

RunResult run_program(const std::string& program, const std::vector<std::string>& args) {
  TempDir tmp;
  std::string cmd = quote(program);
  for (const auto& a : args) cmd += " " + quote(a);
  cmd += " </dev/null >" + quote((tmp.path() / "out").string()) + " 2>" + quote((tmp.path() / "err").string());
  const int status = std::system(cmd.c_str());
  RunResult r;
  // A shell that could not be started or was ended by a signal leaves no exit status, so -1 is
  // reported.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Both files must be read before tmp's destructor removes them.
  r.out = read_text(tmp.path() / "out");
  r.err = read_text(tmp.path() / "err");
  return r;
}

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> read_lines(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::uint8_t> read_frame(const std::filesystem::path& png) {
  host::IndexedImage image;
  std::string error;
  // These expectations do not stop the function: after a failure the caller still gets whatever
  // indices holds.
  EXPECT_TRUE(host::read_png_indexed(png, image, &error)) << error;
  EXPECT_EQ(image.width, 640);
  EXPECT_EQ(image.height, 480);
  return image.indices;
}

}  // namespace heshbon::test
