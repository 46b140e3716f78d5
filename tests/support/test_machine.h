// A machine for tests: virtual time, keys typed from a queue whenever the program waits
// for one, and every event recorded.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace heshbon::test {

struct Recorded {
  std::uint64_t t;     // machine time in samples
  std::string kind;    // "speaker", "delay", ...
  std::string fields;  // ,"hz":440
  std::string text;    // the text of a string field (console lines)
};

class TestHost : public platform::HostPort {
 public:
  std::uint64_t now() override { return t; }
  void sleep_until(std::uint64_t until) override;
  void wait_for_key() override;
  void key_test_failed() override;
  void emit(const platform::Event& e) override;

  // Keys to type, one keystroke each time the program waits (a read on an empty
  // buffer, or a failed test for a key).
  void type(std::vector<std::uint8_t> stroke) { keys.push_back(std::move(stroke)); }
  void type(std::initializer_list<std::uint8_t> stroke) { keys.emplace_back(stroke); }
  void type(const std::string& chars);  // one keystroke per character

  // The recorded events of one kind, as "kind fields" lines.
  std::vector<std::string> lines(const std::string& kind) const;

  std::uint64_t t = 0;
  // With record_audio, the sound rendered while time passes is kept in audio (one
  // sample per machine time unit from the first render).
  bool record_audio = false;
  std::vector<std::int16_t> audio;
  std::deque<std::vector<std::uint8_t>> keys;
  std::vector<Recorded> events;
  platform::Machine* machine = nullptr;
  // Failed key tests before the next key is typed (colour cycling and polling loops).
  int polls_before_key = 0;

 private:
  int polls_ = 0;
};

// An error stream (a temporary file) to hand to code that writes its lines there, read back.
struct Errors {
  std::FILE* f = std::tmpfile();
  Errors() = default;
  ~Errors() { std::fclose(f); }
  Errors(const Errors&) = delete;
  Errors& operator=(const Errors&) = delete;
  std::string text() const {
    std::fflush(f);
    std::rewind(f);
    std::string out;
    for (int c; (c = std::fgetc(f)) != EOF;) out += static_cast<char>(c);
    return out;
  }
};

// A temporary directory, removed at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  void write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;

 private:
  std::filesystem::path path_;
};

class TestMachine {
 public:
  explicit TestMachine(std::filesystem::path data_dir = ".", std::vector<std::string> params = {},
                       platform::CardConfig card = {});
  TestHost host;
  platform::Machine machine;

 private:
  platform::MachineScope scope_;
};

// A 64x64 picture file image (2054 bytes) filled with one colour.
std::vector<std::uint8_t> solid_picture(std::uint8_t color, int width = 64, int height = 64);

}  // namespace heshbon::test
