// Reading a whole file that a user named (a key script, a picture, a progress record),
// keeping the system's reason when it cannot be read: a missing file, a directory, an
// I/O error.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace heshbon::host {

// The whole of the file, or no value with the system's reason in reason.
std::optional<std::string> read_whole_file(const std::filesystem::path& path, std::string& reason);

}  // namespace heshbon::host
