#include "host/record/record_line.h"

#include <algorithm>
#include <ctime>
#include <nlohmann/json.hpp>

namespace heshbon::record {

namespace {

using nlohmann::json;

// Lines longer than this are not answers of this program.
constexpr std::size_t kMaxLine = 4096;

}  // namespace

bool starts_with_date(std::string_view t) {
  if (t.size() < 10 || t[4] != '-' || t[7] != '-') return false;
  for (const std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (t[i] < '0' || t[i] > '9') return false;
  const int month = (t[5] - '0') * 10 + (t[6] - '0');
  const int day = (t[8] - '0') * 10 + (t[9] - '0');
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
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!it->is_boolean()) return std::nullopt;
  } else {
    if (!it->is_number_integer()) return std::nullopt;
  }
  return it->get<T>();
}

}  // namespace

Entry entry_of(const AnswerReport& a) {
  Entry e;
  e.activity = a.activity;
  e.mode = a.mode;
  e.level = a.level;
  e.question = cp862_to_utf8(a.question);
  e.expected = cp862_to_utf8(a.expected);
  e.answer = cp862_to_utf8(a.typed);
  e.right = a.right;
  return e;
}

std::string to_json_line(const Entry& e) {
  nlohmann::ordered_json j;  // the keys in this order, for people who read the file
  j["session"] = e.session;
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
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<Entry> parse_line(std::string_view line) {
  if (line.size() > kMaxLine) return std::nullopt;
  const json j = json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  Entry e;
  const auto activity = field<long long>(j, "activity");
  const auto right = field<bool>(j, "right");
  const auto question = field<std::string>(j, "question");
  const auto time = field<std::string>(j, "time");
  if (!activity || *activity < 1 || *activity > 6 || !right || !question || !time || !starts_with_date(*time))
    return std::nullopt;
  e.activity = static_cast<int>(*activity);
  e.right = *right;
  e.question = *question;
  e.time = *time;
  e.session = field<long long>(j, "session").value_or(0);
  e.start = field<std::string>(j, "start").value_or("");
  e.ms = field<long long>(j, "ms").value_or(0);
  e.mode = field<std::string>(j, "mode").value_or("");
  const long long level = field<long long>(j, "level").value_or(0);
  e.level = level >= 0 && level <= 99 ? static_cast<int>(level) : 0;
  e.expected = field<std::string>(j, "expected").value_or("");
  e.answer = field<std::string>(j, "answer").value_or("");
  return e;
}

Lines parse_lines(std::string_view text) {
  Lines out;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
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
  for (const Entry& e : lines.entries) last = std::max(last, e.session);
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

std::string cp862_to_utf8(std::string_view text) {
  std::string out;
  for (const unsigned char c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c <= 0x9A) {
      const unsigned cp = 0x5D0 + (c - 0x80u);
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += "\xEF\xBF\xBD";
    }
  }
  return out;
}

}  // namespace heshbon::record
