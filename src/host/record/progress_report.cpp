/*
 * Turns the entries of a progress record into reports, as plain text for a terminal and as a
 * self-contained web page. One pass over the entries gives a Summary with counts by day, by
 * activity and by question, and the report functions work from that Summary without going back to
 * the entries. Text that comes from a record passes through one of two filters first:
 * terminal_glyphs for the terminal, field for the page. Days travel as the ten characters
 * YYYY-MM-DD, so sorting them as text is sorting them by date, and the tables and charts rely on
 * that order. The class reports put one table of the last week in front and then reuse the
 * single-record report for each child.
 */
#include "host/record/progress_report.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "format/utf8.h"
namespace heshbon::record {

namespace {

// Activities are numbered from 1, so activity n stands at index n - 1. The Hebrew names and the
// activity colours below use the same order, and a new activity needs an entry in all three tables
// as well as in the range checks and loops that end at 6.
constexpr std::string_view kNames[] = {"numbers",     "relation",           "addition",
                                       "subtraction", "unknown in the box", "relation of expressions"};
constexpr std::string_view kHebrewNames[] = {"הכרת המספרים", "יחס", "חיבור", "חיסור", "נעלם בריבוע", "יחס ביטויים"};
// One colour for each activity, told apart also by readers with colour blindness.
constexpr std::string_view kActivityColours[] = {"#0072b2", "#e69f00", "#009e73", "#cc79a7", "#d55e00", "#56b4e9"};
// The bars of answers_chart and the legend that summary_body writes under them both take these two
// colours, so that a change here keeps chart and legend in agreement.
constexpr std::string_view kRightColour = "#2e9e5b";
constexpr std::string_view kWrongColour = "#e4572e";

// The buffer bounds the result: anything past 255 bytes is cut by snprintf. Text of open length,
// such as a name, an escaped label or a whole cell, is therefore joined on outside the call with
// +. A std::string argument has to be handed over as c_str(), since the arguments go to a C
// variadic function.
std::string format(const char* f, auto... args) {
  char buf[256];
  std::snprintf(buf, sizeof buf, f, args...);
  return buf;
}

// Columns a character takes on a terminal: none for combining marks (the Hebrew points
// among them) and zero-width characters, two for wide East Asian ones.
int columns(char32_t cp) {
  // Both ends belong to the range.
  struct Range {
    char32_t from, to;
  };
  // The gaps are meant: U+05BE, the Hebrew hyphen between the points, is a visible character and
  // takes one column, while a vowel point such as U+05B8 falls in 0x0591 to 0x05BD and takes none.
  static constexpr Range kZero[] = {
      {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2}, {0x05C4, 0x05C5},
      {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670}, {0x06D6, 0x06ED}, {0x200B, 0x200D},
      {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}};
  static constexpr Range kWide[] = {{0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0xA4CF},  {0xAC00, 0xD7A3},
                                    {0xF900, 0xFAFF},   {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},  {0xFFE0, 0xFFE6},
                                    {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD}};
  for (const Range& r : kZero)
    if (cp >= r.from && cp <= r.to) return 0;
  for (const Range& r : kWide)
    if (cp >= r.from && cp <= r.to) return 2;
  // What neither table names takes one column, so the Hebrew letter U+05D0 gives 1, while U+4E2D
  // lies in 0x3041 to 0xA4CF and gives 2.
  return 1;
}

// A piece of text for the terminal, cut into characters: each one's bytes and columns.
struct Glyph {
  std::string text;
  // Counted in columns, not bytes: a Hebrew letter has two bytes of text but a width of 1. pad
  // relies on this to line up the tables.
  int width;
};

// Text from the record as characters a terminal shows as they are: controls written as
// \xNN or \uNNNN, bytes that are not UTF-8 as the replacement character.
std::vector<Glyph> terminal_glyphs(std::string_view s) {
  std::vector<Glyph> out;
  while (!s.empty()) {
    char32_t cp = 0;
    const std::size_t n = format::decode_utf8(s, cp);
    // Only one byte is dropped after a failed decoding, so that a good character right behind a
    // broken byte is still found. It also guarantees that the loop moves on.
    if (n == 0) {
      out.push_back({"\xEF\xBF\xBD", 1});
      s.remove_prefix(1);
      continue;
    }
    if (is_control_character(cp)) {
      // The longest form, a backslash, the u and six digits, has 8 characters and fits the buffer.
      // So snprintf's result is the true length, and as these are all ASCII it is the number of
      // columns too: an escape character 0x1B becomes \x1B with width 4.
      char buf[16];
      const int len = std::snprintf(buf, sizeof buf, cp < 0x100 ? "\\x%02X" : "\\u%04X", static_cast<unsigned>(cp));
      out.push_back({buf, len});
    } else {
      out.push_back({std::string(s.substr(0, n)), columns(cp)});
    }
    s.remove_prefix(n);
  }
  return out;
}

}  // namespace

// The filtered text in its full length, without the cell width that pad imposes. It suits headings
// and messages, where nothing has to line up.
std::string terminal_text(std::string_view s) {
  std::string out;
  for (const Glyph& g : terminal_glyphs(s)) out += g.text;
  return out;
}

namespace {

// Text in a cell of the given width: shown safe, padded with blanks, and when too wide
// cut on a character's boundary with an ellipsis at the end.
std::string pad(std::string_view s, std::size_t width) {
  const std::vector<Glyph> glyphs = terminal_glyphs(s);
  // The full width is measured first, because whether room must be kept for the ellipsis is known
  // only once it is clear that the text does not fit.
  std::size_t total = 0;
  for (const Glyph& g : glyphs) total += static_cast<std::size_t>(g.width);
  std::string out;
  std::size_t used = 0;
  const bool cut = total > width;
  for (const Glyph& g : glyphs) {
    // One column is held back for the ellipsis. With width 10 and twelve letters, nine letters are
    // taken and the ellipsis fills the tenth. A combining mark has width 0 and still passes when
    // used is 9, so it stays with the letter before it.
    if (cut && used + static_cast<std::size_t>(g.width) + 1 > width) break;
    out += g.text;
    used += static_cast<std::size_t>(g.width);
  }
  if (cut && width > 0) {
    out += "\u2026";
    ++used;
  }
  // A blank can be needed even after a cut. Three wide characters in width 4 leave room for one of
  // them (2 columns) and the ellipsis (1), and the blank here fills the fourth column.
  if (used < width) out.append(width - used, ' ');
  return out;
}

// "2026-12-20" as "20.12", the way the days are labelled in the charts.
std::string short_day(std::string_view day) {
  // The fixed positions need a full YYYY-MM-DD. Days in a Summary have that form because summarize
  // takes them from times that passed starts_with_date.
  return std::string(day.substr(8, 2)) + "." + std::string(day.substr(5, 2));
}

// The day of the week of a date, 0 for Sunday.
int weekday(std::string_view day) {
  int y = std::stoi(std::string(day.substr(0, 4)));
  const int m = std::stoi(std::string(day.substr(5, 2)));
  const int d = std::stoi(std::string(day.substr(8, 2)));
  // Each month's offset is a shift modulo 7 for a year that is counted from March, which is why
  // January and February are reckoned to the year before. 2026-12-20 gives 2026 + 506 - 20 + 5 + 4
  // + 20 = 2541, which 7 divides evenly: 0, a Sunday.
  static constexpr int kMonthOffset[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (m < 3) --y;
  return (y + y / 4 - y / 100 + y / 400 + kMonthOffset[(m - 1) % 12] + d) % 7;
}

// Indexed by the result of weekday, so both lists must begin with Sunday.
constexpr std::string_view kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::string_view kHebrewWeekdays[] = {"יום ראשון", "יום שני",  "יום שלישי", "יום רביעי",
                                                "יום חמישי", "יום שישי", "שבת"};

// Text for XML and HTML, in element content and in quoted attributes.
std::string esc(std::string_view s) {
  // Going byte by byte is right for UTF-8 too, since the bytes of a multi-byte character are all
  // 0x80 or above and match none of the cases. Text must pass through here once only: a second
  // pass would turn &lt; into &amp;lt; and show it literally.
  std::string out;
  for (const char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Text from the record for a page: as esc, with bytes that are not UTF-8, controls (not
// allowed in XML, or turning the direction of the page's text) as the replacement
// character.
std::string field(std::string_view s) {
  // The cleaning comes before the escaping, so that decode_utf8 sees the bytes of the record and
  // not the entities. Line feeds and tabs are controls as well, but XML allows them and they are
  // kept.
  std::string clean;
  while (!s.empty()) {
    char32_t cp = 0;
    const std::size_t n = format::decode_utf8(s, cp);
    if (n == 0 || (is_control_character(cp) && cp != '\n' && cp != '\t')) {
      clean += "\xEF\xBF\xBD";
    } else {
      clean += s.substr(0, n);
    }
    s.remove_prefix(n == 0 ? 1 : n);
  }
  return esc(clean);
}

// A round top for a chart's axis, and the step of its grid lines (1, 2 or 5 times a
// power of ten, four or five lines).
std::pair<int, int> axis_top(int largest) {
  // The top is at least 1 even when there are no answers at all, for example when questions were
  // only left, because the charts divide by it.
  if (largest <= 4) return {std::max(largest, 1), 1};
  for (int scale = 1;; scale *= 10) {
    for (const int step : {1, 2, 5}) {
      const int s = step * scale;
      // The first step whose five-fold reaches the largest value is taken, and the top is that
      // value rounded up to a multiple of the step. For 23 the steps 1 and 2 reach only 5 and 10,
      // while 5 reaches 25, so the result is top 25 with step 5.
      if (s * 5 >= largest) return {(largest + s - 1) / s * s, s};
    }
  }
}

}  // namespace

std::string_view activity_name(int activity) {
  // A number outside 1 to 6 gives a question mark instead of reading past the table.
  return activity >= 1 && activity <= 6 ? kNames[activity - 1] : std::string_view("?");
}

std::string_view activity_name_hebrew(int activity) {
  return activity >= 1 && activity <= 6 ? kHebrewNames[activity - 1] : std::string_view("?");
}

// Builds the Summary that both kinds of report read. The maps keep their keys sorted, which leaves
// rows in order of day and then activity, and days rising without duplicates. per_day runs
// parallel to days: the same index means the same day. percent_chart searches days by halving and
// text_report walks both lists together, so this order has to be kept.
Summary summarize(const Lines& lines) {
  Summary s;
  s.damaged = lines.damaged;
  std::map<std::pair<std::string, int>, Count> by_day_activity;
  std::map<std::string, Count> by_day;
  std::map<std::pair<int, std::string>, Missed> by_question;
  // A session is told apart by its number and its start together, so the same number with another
  // start counts as another session.
  std::set<std::pair<long long, std::string>> sessions;
  for (const Entry& e : lines.entries) {
    // Entries made elsewhere than by parse_line are held to the same rules.
    if (e.activity < 1 || e.activity > 6 || !starts_with_date(e.time)) {
      ++s.damaged;
      continue;
    }
    const std::string day = e.time.substr(0, 10);
    sessions.emplace(e.session, e.start);
    // One entry is counted in three places at once: its day and activity, its whole day, and the
    // total. The [] of a map creates a zero count for a new key, so a day on which questions were
    // only left still appears in the report, with 0 answers.
    for (Count* c : {&by_day_activity[{day, e.activity}], &by_day[day], &s.total}) {
      if (e.left) {
        ++c->left;
      } else {
        ++c->answers;
        c->right += e.right ? 1 : 0;
      }
    }
    // Leaving a question is no answer to it: it is not among those answered wrong.
    if (e.left) continue;
    Missed& m = by_question[{e.activity, e.question}];
    m.activity = e.activity;
    m.question = e.question;
    // A later entry without an expected answer does not wipe out one already known. Where entries
    // differ, the last one that is not empty stays.
    if (!e.expected.empty()) m.expected = e.expected;
    ++m.asked;
    m.wrong += e.right ? 0 : 1;
  }
  for (const auto& [key, count] : by_day_activity) s.rows.push_back({key.first, key.second, count});
  for (const auto& [day, count] : by_day) {
    s.days.push_back(day);
    s.per_day.push_back(count);
  }
  for (const auto& [key, m] : by_question)
    if (m.wrong > 0) s.missed.push_back(m);
  // Most wrong answers first; of as many, the more often missed share, then in order.
  std::sort(s.missed.begin(), s.missed.end(), [](const Missed& a, const Missed& b) {
    if (a.wrong != b.wrong) return a.wrong > b.wrong;
    // The shares are compared by multiplying crosswise, which needs no division and no rounding.
    // With 3 wrong of 4 asked against 3 of 10, it is 3 * 10 = 30 against 3 * 4 = 12, so the first
    // comes earlier.
    if (a.wrong * b.asked != b.wrong * a.asked) return a.wrong * b.asked > b.wrong * a.asked;
    // Activity and question together are the key of by_question, so no two elements tie here, and
    // the same record gives the same order on each run.
    return std::tie(a.activity, a.question) < std::tie(b.activity, b.question);
  });
  // Shortened only after the sorting, so that the questions with the most wrong answers are the
  // ones that stay.
  if (s.missed.size() > kMissedShown) s.missed.resize(kMissedShown);
  s.sessions = static_cast<int>(sessions.size());
  return s;
}

namespace {

// Right answers in percent, or a dash where there were none to count.
std::string percent_text(const Count& c) { return c.answers == 0 ? "-" : format("%d%%", c.percent()); }

}  // namespace

std::string text_report(const Summary& s) {
  std::string out;
  // Decides about the Left column for the whole table. The heading, each line and the explanation
  // at the end follow the same flag, as otherwise the columns would not match.
  const bool leavings = s.total.left > 0;
  if (s.total.answers == 0 && !leavings) {
    out += "The progress record holds no answers yet.\n";
  } else {
    out += format("Progress record: %d answers in %d session%s on %zu day%s, %d right (%s)", s.total.answers,
                  s.sessions, s.sessions == 1 ? "" : "s", s.days.size(), s.days.size() == 1 ? "" : "s", s.total.right,
                  percent_text(s.total).c_str());
    if (leavings) out += format("; %d question%s left with Esc", s.total.left, s.total.left == 1 ? "" : "s");
    out += ".\n\n";
    out += "Day         Activity                     Answers  Right  Wrong  Right %";
    out += leavings ? "   Left\n" : "\n";
    // The Left column only where a question was left, so that other tables stay as they were.
    const auto counts = [&](const Count& c) {
      return format(" %7d %6d %6d %8s", c.answers, c.right, c.wrong(), percent_text(c).c_str()) +
             (leavings ? format(" %6d\n", c.left) : std::string("\n"));
    };
    // The position in s.days only moves forward. Rows and days are in the same order, so the
    // search for the next day goes on from where the last one stopped.
    std::size_t d = 0;
    for (std::size_t i = 0; i < s.rows.size(); ++i) {
      const DayRow& r = s.rows[i];
      // A row that is both first and last of its day is that day's only activity, and its own
      // numbers already are the day's. With activities 1 and 3 on one day, the first row shows the
      // date, the second a blank, and a line for the whole day follows.
      const bool first = i == 0 || s.rows[i - 1].day != r.day;
      const std::string activity = std::to_string(r.activity) + " " + std::string(activity_name(r.activity));
      out += pad(first ? r.day : "", 10) + "  " + pad(activity, 27) + counts(r.count);
      const bool last = i + 1 == s.rows.size() || s.rows[i + 1].day != r.day;
      if (last) {
        while (d < s.days.size() && s.days[d] != r.day) ++d;
        // A day with one activity needs no line for the whole day.
        if (!first) out += pad("", 10) + "  " + pad("  whole day", 27) + counts(s.per_day[d]);
      }
    }
    out += pad("all days", 10) + "  " + pad("", 27) + counts(s.total);
    if (!s.missed.empty()) {
      out += "\nMost often answered wrong:\n";
      out += "Question           Right answer  Wrong  Asked  Activity\n";
      for (const Missed& m : s.missed)
        out += format("%s %s %6d %6d  %d %s\n", pad(m.question, 18).c_str(), pad(m.expected, 12).c_str(), m.wrong,
                      m.asked, m.activity, std::string(activity_name(m.activity)).c_str());
    }
    if (leavings)
      out +=
          "\nLeft: questions left with Esc. The program meets Esc with its mistake word, but leaving is no\n"
          "answer: these are counted neither right nor wrong, nor among the questions answered wrong.\n";
  }
  if (s.damaged > 0)
    out += format("\n%zu damaged line%s of the record %s skipped.\n", s.damaged, s.damaged == 1 ? "" : "s",
                  s.damaged == 1 ? "was" : "were");
  return out;
}

namespace {

// The charts share their frame: a plot area in a 640-wide view box with the days along
// the bottom, one slot each, and a scale on the left.
struct Frame {
  static constexpr int kWidth = 640, kHeight = 280;
  static constexpr int kLeft = 60, kRight = 12, kTop = 14, kBottom = 36;
  // Only a reference: the list must outlive the frame. It must not be empty either, since slot
  // divides by its size. summary_body draws the charts only when there is an answer or a question
  // left, and so at least one day.
  const std::vector<std::string>& days;
  // The plot is 640 - 60 - 12 = 568 units wide. Four days get 142 units each, and the first has
  // its centre at 60 + 71 = 131.
  double slot() const { return static_cast<double>(kWidth - kLeft - kRight) / static_cast<double>(days.size()); }
  double centre(std::size_t day) const { return kLeft + slot() * (static_cast<double>(day) + 0.5); }
  // SVG counts y downwards, so the fraction is turned round: 0 gives 244, the bottom line of the
  // plot, and 1 gives 14, its top.
  static double y_of(double fraction) { return kTop + (1.0 - fraction) * (kHeight - kTop - kBottom); }
  static double height_of(double fraction) { return fraction * (kHeight - kTop - kBottom); }
};

// The label is read out by screen readers in place of the drawing. The caller has to add the
// closing svg tag.
std::string svg_open(std::string_view label) {
  return format("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 %d %d\" role=\"img\" aria-label=\"",
                Frame::kWidth, Frame::kHeight) +
         esc(label) + "\">\n";
}

// Grid lines with their numbers, and the day labels (as many as fit side by side).
std::string axes(const Frame& f, int top, int step, std::string_view unit) {
  std::string out;
  // The top must be above 0, as it divides here. When it is a multiple of step, which holds for
  // axis_top and for 100 with 25, the last grid line lies exactly on the upper edge.
  for (int v = 0; v <= top; v += step) {
    const double y = Frame::y_of(static_cast<double>(v) / top);
    out += format("<line class=\"grid\" x1=\"%d\" y1=\"%.1f\" x2=\"%d\" y2=\"%.1f\"/>", Frame::kLeft, y,
                  Frame::kWidth - Frame::kRight, y);
    out += format("<text class=\"scale\" x=\"%d\" y=\"%.1f\">%d%s</text>\n", Frame::kLeft - 6, y + 4, v,
                  std::string(unit).c_str());
  }
  // The labels are larger on a narrow screen, and so fewer: "wide" ones show on wide
  // screens, "narrow" ones on narrow screens.
  const auto wide_every = static_cast<std::size_t>(44.0 / f.slot()) + 1;
  // The number of days from one label to the next, so that labels are at least 62 units apart here
  // and 44 for the wide ones. With 30 days a slot is about 18.9 units: 62 / 18.9 gives 3, plus 1
  // is every 4th day, and for wide screens every 3rd.
  const auto narrow_every = static_cast<std::size_t>(62.0 / f.slot()) + 1;
  for (std::size_t d = 0; d < f.days.size(); ++d) {
    // A day can carry both classes, as the first one does. The stylesheet hides the labels that
    // have only the class of the other screen width, so a label with both stays visible on either.
    const bool wide = d % wide_every == 0, narrow = d % narrow_every == 0;
    if (!wide && !narrow) continue;
    out += format("<text class=\"day%s%s\" x=\"%.1f\" y=\"%d\">%s</text>\n", wide ? " wide" : "",
                  narrow ? " narrow" : "", f.centre(d), Frame::kHeight - 12, short_day(f.days[d]).c_str());
  }
  return out;
}

// Answers per day, right below and wrong on top.
std::string answers_chart(const Summary& s) {
  const Frame f{s.days};
  int largest = 0;
  // The scale goes by answers alone. Questions left with Esc have no part in the height of a bar.
  for (const Count& c : s.per_day) largest = std::max(largest, c.answers);
  const auto [top, step] = axis_top(largest);
  std::string out = svg_open("answers per day, right and wrong");
  out += axes(f, top, step, "");
  // A bar takes 70% of its slot, but no more than 56 units, so that a record of one or two days
  // does not show huge blocks.
  const double width = std::min(f.slot() * 0.7, 56.0);
  for (std::size_t d = 0; d < s.days.size(); ++d) {
    const Count& c = s.per_day[d];
    const double x = f.centre(d) - width / 2;
    const double h_right = Frame::height_of(static_cast<double>(c.right) / top);
    const double h_wrong = Frame::height_of(static_cast<double>(c.wrong()) / top);
    // The wrong part stands on the right part: its lower edge is at base - h_right, and its own
    // height is subtracted once more for its upper edge, as a rectangle is placed by its top left
    // corner.
    const double base = Frame::y_of(0);
    out += format("<g class=\"bar\" data-day=\"%s\" data-right=\"%d\" data-wrong=\"%d\">", s.days[d].c_str(), c.right,
                  c.wrong());
    out += format("<title>%s: %d right, %d wrong</title>", s.days[d].c_str(), c.right, c.wrong());
    out += format("<rect class=\"right\" x=\"%.1f\" y=\"%.2f\" width=\"%.1f\" height=\"%.2f\" fill=\"%s\"/>", x,
                  base - h_right, width, h_right, std::string(kRightColour).c_str());
    out += format("<rect class=\"wrong\" x=\"%.1f\" y=\"%.2f\" width=\"%.1f\" height=\"%.2f\" fill=\"%s\"/>", x,
                  base - h_right - h_wrong, width, h_wrong, std::string(kWrongColour).c_str());
    // The number above the bar is left out when bars get too narrow for it. At 70% of a slot the
    // limit of 18 is still met with 22 days (about 18.1) and no longer with 23 (about 17.3).
    if (width >= 18)
      out += format("<text class=\"total\" x=\"%.1f\" y=\"%.1f\">%d</text>", f.centre(d), base - h_right - h_wrong - 4,
                    c.answers);
    out += "</g>\n";
  }
  return out + "</svg>\n";
}

// Right answers in percent, one line for each activity through the days it was played.
std::string percent_chart(const Summary& s) {
  const Frame f{s.days};
  std::string out = svg_open("right answers in percent per activity over the days");
  out += axes(f, 100, 25, "%");
  for (int a = 1; a <= 6; ++a) {
    // Index of the day along the bottom, and the row with its numbers. The pointers lead into
    // s.rows, which does not change while the chart is made. The binary search for the index needs
    // s.days sorted.
    std::vector<std::pair<std::size_t, const DayRow*>> points;
    // A day the activity was only left holds no percent.
    for (const DayRow& r : s.rows)
      if (r.activity == a && r.count.answers > 0)
        points.emplace_back(std::lower_bound(s.days.begin(), s.days.end(), r.day) - s.days.begin(), &r);
    if (points.empty()) continue;
    const std::string colour(kActivityColours[a - 1]);
    out += format("<g class=\"activity\" data-activity=\"%d\">", a);
    // A line needs two points; an activity played on one day shows only its circle. Days without
    // the activity add no point, so the line runs straight across them and does not drop to zero.
    if (points.size() > 1) {
      out += "<polyline fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"3\" points=\"";
      for (const auto& [d, r] : points)
        out += format("%.1f,%.2f ", f.centre(d), Frame::y_of(r->count.percent() / 100.0));
      // Each point was written with a blank after it. The last blank is overwritten by the
      // quotation mark that closes the attribute.
      out.back() = '"';
      out += "/>";
    }
    for (const auto& [d, r] : points) {
      out += format("<circle cx=\"%.1f\" cy=\"%.2f\" r=\"5\" fill=\"%s\" data-day=\"%s\" data-percent=\"%d\">",
                    f.centre(d), Frame::y_of(r->count.percent() / 100.0), colour.c_str(), r->day.c_str(),
                    r->count.percent());
      out += format("<title>%s, %s: %d%% of %d</title></circle>", r->day.c_str(), std::string(activity_name(a)).c_str(),
                    r->count.percent(), r->count.answers);
    }
    out += "</g>\n";
  }
  return out + "</svg>\n";
}

// A heading or label in both languages: the Hebrew first, the English under it.
std::string both(std::string_view hebrew, std::string_view english) {
  // Both texts are escaped here, so callers pass plain text; markup handed in would show as text.
  // The English is marked with its own language and direction because the page itself is Hebrew
  // and runs right to left.
  return "<span class=\"he\">" + esc(hebrew) + "</span> <span class=\"en\" lang=\"en\" dir=\"ltr\">" + esc(english) +
         "</span>";
}

std::string activity_cell(int a) {
  // The activity must lie between 1 and 6, as the colour is taken without a check. summarize drops
  // entries with other numbers, so its rows and missed questions fit.
  return format("<span class=\"dot\" style=\"background:%s\"></span>", std::string(kActivityColours[a - 1]).c_str()) +
         both(std::to_string(a) + " " + std::string(activity_name_hebrew(a)), activity_name(a));
}

// The count's cells; with_left adds the questions left with Esc.
std::string count_cells(const Count& c, bool with_left) {
  // The order of the cells has to match the headings in summary_body: answers, right, wrong,
  // percent, and the questions left last. with_left must be the same for the heading and all lines
  // of one table.
  std::string out =
      format("<td class=\"n\">%d</td><td class=\"n\">%d</td><td class=\"n\">%d</td><td class=\"n pct\">%s</td>",
             c.answers, c.right, c.wrong(), percent_text(c).c_str());
  if (with_left) out += format("<td class=\"n left\">%d</td>", c.left);
  return out;
}

// A question as the child saw it, for a page: its text in Hebrew ("how many: 7" asked in
// Hebrew words on the screen) over the English of the record where they differ. The
// signs and numbers are kept left to right on their own (isolated from the page's
// right-to-left text), so "4 ? 6" and "7 - ? = 3" read as they were shown.
std::string question_cell(std::string_view question) {
  constexpr std::string_view kHowMany = "how many: ";
  std::string hebrew(question);
  // Only the fixed opening is translated and the rest is kept: "how many: 7" becomes "כמה: 7" with
  // the English beside it. "4 ? 6" does not start so, stays equal to the question, and gets no
  // second text.
  if (question.substr(0, kHowMany.size()) == kHowMany) hebrew = "כמה: " + std::string(question.substr(kHowMany.size()));
  std::string out = "<td class=\"q\"><span class=\"he\"><bdi dir=\"ltr\">" + field(hebrew) + "</bdi></span>";
  if (hebrew != question)
    out += " <span class=\"en\" lang=\"en\" dir=\"ltr\"><bdi dir=\"ltr\">" + field(question) + "</bdi></span>";
  return out + "</td>";
}

// Written into the page itself, so that the report is one file that can be opened or passed on
// alone. The colours are variables, and the dark scheme changes only their values. The rules for
// .narrow and .wide are the counterpart of the classes that axes gives the day labels, and switch
// over at 560 pixels. Class names here must be changed together with the functions that write
// them.
constexpr std::string_view kStyle = R"(
:root { color-scheme: light dark; --ink: #1d2433; --muted: #5b6478; --paper: #fbfaf7; --card: #ffffff;
  --line: #e3e0d8; --band: #f3f1ea; --right: #2e9e5b; --wrong: #e4572e; }
@media (prefers-color-scheme: dark) { :root { --ink: #e8e6e1; --muted: #a5abb8; --paper: #171a21; --card: #20242d;
  --line: #353a46; --band: #262b35; } }
* { box-sizing: border-box; }
body { margin: 0; background: var(--paper); color: var(--ink);
  font: 16px/1.5 system-ui, "Segoe UI", "Noto Sans Hebrew", "DejaVu Sans", Arial, sans-serif; }
main { max-width: 880px; margin: 0 auto; padding: 20px 16px 40px; }
header h1 { margin: 0; font-size: 1.7rem; line-height: 1.25; }
header h1 .en { display: block; font-size: 1.05rem; font-weight: 500; color: var(--muted); text-align: right; }
.note { color: var(--muted); font-size: 0.9rem; margin: 6px 0 0; overflow-wrap: anywhere; text-align: right; }
.cards { display: grid; grid-template-columns: repeat(auto-fit, minmax(140px, 1fr)); gap: 10px; margin: 18px 0 6px; }
.card { background: var(--card); border: 1px solid var(--line); border-radius: 12px; padding: 10px 14px; }
.card b { display: block; font-size: 1.8rem; line-height: 1.2; }
.card .en, th .en, h2 .en, td .en { display: block; color: var(--muted); font-size: 0.8em; font-weight: 400;
  text-align: right; }
.legend .en { color: var(--muted); font-size: 0.85em; }
section { background: var(--card); border: 1px solid var(--line); border-radius: 14px; padding: 14px 14px 10px;
  margin-top: 16px; }
h2 { margin: 0 0 8px; font-size: 1.15rem; }
figure { margin: 0; }
svg { display: block; width: 100%; height: auto; }
svg .grid { stroke: var(--line); stroke-width: 1; }
svg text { fill: var(--muted); font-size: 14px; font-family: inherit; }
svg .scale { text-anchor: end; }
svg .day, svg .total { text-anchor: middle; }
svg .narrow:not(.wide) { display: none; }
svg .total { fill: var(--ink); font-weight: 600; }
.legend { display: flex; flex-wrap: wrap; gap: 6px 18px; margin: 6px 0 2px; font-size: 0.92rem; padding: 0;
  list-style: none; }
.legend li { display: flex; align-items: center; gap: 6px; }
.dot { display: inline-block; width: 12px; height: 12px; border-radius: 50%; margin-inline-end: 6px;
  vertical-align: -1px; flex: none; }
.scroll { overflow-x: auto; }
table { border-collapse: collapse; width: 100%; font-size: 0.95rem; }
th, td { padding: 7px 8px; border-bottom: 1px solid var(--line); text-align: start; vertical-align: top; }
th { font-weight: 600; }
td.n, th.n, th.n .en { text-align: center; font-variant-numeric: tabular-nums; white-space: nowrap; }
tr.day th, tr.day td { background: var(--band); font-weight: 600; border-top: 2px solid var(--line); }
td .dot { margin-inline-start: 0; }
td.q { white-space: nowrap; font-variant-numeric: tabular-nums; }
bdi { unicode-bidi: isolate; }
.left { color: var(--muted); }
p.left-note { color: var(--muted); font-size: 0.9rem; margin: 8px 0 0; }
p.left-note .en { display: block; text-align: right; }
.pct { color: var(--muted); }
.empty { color: var(--muted); }
article.child { margin-top: 32px; border-top: 3px solid var(--line); padding-top: 8px; }
article.child > h2.name { font-size: 1.5rem; }
footer { color: var(--muted); font-size: 0.85rem; margin-top: 18px; }
@media (max-width: 560px) { body { font-size: 15px; } main { padding: 14px 10px 30px; }
  th, td { padding: 6px 4px; } .card b { font-size: 1.5rem; } section { padding: 12px 10px 8px; }
  svg text { font-size: 18px; } svg .narrow { display: inline; } svg .wide:not(.narrow) { display: none; }
  table { font-size: 0.82rem; } th, td { padding: 5px 3px; } th.n, th.n .en { white-space: normal; }
  tr.day th .en { white-space: nowrap; } }
)";

// The page's opening up to its header's end, with the title in both languages.
std::string page_open(std::string_view hebrew_title, std::string_view title, std::string_view title_note) {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"he\" dir=\"rtl\">\n<head>\n<meta charset=\"utf-8\"/>\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n"
      "<title>" +
      esc(hebrew_title) + " · " + esc(title) + "</title>\n<style>";
  out += kStyle;
  out += "</style>\n</head>\n<body>\n<main>\n<header>\n<h1>" + both(hebrew_title, title) + "</h1>\n";
  // The note comes from the caller and may hold any bytes, so it goes through field, while the
  // titles are only escaped. An empty note leaves out the paragraph.
  if (!title_note.empty()) out += "<p class=\"note\" dir=\"ltr\">" + field(title_note) + "</p>\n";
  out += "</header>\n";
  return out;
}

// Closes the main, body and html elements that page_open leaves open. The two belong together
// around one or more bodies.
constexpr std::string_view kPageClose = "</main>\n</body>\n</html>\n";

// The cards, charts and tables of one record's summary.
std::string summary_body(const Summary& s) {
  // Gives a fragment and not a page, so that html_report can use it once and class_html_report
  // once for each child. It holds no id attributes, which would occur twice when several fragments
  // stand on one page.
  std::string out;
  const bool leavings = s.total.left > 0;
  if (s.total.answers == 0 && !leavings) {
    out += "<section><p class=\"empty\">" + both("עוד אין תשובות ברשומה.", "The record holds no answers yet.") +
           "</p></section>\n";
  } else {
    out += "<div class=\"cards\">\n";
    // The value is put in as it is, without escaping, so it must be text made here from numbers,
    // as in the calls below.
    const auto card = [&](std::string_view he, std::string_view en, const std::string& value) {
      out += "<div class=\"card\">" + both(he, en) + "<b>" + value + "</b></div>\n";
    };
    card("תשובות", "answers", std::to_string(s.total.answers));
    card("נכונות", "right", percent_text(s.total));
    card("מפגשים", "sessions", std::to_string(s.sessions));
    card("ימים", "days", std::to_string(s.days.size()));
    if (leavings) card("יציאות ב-Esc", "left with Esc", std::to_string(s.total.left));
    out += "</div>\n";

    // The figure runs left to right so that time goes from left to right in the chart. The legend
    // in it is set back to right to left for its Hebrew text.
    out += "<section>\n<h2>" + both("תשובות בכל יום", "Answers per day") + "</h2>\n<figure dir=\"ltr\">\n";
    out += answers_chart(s);
    out += "<ul class=\"legend\" dir=\"rtl\">";
    out += format("<li><span class=\"dot\" style=\"background:%s\"></span>", std::string(kRightColour).c_str()) +
           both("נכון", "right") + "</li>";
    out += format("<li><span class=\"dot\" style=\"background:%s\"></span>", std::string(kWrongColour).c_str()) +
           both("טעות", "wrong") + "</li>";
    out += "</ul>\n</figure>\n</section>\n";

    out += "<section>\n<h2>" + both("אחוז תשובות נכונות בכל פעילות", "Right answers in percent, per activity") +
           "</h2>\n<figure dir=\"ltr\">\n";
    out += percent_chart(s);
    out += "<ul class=\"legend\" dir=\"rtl\">";
    for (int a = 1; a <= 6; ++a) {
      // Only activities that occur in the rows get a legend entry. The colour comes from
      // activity_cell, which uses the same table as the lines of the chart.
      const bool played = std::any_of(s.rows.begin(), s.rows.end(), [a](const DayRow& r) { return r.activity == a; });
      if (played) out += "<li>" + activity_cell(a) + "</li>";
    }
    out += "</ul>\n</figure>\n</section>\n";

    out += "<section>\n<h2>" + both("לפי יום ופעילות", "By day and activity") + "</h2>\n<div class=\"scroll\">\n";
    out += "<table class=\"days\">\n<thead><tr><th>" + both("פעילות", "activity") + "</th><th class=\"n\">" +
           both("תשובות", "answers") + "</th><th class=\"n\">" + both("נכון", "right") + "</th><th class=\"n\">" +
           both("טעות", "wrong") + "</th><th class=\"n\">" + both("%", "right") + "</th>" +
           (leavings ? "<th class=\"n\">" + both("יציאות", "left") + "</th>" : std::string()) +
           "</tr></thead>\n<tbody>\n";
    // Each day opens with a line of its own that holds the whole day's numbers.
    for (std::size_t d = 0; d < s.days.size(); ++d) {
      const std::string& day = s.days[d];
      const int w = weekday(day);
      // The line of the day takes its numbers from per_day at the same index as days, so nothing
      // is added up again here.
      out += "<tr class=\"day\" data-day=\"" + day + "\"><th scope=\"rowgroup\">" +
             both(std::string(kHebrewWeekdays[w]) + " " + short_day(day), std::string(kWeekdays[w]) + " " + day) +
             "</th>" + count_cells(s.per_day[d], leavings) + "</tr>\n";
      for (const DayRow& r : s.rows)
        if (r.day == day)
          out += format("<tr data-day=\"%s\" data-activity=\"%d\"><td>", day.c_str(), r.activity) +
                 activity_cell(r.activity) + "</td>" + count_cells(r.count, leavings) + "</tr>\n";
    }
    out += "<tr class=\"day all\"><th>" + both("הכול", "all days") + "</th>" + count_cells(s.total, leavings) +
           "</tr>\n</tbody>\n</table>\n</div>\n";
    if (leavings)
      out += "<p class=\"left-note\">" +
             both("יציאה היא שאלה שהילד עזב ב-Esc: התוכנה עונה עליה במילת הטעות, אבל היא לא נספרת כנכונה או כטעות.",
                  "Left: questions left with Esc. The program meets Esc with its mistake word, but leaving is no "
                  "answer: these are counted neither right nor wrong, nor among the questions answered wrong.") +
             "</p>\n";
    out += "</section>\n";

    if (!s.missed.empty()) {
      out += "<section>\n<h2>" + both("השאלות שהיו בהן הכי הרבה טעויות", "Questions most often answered wrong") +
             "</h2>\n<div class=\"scroll\">\n<table>\n<thead><tr><th>" + both("שאלה", "question") + "</th><th>" +
             both("תשובה נכונה", "right answer") + "</th><th class=\"n\">" + both("טעויות", "wrong") +
             "</th><th class=\"n\">" + both("נשאלה", "asked") + "</th><th>" + both("פעילות", "activity") +
             "</th></tr></thead>\n<tbody>\n";
      // The question and the expected answer are text from the record and go through field; the
      // other cells hold numbers and fixed names.
      for (const Missed& m : s.missed)
        out += "<tr>" + question_cell(m.question) + "<td class=\"q\"><bdi dir=\"ltr\">" + field(m.expected) +
               format("</bdi></td><td class=\"n\">%d</td><td class=\"n\">%d</td><td>", m.wrong, m.asked) +
               activity_cell(m.activity) + "</td></tr>\n";
      out += "</tbody>\n</table>\n</div>\n</section>\n";
    }
  }
  // Stands outside the branch above, so that a record in which no line could be used still tells
  // how many were skipped, besides saying that it holds no answers.
  if (s.damaged > 0)
    out += "<footer>" +
           both(format("%zu שורות פגומות ברשומה דולגו.", s.damaged),
                format("%zu damaged line%s of the record %s skipped.", s.damaged, s.damaged == 1 ? "" : "s",
                       s.damaged == 1 ? "was" : "were")) +
           "</footer>\n";
  return out;
}

// The name of a child as the reports show it.
std::string child_label(const ChildReport& c) { return c.name.empty() ? std::string(kDefaultRecordName) : c.name; }

// The name of a child on a page: isolated from the text around it, so that a Hebrew name
// with digits or brackets, or a Latin one, keeps its own order; the default record in
// both languages.
std::string child_name_html(const ChildReport& c) {
  // An empty name stands for the default record. A name that a child has been given is foreign
  // text and goes through field, and its direction is taken from its own first letters.
  if (c.name.empty())
    return "<span class=\"he\">" + std::string(kDefaultRecordHebrew) +
           "</span> <span class=\"en\" lang=\"en\" dir=\"ltr\"><bdi dir=\"ltr\">" + esc(kDefaultRecordName) +
           "</bdi></span>";
  return "<bdi dir=\"auto\">" + field(c.name) + "</bdi>";
}

// Days since 1970-01-01 of a date YYYY-MM-DD (its digits checked by starts_with_date).
long long day_number(std::string_view day) {
  long long y = std::stoll(std::string(day.substr(0, 4)));
  const unsigned m = static_cast<unsigned>(std::stoi(std::string(day.substr(5, 2))));
  const unsigned d = static_cast<unsigned>(std::stoi(std::string(day.substr(8, 2))));
  // The year is taken to begin in March, so that the leap day is its last day and does not shift
  // the months after it.
  y -= m <= 2 ? 1 : 0;
  const long long era = y / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Days since the first of March. (153 * m + 2) / 5 gives the days before month m counted from
  // March: 0 for March, 155 / 5 = 31 for April, 306 for January.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 is the number of days in 400 years, and 719468 moves the zero to 1970-01-01. That date
  // gives era 4, year 369 of it and day 306: 4 * 146097 + 135080 = 719468, and so 0.
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

}  // namespace

std::string html_report(const Summary& s, std::string_view title_note) {
  // The order matters: page_open leaves main open, the body goes into it, and the end closes it.
  return page_open("התקדמות בחשבון", "heshbon: progress", title_note) + summary_body(s) + std::string(kPageClose);
}

Count last_week(const Summary& s, std::string_view today) {
  Count c;
  // Without a valid date the counts stay zero, and the reports show a dash for the percentage.
  if (!starts_with_date(today)) return c;
  const long long end = day_number(today);
  for (std::size_t d = 0; d < s.days.size(); ++d) {
    const long long n = day_number(s.days[d]);
    // Today and the six days before it. For 2026-12-20 that is the 14th to the 20th; the 13th is
    // exactly seven days back and falls out. Days after today are not counted either. Day numbers
    // are compared, not text, so that a week across the end of a month or year comes out right.
    if (n <= end && n > end - 7) {
      c.answers += s.per_day[d].answers;
      c.right += s.per_day[d].right;
      c.left += s.per_day[d].left;
    }
  }
  return c;
}

std::string class_text_report(const std::vector<ChildReport>& children, std::string_view today) {
  std::string out = format("Progress of %zu %s, the last week up to %s:\n\n", children.size(),
                           children.size() == 1 ? "child" : "children", std::string(today.substr(0, 10)).c_str());
  // One child with questions left is enough for the column, and then all children have it in this
  // table. The report of each child further down decides for itself, by its own record.
  const bool leavings =
      std::any_of(children.begin(), children.end(), [](const ChildReport& c) { return c.summary.total.left > 0; });
  out += "Child                 Week  Right %   All  Right %";
  out += leavings ? "   Left\n" : "\n";
  for (const ChildReport& c : children) {
    const Count week = last_week(c.summary, today);
    // The name is cut or filled to 20 columns by pad, so that Hebrew names with points and long
    // names leave the numbers in line. In the heading of the child's own report it appears in
    // full.
    out += format("%s %5d %8s %5d %8s", pad(child_label(c), 20).c_str(), week.answers, percent_text(week).c_str(),
                  c.summary.total.answers, percent_text(c.summary.total).c_str());
    out += leavings ? format(" %6d\n", c.summary.total.left) : std::string("\n");
  }
  if (leavings) out += "(Left: questions left with Esc, counted neither right nor wrong.)\n";
  for (const ChildReport& c : children)
    out += "\n== " + terminal_text(child_label(c)) + " ==\n" + text_report(c.summary);
  return out;
}

std::string class_html_report(const std::vector<ChildReport>& children, std::string_view today,
                              std::string_view title_note) {
  std::string out = page_open("התקדמות הילדים בחשבון", "heshbon: the children's progress", title_note);
  out += "<section>\n<h2>" + both("השבוע האחרון", "The last week") +
         "</h2>\n<div class=\"scroll\">\n<table class=\"children\">\n<thead><tr><th>" + both("ילד", "child") +
         "</th><th class=\"n\">" + both("תשובות השבוע", "answers this week") + "</th><th class=\"n\">" +
         both("% נכון השבוע", "right this week") + "</th><th class=\"n\">" + both("כל התשובות", "all answers") +
         "</th><th class=\"n\">" + both("% נכון", "right") + "</th>";
  const bool leavings =
      std::any_of(children.begin(), children.end(), [](const ChildReport& c) { return c.summary.total.left > 0; });
  if (leavings) out += "<th class=\"n\">" + both("יציאות ב-Esc", "left with Esc") + "</th>";
  out += "</tr></thead>\n<tbody>\n";
  for (std::size_t i = 0; i < children.size(); ++i) {
    const ChildReport& c = children[i];
    const Count week = last_week(c.summary, today);
    out +=
        format("<tr class=\"child\" data-week=\"%d\" data-week-percent=\"%d\"><td><a href=\"#child-%zu\">",
               week.answers, week.percent(), i + 1) +
        child_name_html(c) +
        format(
            "</a></td><td class=\"n\">%d</td><td class=\"n pct\">%s</td><td class=\"n\">%d</td>"
            "<td class=\"n pct\">%s</td>",
            week.answers, percent_text(week).c_str(), c.summary.total.answers, percent_text(c.summary.total).c_str());
    // Depends on the same flag as the heading cell above, so that each line has as many cells as
    // the head of the table.
    if (leavings) out += format("<td class=\"n left\">%d</td>", c.summary.total.left);
    out += "</tr>\n";
  }
  out += "</tbody>\n</table>\n</div>\n";
  if (leavings)
    out += "<p class=\"left-note\">" +
           both("יציאות ב-Esc אינן נספרות כתשובות נכונות או שגויות.",
                "Questions left with Esc are counted apart, neither right nor wrong.") +
           "</p>\n";
  out += "</section>\n";
  for (std::size_t i = 0; i < children.size(); ++i)
    out += format("<article class=\"child\" id=\"child-%zu\">\n<h2 class=\"name\">", i + 1) +
           child_name_html(children[i]) + "</h2>\n" + summary_body(children[i].summary) + "</article>\n";
  // The articles lie inside the main element opened by page_open, so the end of the page comes
  // once, after the last child.
  return out + std::string(kPageClose);
}

// Ten characters, the same length as the days that summarize cuts from the entries, so that the
// result can be passed as today to last_week and to the class reports.
std::string today_text() { return local_time_text(std::chrono::system_clock::now()).substr(0, 10); }

}  // namespace heshbon::record
