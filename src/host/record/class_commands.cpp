#include "host/record/class_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "host/input_file.h"
#include "host/record/child_name.h"
#include "host/record/children.h"
#include "host/record/progress_report.h"
#include "host/record/record_line.h"
#include "host/record/recorder.h"

namespace heshbon::record {

namespace {

namespace fs = std::filesystem;

// How many damaged lines of one file are named one by one; the rest are counted.
constexpr int kDamagedNamed = 5;

void tell(const std::string& line) { std::fprintf(stderr, "heshbon: %s\n", line.c_str()); }

// Says why a command cannot be done; its exit code.
int refuse(const std::string& line) {
  tell(line);
  return 1;
}

// A name as the messages show it: the default record by its name, controls made visible.
std::string label(const Child& c, const std::string& default_file) {
  return terminal_text(c.file == default_file ? std::string(kDefaultRecordName) : c.name);
}

std::string default_file_name() {
  std::string problem;
  return default_record_file(&problem).string();
}

// What identifies an answer whoever's record it is in: the line as this program writes
// it, without the child's name. The same answer brought in twice (a Download imported
// again) has the same key.
std::string key_of(Entry e) {
  e.child.clear();
  return to_json_line(e);
}

// The keys of the answers a record holds (none when it is not there yet).
std::optional<std::set<std::string>> keys_of(const fs::path& file) {
  std::set<std::string> keys;
  std::error_code ec;
  if (!fs::exists(file, ec)) return keys;
  const ReadResult read = read_record(file);
  if (!read.lines) {
    tell("cannot read the progress record " + file.string() + " (" + read.error + ")");
    return std::nullopt;
  }
  for (const Entry& e : read.lines->entries) keys.insert(key_of(e));
  return keys;
}

// The line with its answer's child set to child (taken out for the default record);
// a line that is not a JSON object is kept as it is.
std::string with_child(std::string_view line, const std::string& child) {
  nlohmann::ordered_json j = nlohmann::ordered_json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::string(line);
  if (child.empty()) {
    j.erase("child");
  } else if (j.contains("child")) {
    j["child"] = child;
  } else {
    // The name where this program writes it, after the session.
    nlohmann::ordered_json out;
    for (auto it = j.begin(); it != j.end(); ++it) {
      out[it.key()] = it.value();
      if (it.key() == "session") out["child"] = child;
    }
    if (!out.contains("child")) out["child"] = child;
    j = std::move(out);
  }
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The lines of a text, each without its line end (and a '\r' before it).
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
  }
  return out;
}

bool blank(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

// Writes a new record whole under its name: into a file of its own beside it (mode 0600),
// renamed into place once written, so that nothing is left cut short.
bool write_new_record(const fs::path& file, std::string_view text, std::string* error) {
  if (!make_private_directories(file.parent_path(), error)) return false;
  const fs::path temporary = file.parent_path() / ("." + file.filename().string() + ".new");
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  bool ok = true;
  while (ok && !text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  ok = ok && ::fsync(fd) == 0;
  const int saved = errno;
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(temporary.c_str(), file.c_str()) == 0) return true;
  *error = std::strerror(ok ? errno : saved);
  ::unlink(temporary.c_str());
  return false;
}

// Moves a record into the folder of removed records, under its own file name (numbered
// when a record of that name was removed before). Its new place, or empty with the reason.
fs::path move_to_removed(const fs::path& file, std::string* error) {
  const fs::path dir = removed_directory(error);
  if (dir.empty() || !make_private_directories(dir, error)) return {};
  const std::string stem = file.stem().string();
  fs::path to = dir / file.filename();
  std::error_code ec;
  for (int n = 2; fs::exists(to, ec) || fs::is_symlink(to, ec); ++n)
    to = dir / (stem + "." + std::to_string(n) + ".jsonl");
  if (::rename(file.c_str(), to.c_str()) != 0) {
    *error = std::strerror(errno);
    return {};
  }
  return to;
}

// The record a name brought in goes to: the child's (made when missing), or the default
// record for none. Empty, with the reason, when the name is refused.
fs::path record_for(const std::string& child, std::string* error) {
  return child.empty() ? default_record_file(error) : child_record_file(child, error);
}

std::string plural(long long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

fs::path removed_directory(std::string* error) {
  const fs::path state = state_directory(error);
  return state.empty() ? state : state / "removed";
}

int list_children_command() {
  const std::vector<Child> children = list_children();
  if (children.empty()) {
    std::printf("No children's records yet: heshbon --child NAME, or \"new child\" in the window's list, adds one.\n");
    return 0;
  }
  const std::string default_file = default_file_name();
  int code = 0;
  for (const Child& c : children) {
    const ReadResult read = read_record(c.file);
    std::string line = label(c, default_file) + "\t";
    if (!read.lines) {
      tell("cannot read the progress record " + c.file.string() + " (" + read.error + ")");
      code = 1;
      line += "cannot be read";
    } else {
      int answers = 0, left = 0;
      std::string last;
      for (const Entry& e : read.lines->entries) {
        (e.left ? left : answers) += 1;
        last = std::max(last, e.time.substr(0, 10));
      }
      line += answers == 0 && left == 0 ? "no answers yet" : plural(answers, "answer", "answers");
      if (left > 0) line += ", " + plural(left, "question", "questions") + " left with Esc";
      if (!last.empty()) line += "\tlast on " + last;
    }
    std::printf("%s\n", line.c_str());
  }
  return code;
}

int rename_child_command(const std::string& from, const std::string& to) {
  std::string error;
  const std::optional<Child> old = find_child(from, &error);
  if (!old) return refuse(error);
  const std::optional<std::string> name = normal_child_name(to, &error);
  if (!name) return refuse(error);
  const fs::path file = child_record_file(*name, &error);
  if (file.empty()) return refuse(error);
  const std::string default_file = default_file_name();
  if (file == old->file) return refuse(label(*old, default_file) + " is already named so");
  std::error_code ec;
  if (fs::exists(file, ec) || fs::is_symlink(file, ec))
    return refuse(terminal_text(*name) + " already has a record; heshbon --merge-child " + terminal_text(from) + " " +
                  terminal_text(*name) + " joins the two");
  std::string reason;
  const std::optional<std::string> text = host::read_whole_file(old->file, reason);
  if (!text) return refuse("cannot read the progress record " + old->file.string() + " (" + reason + ")");
  // Every answer carries its child's name: each line gets the new one (damaged lines are
  // kept as they are, so that nothing is lost).
  std::string out;
  for (const std::string_view line : lines_of(*text))
    if (!blank(line)) out += (parse_line(line) ? with_child(line, *name) : std::string(line)) + "\n";
  if (!write_new_record(file, out, &error)) return refuse("cannot write " + file.string() + " (" + error + ")");
  if (::unlink(old->file.c_str()) != 0)
    tell("renamed, but the old record " + old->file.string() + " stays (" + std::strerror(errno) + ")");
  std::printf("Renamed %s to %s.\n", label(*old, default_file).c_str(), terminal_text(*name).c_str());
  return 0;
}

int remove_child_command(const std::string& name) {
  std::string error;
  const std::optional<Child> child = find_child(name, &error);
  if (!child) return refuse(error);
  const fs::path moved = move_to_removed(child->file, &error);
  if (moved.empty()) return refuse("cannot move " + child->file.string() + " to the removed records (" + error + ")");
  std::printf("Removed %s; the record is kept in %s.\n", label(*child, default_file_name()).c_str(), moved.c_str());
  return 0;
}

int merge_child_command(const std::string& from, const std::string& into) {
  std::string error;
  const std::optional<Child> source = find_child(from, &error);
  if (!source) return refuse(error);
  const std::string default_file = default_file_name();
  // INTO: a child there (the default record included), else a new child of that name.
  Child target;
  std::string ignored;
  if (const std::optional<Child> there = find_child(into, &ignored)) {
    target = *there;
  } else {
    const std::optional<std::string> name = normal_child_name(into, &error);
    if (!name) return refuse(error);
    target = {*name, child_record_file(*name, &error)};
    if (target.file.empty()) return refuse(error);
  }
  if (target.file == source->file) return refuse("a child cannot be merged into itself");
  const std::string target_name = target.file == default_file ? std::string() : target.name;

  std::string reason;
  const std::optional<std::string> text = host::read_whole_file(source->file, reason);
  if (!text) return refuse("cannot read the progress record " + source->file.string() + " (" + reason + ")");
  std::optional<std::set<std::string>> keys = keys_of(target.file);
  if (!keys) return 1;
  std::string out;
  int added = 0, there = 0, damaged = 0;
  for (const std::string_view line : lines_of(*text)) {
    if (blank(line)) continue;
    std::optional<Entry> e = parse_line(line);
    if (!e) {
      ++damaged;
      continue;
    }
    e->child = target_name;
    if (!keys->insert(key_of(*e)).second) {
      ++there;
      continue;
    }
    out += to_json_line(*e) + "\n";
    ++added;
  }
  if (!append_to_record(target.file, out, &error))
    return refuse("cannot write the progress record " + target.file.string() + " (" + error + ")");
  const fs::path moved = move_to_removed(source->file, &error);
  if (moved.empty()) {
    tell("merged, but " + source->file.string() + " could not be moved to the removed records (" + error + ")");
    return 1;
  }
  std::printf("Merged %s into %s: %s added, %d already there", label(*source, default_file).c_str(),
              label(target, default_file).c_str(), plural(added, "answer", "answers").c_str(), there);
  if (damaged > 0) std::printf(", %s not read", plural(damaged, "damaged line", "damaged lines").c_str());
  std::printf("; the old record is kept in %s.\n", moved.c_str());
  return 0;
}

int import_command(const std::vector<std::string>& files) {
  const std::string default_file = default_file_name();
  // The answers each record already holds, read once, with those added meanwhile.
  std::map<fs::path, std::set<std::string>> keys;
  int code = 0;
  for (const std::string& name : files) {
    std::string reason;
    const std::optional<std::string> text = host::read_whole_file(name, reason);
    if (!text) {
      tell("cannot read " + name + " (" + reason + "); nothing of it imported");
      code = 1;
      continue;
    }
    // The new lines of each record, in the file's order, and the names they go to.
    std::map<fs::path, std::string> adding;
    std::map<std::string, int> added_to;
    int added = 0, there = 0, damaged = 0, number = 0;
    bool failed = false;
    const auto damage = [&](const std::string& why) {
      if (++damaged <= kDamagedNamed) tell(name + " line " + std::to_string(number) + ": " + why + "; skipped");
    };
    for (const std::string_view line : lines_of(*text)) {
      ++number;
      if (blank(line)) continue;
      std::optional<Entry> e = parse_line(line);
      if (!e) {
        damage("damaged (not an answer of a progress record)");
        continue;
      }
      std::string error;
      if (!e->child.empty()) {
        const std::optional<std::string> child = normal_child_name(e->child, &error);
        if (!child) {
          damage(error);
          continue;
        }
        e->child = *child;
      }
      const fs::path file = record_for(e->child, &error);
      if (file.empty()) {
        tell(error);
        return 1;
      }
      auto it = keys.find(file);
      if (it == keys.end()) {
        std::optional<std::set<std::string>> held = keys_of(file);
        if (!held) {
          failed = true;
          break;
        }
        it = keys.emplace(file, std::move(*held)).first;
      }
      if (!it->second.insert(key_of(*e)).second) {
        ++there;
        continue;
      }
      adding[file] += to_json_line(*e) + "\n";
      ++added_to[e->child.empty() ? std::string(kDefaultRecordName) : e->child];
      ++added;
    }
    if (damaged > kDamagedNamed)
      tell(name + ": " + plural(damaged - kDamagedNamed, "more damaged line", "more damaged lines") + " skipped");
    for (const auto& [file, lines] : adding) {
      std::string error;
      if (!append_to_record(file, lines, &error)) {
        tell("cannot write the progress record " + file.string() + " (" + error + ")");
        failed = true;
      }
    }
    if (failed) {
      tell(name + " was not imported whole; importing it again adds only what is missing");
      code = 1;
      continue;
    }
    std::string summary = name + ": " + plural(added, "answer", "answers") + " added";
    if (!added_to.empty()) {
      summary += " (";
      bool first = true;
      for (const auto& [child, n] : added_to) {
        summary += (first ? "" : ", ") + terminal_text(child) + " " + std::to_string(n);
        first = false;
      }
      summary += ")";
    }
    summary += ", " + std::to_string(there) + " already there";
    if (damaged > 0) summary += ", " + plural(damaged, "damaged line", "damaged lines") + " skipped";
    std::printf("%s.\n", terminal_text(summary).c_str());
  }
  return code;
}

}  // namespace heshbon::record
