// Fuzzes the progress record's reader and its reports with any text. Whatever a record
// holds, the terminal report holds only text (no control byte, no direction control,
// UTF-8 throughout), and the pages hold no markup from a field: a page has exactly the
// tags of the page made from the same record with every field's text replaced by a
// plain stand-in.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "format/utf8.h"
#include "host/record/progress_report.h"
#include "host/record/record_line.h"

namespace {

using namespace heshbon::record;

// Text holding no control but line ends (and, on a page, tabs, which are text there).
void expect_text(std::string_view s, bool tabs = false) {
  while (!s.empty()) {
    char32_t cp = 0;
    const std::size_t n = heshbon::format::decode_utf8(s, cp);
    if (n == 0 || (cp != '\n' && !(tabs && cp == '\t') && is_control_character(cp))) std::abort();
    s.remove_prefix(n);
  }
}

// The opening and closing marks of a page's tags.
std::size_t marks(std::string_view page) {
  std::size_t n = 0;
  for (const char c : page) n += c == '<' || c == '>' ? 1 : 0;
  return n;
}

// Every distinct text replaced by a stand-in of its own, the empty one kept.
struct StandIns {
  std::map<std::string, std::string> of;
  std::string operator()(const std::string& s) {
    if (s.empty()) return s;
    const auto [it, added] = of.try_emplace(s, "t" + std::to_string(of.size()));
    return it->second;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Lines lines = parse_lines(text);
  const std::string note(text.substr(0, 24));
  const std::string plain_note = note.empty() ? "" : "note";

  Lines plain = lines;
  StandIns stand_in;
  for (Entry& e : plain.entries)
    for (std::string* f : {&e.question, &e.expected, &e.answer, &e.child, &e.mode, &e.start}) *f = stand_in(*f);

  const Summary summary = summarize(lines), plain_summary = summarize(plain);
  const std::vector<ChildReport> children = {{note, summary}, {{}, summary}};
  const std::vector<ChildReport> plain_children = {{plain_note, plain_summary}, {{}, plain_summary}};
  const std::string_view today = "2026-12-21";

  expect_text(text_report(summary));
  expect_text(class_text_report(children, today));

  const std::string page = html_report(summary, note);
  expect_text(page, true);
  if (marks(page) != marks(html_report(plain_summary, plain_note))) std::abort();
  const std::string class_page = class_html_report(children, today, note);
  expect_text(class_page, true);
  if (marks(class_page) != marks(class_html_report(plain_children, today, plain_note))) std::abort();
  return 0;
}
