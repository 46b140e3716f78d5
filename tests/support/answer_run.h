// A headless run that plays both answer clips: activity 5, a right answer and then a wrong
// one, and how long each clip played, read from the run's voice events.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/system.h"
#include "support/test_machine.h"

namespace heshbon::test {

// The keys: sound card, activity 5, the first turn's missing number, a wrong number for
// the second turn, then Esc to the menu and Esc to the end. The missing numbers follow
// from the generator's fixed start: the title's mosaic takes 20 draws and activity 5 does
// not re-seed.
inline std::string right_then_wrong_keys() {
  TestMachine tm;
  for (int i = 0; i < 20; ++i) Random(36);
  std::vector<int> missing;
  for (int turn = 0; turn < 2; ++turn) {
    const bool addition = Random(2) + 1 == 1;
    Random(addition ? 10 : 6);
    missing.push_back(Random(addition ? 10 : 5));
  }
  return "1 5 " + std::to_string(missing[0]) + " <Enter> " + std::to_string((missing[1] + 1) % 10) + " <Esc> <Esc>";
}

// Each clip's file name -> milliseconds from its output to its end, from an events file.
inline std::map<std::string, double> clip_lengths_ms(const std::filesystem::path& events) {
  const auto time_of = [](const std::string& line) { return std::stod(line.substr(line.find("\"t\":") + 4)); };
  std::map<std::string, double> out;
  std::string file;
  double start = 0;
  std::ifstream in(events);
  for (std::string e; std::getline(in, e);) {
    if (e.find(R"("ev":"voice")") == std::string::npos) continue;
    if (const auto at = e.find(R"("op":"output","file":")"); at != std::string::npos) {
      const auto from = at + 22;
      file = e.substr(from, e.find('"', from) - from);
      start = time_of(e);
    } else if (e.find(R"("op":"end")") != std::string::npos && !file.empty()) {
      out[file] = time_of(e) - start;
      file.clear();
    }
  }
  return out;
}

}  // namespace heshbon::test
