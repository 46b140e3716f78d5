/*
 * Ties each child's name to a record file in the state directory, with the folder itself as the
 * only list of children. On the way in, a name is normalised, escaped into a file name and, when
 * added, given an empty record. On the way out, list_children reads the folder and turns file
 * names back into names, looking inside a record only where its file name does not tell.
 * find_child searches such a listing, made anew at each call.
 */
#include "host/record/children.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "format/utf8.h"
#include "host/record/child_name.h"
#include "host/record/record_line.h"
#include "host/record/recorder.h"

namespace heshbon::record {

namespace {

constexpr std::string_view kSuffix = ".jsonl";
// A file name stays well under the 255 bytes file systems allow.
constexpr std::size_t kMaxStem = 120;
// With '~' and 16 hash digits a shortened stem has at most 117 bytes, so it stays within kMaxStem.
constexpr std::size_t kKeptStem = 100;

// The name of the first answer that carries one, in a record's first 64 KiB.
std::string name_in_record(const std::filesystem::path& file) {
  const ReadResult read = read_record(file, 64u << 10);
  if (read.lines)
    for (const Entry& e : read.lines->entries)
      if (!e.child.empty()) return e.child;
  return {};
}

// The result becomes part of file names on disk: with other constants, the records of long names
// would no longer be found.
std::uint64_t fnv1a(std::string_view s) {
  std::uint64_t h = 14695981039346656037ull;
  for (const unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

}  // namespace

std::string child_file_name(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string stem;
  // Where each character of the stem starts, to shorten it between characters.
  std::vector<std::size_t> starts;
  std::string_view rest = name;
  while (!rest.empty()) {
    const auto c = static_cast<unsigned char>(rest[0]);
    char32_t cp = 0;
    const std::size_t n = format::decode_utf8(rest, cp);
    starts.push_back(stem.size());
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_') {
      stem += static_cast<char>(c);
      rest.remove_prefix(1);
    } else if (n > 1 && cp >= 0xA0 && !is_control_character(cp) && cp != 0xFEFF && !(cp >= 0x200B && cp <= 0x200D)) {
      stem += rest.substr(0, n);
      rest.remove_prefix(n);
    } else {
      // One byte at a time, also where decoding failed (n is 0), so the loop always moves on.
      // "Dana B." becomes "Dana%20B%2E".
      stem += '%';
      stem += kHex[c >> 4];
      stem += kHex[c & 15];
      rest.remove_prefix(1);
    }
  }
  if (stem.empty()) return {};
  if (stem.size() > kMaxStem) {
    // The last character start at or below kKeptStem; the first start is 0, so there is one. With
    // three-byte letters the starts run 99, 102, and the stem is cut at 99. No letter or %XX is
    // split.
    const auto cut = std::upper_bound(starts.begin(), starts.end(), kKeptStem);
    stem.resize(*(cut - 1));
    char hash[24];
    std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(fnv1a(name)));
    stem += hash;
  }
  return stem + std::string(kSuffix);
}

// Undoes the escapes, then encodes the result again and compares. That turns away whatever
// child_file_name would have written otherwise, such as a bare '~', and so the shortened names
// too.
std::string child_name_of_file(std::string_view file_name) {
  if (file_name.size() <= kSuffix.size() || file_name.substr(file_name.size() - kSuffix.size()) != kSuffix) return {};
  const std::string_view stem = file_name.substr(0, file_name.size() - kSuffix.size());
  std::string name;
  for (std::size_t i = 0; i < stem.size(); ++i) {
    if (stem[i] != '%') {
      name += stem[i];
      continue;
    }
    if (i + 2 >= stem.size()) return {};
    // Capital hex digits only, as written: "%2E" gives 2 * 16 + 14 = 46, a dot.
    unsigned value = 0;
    for (const char h : {stem[i + 1], stem[i + 2]}) {
      const auto digit = std::string_view("0123456789ABCDEF").find(h);
      if (digit == std::string_view::npos) return {};
      value = value * 16 + static_cast<unsigned>(digit);
    }
    name += static_cast<char>(value);
    i += 2;
  }
  // Only a name written as this file name stands for it.
  return child_file_name(name) == file_name ? name : std::string{};
}

std::filesystem::path children_directory(std::string* error) {
  const std::filesystem::path state = state_directory(error);
  // An empty path must stay empty: joined with "children" it would name a folder in the working
  // directory.
  return state.empty() ? state : state / "children";
}

std::filesystem::path child_record_file(std::string_view name, std::string* error) {
  const std::optional<std::string> normal = normal_child_name(name, error);
  if (!normal) return {};
  const std::filesystem::path dir = children_directory(error);
  return dir.empty() ? dir : dir / child_file_name(*normal);
}

std::optional<Child> add_child(std::string_view name, std::string* error) {
  const std::optional<std::string> normal = normal_child_name(name, error);
  if (!normal) return std::nullopt;
  const std::filesystem::path file = child_record_file(*normal, error);
  if (file.empty()) return std::nullopt;
  // Nothing is written: the file is made (mode 0600, its folders 0700) when missing.
  if (!append_to_record(file, {}, error)) return std::nullopt;
  // The name goes back normalised, so that answer_recorder puts the kept form into the answers.
  return Child{*normal, file};
}

std::optional<Child> find_child(std::string_view name, std::string* error) {
  const std::vector<Child> children = list_children();
  std::string problem;
  const std::string default_file = default_record_file(&problem).string();
  // The default record can carry a child's name in its answers, so it is matched by its file alone
  // and left out of the search by name.
  for (const Child& c : children)
    if (name == kDefaultRecordName ? c.file == default_file : (c.file != default_file && c.name == name)) return c;
  // Must end here: normal_child_name refuses this name and would give another reason.
  if (name == kDefaultRecordName) {
    *error = "there is no default record (" + default_file + ")";
    return std::nullopt;
  }
  // A record kept before names were normalised ("Dana " for "Dana") is found by its name
  // as it was given; any other by the name normalised.
  const std::optional<std::string> normal = normal_child_name(name, error);
  if (!normal) return std::nullopt;
  for (const Child& c : children)
    if (c.file != default_file && c.name == *normal) return c;
  *error = "no child named " + std::string(name) + " (heshbon --children lists them)";
  return std::nullopt;
}

std::vector<Child> list_children() {
  std::vector<Child> out;
  std::string error;
  std::error_code ec;
  const std::filesystem::path default_file = default_record_file(&error);
  if (!default_file.empty() && std::filesystem::is_regular_file(default_file, ec))
    out.push_back({name_in_record(default_file), default_file});
  const std::filesystem::path dir = children_directory(&error);
  std::vector<Child> children;
  if (!dir.empty()) {
    // Errors go to ec instead of being thrown: a folder not there yet lists no children, and a
    // failure midway keeps those found so far.
    for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
      const std::string file = it->path().filename().string();
      // No child is lost by skipping hidden files, since a name's leading dot is written %2E.
      if (file.empty() || file[0] == '.' || !it->is_regular_file(ec)) continue;
      if (file.size() <= kSuffix.size() || file.substr(file.size() - kSuffix.size()) != kSuffix) continue;
      std::string name = child_name_of_file(file);
      // A shortened name is read from the record's answers; while it has none, the bare stem
      // stands in.
      if (name.empty()) name = name_in_record(it->path());
      if (name.empty()) name = file.substr(0, file.size() - kSuffix.size());
      children.push_back({name, it->path()});
    }
  }
  // Sorted apart from out, so that the default record stays first. The order is by bytes: "Dana"
  // comes before "dana".
  std::sort(children.begin(), children.end(), [](const Child& a, const Child& b) { return a.name < b.name; });
  out.insert(out.end(), children.begin(), children.end());
  return out;
}

}  // namespace heshbon::record
