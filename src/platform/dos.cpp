/*
 * Resolves DOS names to files on disk and keeps the open ones in a table that numbered handles
 * index. open gets a path from find and parks the stream in a slot; read, seek, size and close get
 * back from handle to stream through slot. Threads share the table, so these members hold mutex_
 * while they touch it, whereas find needs no lock because the folder list stays as the constructor
 * left it.
 */
#include "platform/dos.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <system_error>

namespace heshbon::platform {

// These codes are a different set from the DOS codes that open, read and seek report: a 5 or a 30
// passed here gets the default text.
std::string_view runtime_error_text(int code) {
  switch (code) {
    case 2: return "file not found";
    case 100: return "disk read error";
    case 101: return "disk write error";
    case 103: return "file not open";
    case 104: return "file not open for input";
    default: return "I/O error";
  }
}

DosFiles::DosFiles(std::filesystem::path current_dir, std::vector<std::filesystem::path> first_dirs)
    : dir_(std::move(current_dir)), search_(std::move(first_dirs)) {
  search_.push_back(dir_);
}

DosFiles::~DosFiles() {
  for (Open& o : handles_)
    if (o.file != nullptr) std::fclose(o.file);
}

static bool same_name(std::string_view a, std::string_view b) {
  // tolower is undefined for negative values other than EOF, and a plain char above 7Fh may be
  // negative, hence the casts.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::optional<std::filesystem::path> DosFiles::find(std::string_view name) const {
  if (name.empty() || name.find_first_of("/\\:") != std::string_view::npos || name == "." || name == "..")
    return std::nullopt;
  for (const std::filesystem::path& dir : search_) {
    std::error_code ec;
    const std::filesystem::path exact = dir / std::string(name);
    if (std::filesystem::is_regular_file(exact, ec)) return exact;
    // The exact spelling wins within a folder, but another spelling in an earlier folder still
    // beats an exact match in a later one. A folder that cannot be listed sets ec and is passed
    // over.
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      if (same_name(it->path().filename().string(), name) && it->is_regular_file(ec)) return it->path();
    }
  }
  return std::nullopt;
}

// The caller must hold mutex_, and the pointer is good only until open grows handles_.
DosFiles::Open* DosFiles::slot(std::uint16_t handle) {
  if (handle < 5 || handle - 5u >= handles_.size() || handles_[handle - 5u].file == nullptr) return nullptr;
  return &handles_[handle - 5u];
}

std::optional<std::uint16_t> DosFiles::open(std::string_view name, int* error) {
  const auto path = find(name);
  std::FILE* f = path ? std::fopen(path->c_str(), "rb") : nullptr;
  if (f == nullptr) {
    if (error != nullptr) *error = path ? 5 : 2;  // access denied, file not found
    return std::nullopt;
  }
  std::lock_guard lock(mutex_);
  // The first free slot is reused: with 5, 6 and 7 open, closing 6 makes the next open return 6
  // again.
  auto spot = std::find_if(handles_.begin(), handles_.end(), [](const Open& o) { return o.file == nullptr; });
  if (spot == handles_.end()) spot = handles_.insert(handles_.end(), Open{});
  spot->file = f;
  spot->name = std::string(name);
  return static_cast<std::uint16_t>(5 + (spot - handles_.begin()));
}

bool DosFiles::close(std::uint16_t handle) {
  std::lock_guard lock(mutex_);
  Open* o = slot(handle);
  if (o == nullptr) return false;
  // fclose gives up the stream even when it fails, so the slot is freed either way.
  const bool ok = std::fclose(o->file) == 0;
  *o = Open{};
  return ok;
}

std::optional<std::size_t> DosFiles::read(std::uint16_t handle, std::span<std::uint8_t> buf, int* error) {
  std::lock_guard lock(mutex_);
  Open* o = slot(handle);
  if (o == nullptr) {
    if (error != nullptr) *error = 6;  // invalid handle
    return std::nullopt;
  }
  const std::size_t n = std::fread(buf.data(), 1, buf.size(), o->file);
  if (n < buf.size() && std::ferror(o->file)) {
    // The error flag is sticky: left set, it would make a later short read at the end of the file
    // look like a fault.
    std::clearerr(o->file);
    if (error != nullptr) *error = 30;  // read fault
    return std::nullopt;
  }
  return n;
}

bool DosFiles::seek(std::uint16_t handle, std::uint64_t offset, int* error) {
  std::lock_guard lock(mutex_);
  Open* o = slot(handle);
  if (o == nullptr) {
    if (error != nullptr) *error = 6;
    return false;
  }
  // Where long has 32 bits a larger offset would change in the cast, so the range is tested first.
  if (offset > static_cast<std::uint64_t>(LONG_MAX) || std::fseek(o->file, static_cast<long>(offset), SEEK_SET) != 0) {
    if (error != nullptr) *error = 25;  // seek error
    return false;
  }
  return true;
}

std::optional<std::uint64_t> DosFiles::size(std::uint16_t handle) {
  std::lock_guard lock(mutex_);
  Open* o = slot(handle);
  if (o == nullptr) return std::nullopt;
  std::FILE* f = o->file;
  // The position is put back afterwards, so the size can be asked between two reads.
  const long here = std::ftell(f);
  if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) return std::nullopt;
  const long end = std::ftell(f);
  if (end < 0 || std::fseek(f, here, SEEK_SET) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(end);
}

std::string DosFiles::name_of(std::uint16_t handle) const {
  std::lock_guard lock(mutex_);
  if (handle < 5 || handle - 5u >= handles_.size()) return {};
  return handles_[handle - 5u].name;
}

std::size_t DosFiles::open_count() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(handles_.begin(), handles_.end(), [](const Open& o) { return o.file != nullptr; }));
}

}  // namespace heshbon::platform
