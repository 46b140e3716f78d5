/*
 * Converts answers to JSON lines and back, and numbers the sessions. On the way out, entry_of
 * makes the texts UTF-8, SessionStamp::entry adds session, child and times, and to_json_line
 * writes the result. On the way in, parse_lines cuts the text and hands each line that isn't blank
 * to parse_line, which reads it through field and number. A host starting a session passes the
 * parsed lines to next_session for its number. Nothing is kept between calls.
 */
#include "host/record/record_line.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <nlohmann/json.hpp>

#include "format/cp862.h"

namespace heshbon::record {

namespace {

using nlohmann::json;

// Lines longer than this are not answers of this program.
constexpr std::size_t kMaxLine = 4096;

}  // namespace

bool starts_with_date(std::string_view t) {
  // The length is tested first, so the fixed indexes below stay inside the text. Anything may
  // follow the tenth character, so a full time passes too.
  if (t.size() < 10 || t[4] != '-' || t[7] != '-') return false;
  for (const std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (t[i] < '0' || t[i] > '9') return false;
  const int month = (t[5] - '0') * 10 + (t[6] - '0');
  const int day = (t[8] - '0') * 10 + (t[9] - '0');
  // The day isn't matched to the month: 2026-02-31 passes, 2026-13-01 does not.
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

namespace {

// The field's value when it is there with the right type.
template <class T>
std::optional<T> field(const json& j, const char* key) {
  const auto it = j.find(key);
  if (it == j.end()) return std::nullopt;
  if constexpr (std::is_same_v<T, std::string>) {
    if (!it->is_string()) return std::nullopt;
  } else {
    static_assert(std::is_same_v<T, bool>);
    if (!it->is_boolean()) return std::nullopt;
  }
  return it->get<T>();
}

// A whole number field from lo to hi; nothing when it is missing, of another type or out
// of range (a number past 64 bits, signed or not, included).
std::optional<long long> number(const json& j, const char* key, long long lo, long long hi) {
  const auto it = j.find(key);
  if (it == j.end()) return std::nullopt;
  // Unsigned values go first because is_number_integer is true for them too, and one past the
  // signed range would turn negative when read as int64_t.
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    // lo is cast only when positive; a negative lo would become a huge unsigned number and reject
    // everything.
    if (v > static_cast<std::uint64_t>(hi) || (lo > 0 && v < static_cast<std::uint64_t>(lo))) return std::nullopt;
    return static_cast<long long>(v);
  }
  // The JSON library reads an integer too big for 64 bits as floating point, so it is turned away
  // here, as is 3.0.
  if (!it->is_number_integer()) return std::nullopt;
  const auto v = it->get<std::int64_t>();
  if (v < lo || v > hi) return std::nullopt;
  return v;
}

}  // namespace

Entry entry_of(const AnswerReport& a) {
  Entry e;
  e.activity = a.activity;
  e.mode = a.mode;
  e.level = a.level;
  e.question = format::cp862_to_utf8(a.question);
  e.expected = format::cp862_to_utf8(a.expected);
  e.answer = format::cp862_to_utf8(a.typed);
  e.right = a.right;
  e.left = e.answer == kEscAnswer;
  return e;
}

Entry SessionStamp::entry(const AnswerReport& answer, long long ms) const {
  Entry e = entry_of(answer);
  e.session = session;
  e.child = child;
  e.start = start;
  e.time = local_time_text(std::chrono::system_clock::now());
  // Keeps the value within what parse_line accepts; a negative ms, as after a clock set back,
  // becomes 0.
  e.ms = std::clamp(ms, 0LL, kMaxMs);
  return e;
}

std::string to_json_line(const Entry& e) {
  nlohmann::ordered_json j;  // the keys in this order, for people who read the file
  j["session"] = e.session;
  if (!e.child.empty()) j["child"] = e.child;
  j["start"] = e.start;
  j["time"] = e.time;
  j["ms"] = e.ms;
  j["activity"] = e.activity;
  if (!e.mode.empty()) j["mode"] = e.mode;
  if (e.level != 0) j["level"] = e.level;
  j["question"] = e.question;
  j["expected"] = e.expected;
  j["answer"] = e.answer;
  j["right"] = e.right;
  if (e.left) j["left"] = true;
  // Indent -1 keeps the object on one line, and a line break inside a text is escaped, so
  // parse_lines can split at '\n'. With replace, bad UTF-8 doesn't throw.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<Entry> parse_line(std::string_view line) {
  if (line.size() > kMaxLine) return std::nullopt;
  // With false, bad JSON gives a discarded value instead of an exception.
  const json j = json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  Entry e;
  const auto activity = number(j, "activity", 1, 6);
  const auto right = field<bool>(j, "right");
  const auto question = field<std::string>(j, "question");
  const auto time = field<std::string>(j, "time");
  if (!activity || !right || !question || !time || !starts_with_date(*time)) return std::nullopt;
  e.activity = static_cast<int>(*activity);
  e.right = *right;
  e.question = *question;
  e.time = *time;
  // From here on a missing or mistyped field takes its default and doesn't make the line damaged.
  e.session = number(j, "session", 0, kMaxSession).value_or(0);
  e.child = field<std::string>(j, "child").value_or("");
  e.start = field<std::string>(j, "start").value_or("");
  e.ms = number(j, "ms", 0, kMaxMs).value_or(0);
  e.mode = field<std::string>(j, "mode").value_or("");
  e.level = static_cast<int>(number(j, "level", 0, 99).value_or(0));
  e.expected = field<std::string>(j, "expected").value_or("");
  e.answer = field<std::string>(j, "answer").value_or("");
  e.left = field<bool>(j, "left").value_or(false) || (e.answer == kEscAnswer && !e.right);
  return e;
}

Lines parse_lines(std::string_view text) {
  Lines out;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A final '\n' leaves empty text and ends the loop; a last line without one is still read.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    if (auto e = parse_line(line))
      out.entries.push_back(std::move(*e));
    else
      ++out.damaged;
  }
  return out;
}

long long next_session(const Lines& lines) {
  long long last = 0;
  // The cap of kMaxSession - 1 keeps the result within kMaxSession. Sessions 3, 7 and 5 give 8; an
  // empty record gives 1.
  for (const Entry& e : lines.entries) last = std::max(last, std::clamp(e.session, 0LL, kMaxSession - 1));
  return last + 1;
}

std::string local_time_text(std::chrono::system_clock::time_point t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  localtime_r(&secs, &local);
  char when[32], zone[16];
  std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &local);
  std::strftime(zone, sizeof zone, "%z", &local);
  // The offset +0200 is written +02:00.
  const std::string_view z = zone;
  if (z.size() != 5) return std::string(when) + "+00:00";
  return std::string(when) + std::string(z.substr(0, 3)) + ":" + std::string(z.substr(3));
}

bool is_control_character(char32_t cp) {
  // Tab and line feed count as controls here too.
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
         (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0xFFFE || cp == 0xFFFF;
}

}  // namespace heshbon::record
