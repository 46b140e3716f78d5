#include "host/input_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace heshbon::host {

std::optional<std::string> read_whole_file(const std::filesystem::path& path, std::string& reason) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) {
    reason = std::strerror(errno);
    return std::nullopt;
  }
  std::string out;
  char chunk[65536];
  std::size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) out.append(chunk, n);
  const int error = std::ferror(in) ? errno : 0;
  std::fclose(in);
  if (error != 0) {
    reason = std::strerror(error);
    return std::nullopt;
  }
  return out;
}

}  // namespace heshbon::host
