// Fuzzes the whole program in the headless host: fuzzed keys (any byte, extended keys,
// waits, type-ahead) through a whole session on fuzzed options, with one data file
// replaced by fuzzed bytes. A run ends with exit code 0, 3 (keys used up), 4 (time up)
// or a run-time error code of a data file, never anything else, and never hangs.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/options.h"
#include "program/main/pgm.h"

namespace {

namespace fs = std::filesystem;

fs::path g_data;                                           // a copy of the data files
std::vector<std::pair<std::string, std::string>> g_files;  // their names and bytes

void write(const fs::path& path, const char* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data, static_cast<std::streamsize>(size));
}

// Bytes to a key script.
std::string keys_from(const std::uint8_t* data, std::size_t size) {
  static const char* const kExtended[] = {"<Left>", "<Right>", "<Up>", "<Down>", "<Del>", "<Home>", "<End>", "<F1>"};
  std::string script;
  char raw[16];
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t b = data[i];
    const std::uint8_t next = i + 1 < size ? data[i + 1] : 0;
    if (b >= 0xF0 && b < 0xF8) {
      script += kExtended[b - 0xF0];
    } else if (b >= 0xF8 && b < 0xFC) {
      script += "+" + std::to_string(next * 50);
      ++i;
    } else if (b >= 0xFC) {
      std::snprintf(raw, sizeof raw, "~<0x%02X>", next);
      script += raw;
      ++i;
    } else {
      std::snprintf(raw, sizeof raw, "<0x%02X>", b);
      script += raw;
    }
    script += ' ';
  }
  return script;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_data = fs::temp_directory_path() / ("heshbon-fuzz-data-" + std::to_string(::getpid()));
  fs::create_directories(g_data);
  for (const auto& e : fs::directory_iterator(HESHBON_DATA_DIR)) {
    const std::string name = e.path().filename().string();
    if (name.ends_with(".dat") || name.ends_with(".pic") || name.ends_with(".voc")) {
      std::ifstream in(e.path(), std::ios::binary);
      g_files.emplace_back(name, std::string(std::istreambuf_iterator<char>(in), {}));
      fs::copy_file(e.path(), g_data / name, fs::copy_options::overwrite_existing);
    }
  }
  std::sort(g_files.begin(), g_files.end());  // the same input picks the same file everywhere
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(g_data, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4 || g_files.empty()) return 0;
  const std::uint8_t flags = data[0];
  const auto& [name, original] = g_files[data[1] % g_files.size()];
  const std::size_t length = std::min<std::size_t>(data[2] | data[3] << 8, size - 4);
  write(g_data / name, reinterpret_cast<const char*>(data + 4), length);

  heshbon::host::Options options;
  options.headless = true;
  options.data_dir = g_data;
  options.max_seconds = 300;
  static const char* const kCards[] = {"220,7", "none", "240,5,nofm", "220,0"};
  options.card = *heshbon::host::parse_card(kCards[flags & 3]);
  if (flags & 4) options.params.emplace_back("/S");
  options.keys = keys_from(data + 4 + length, size - 4 - length);
  const int code = heshbon::host::make_headless_host(options)->run(heshbon::MAIN_BLOCK);

  write(g_data / name, original.data(), original.size());
  switch (code) {
    case 0:
    case 3:
    case 4:
    case 2:  // a data file that cannot be found, opened or read
    case 100:
    case 103:
    case 104: return 0;
    default: std::abort();
  }
}
