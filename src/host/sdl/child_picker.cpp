// The picker: a list drawn with SDL_ttf on the window's own surface (the program's
// presenter draws the whole window afresh when the program starts), in a font from the
// system's packages that has Hebrew letters. The children come in pages (child_pages.h);
// arrows and Enter, the key beside a line, or a click (a touch comes as one) choose a
// line; the new child's line asks for a name.
#include "host/sdl/child_picker.h"

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "format/utf8.h"
#include "host/record/children.h"
#include "host/record/progress_report.h"
#include "host/record/settings_of.h"
#include "host/sdl/child_pages.h"
#include "host/sdl/name_text.h"

namespace heshbon::host {

namespace {

// The longest name, in bytes, as --child takes it.
constexpr std::size_t kLongestName = 256;

// The picker's lines (UTF-8): the question, the guest, a new child, the default record
// whose answers carry no name, and the hints under the list.
constexpr const char* kTitle = "\u05DE\u05D9 \u05DE\u05E9\u05D7\u05E7?";  // who plays?
constexpr const char* kGuestLabel = "\u05D0\u05D5\u05E8\u05D7 \u00B7 guest";
constexpr const char* kNewChildLabel = "\u05D9\u05DC\u05D3 \u05D7\u05D3\u05E9 \u00B7 new child";
constexpr const char* kTypeHint = "type a name, Enter \u00B7 Esc: back";

// The keys of the list, under it: the arrows, the numbers of the page shown (and the
// guest's and the new child's, which are beside their lines), the pages' keys where there
// is more than one.
std::string list_hint(std::size_t children_shown, bool paged, bool esc_leaves) {
  std::string hint = "\u2191 \u2193 Enter, ";
  if (children_shown > 1) hint += "1-" + std::to_string(children_shown) + ", ";
  if (children_shown == 1) hint += "1, ";
  hint += "0, +, ";
  if (paged) hint += "PgUp PgDn, ";
  // Where Esc does not leave the list (kiosk mode), the hint does not say it does.
  if (!esc_leaves) return hint.substr(0, hint.size() - 2);
  return hint + "Esc: end";
}

// The default record's line, named as in the reports.
std::string unnamed_label() {
  return std::string(record::kDefaultRecordHebrew) + " \u00B7 " + std::string(record::kDefaultRecordName);
}

constexpr SDL_Color kText{0xFF, 0xFF, 0xFF, 0xFF};
constexpr SDL_Color kDim{0xB0, 0xC0, 0xE0, 0xFF};
constexpr SDL_Color kOnHighlight{0x10, 0x20, 0x50, 0xFF};
constexpr std::uint8_t kBackground[3] = {0x10, 0x20, 0x50};
constexpr std::uint8_t kHighlight[3] = {0xF8, 0xD0, 0x30};

std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// One line of the list.
struct Line {
  enum class Kind { kChild, kGuest, kNewChild } kind;
  std::string label;
  record::Child child;  // kChild's
};

class Picker {
 public:
  Picker(SDL_Window* window, NameFont& font, std::vector<Line> lines, ListEvents& events)
      : window_(window), font_(font), lines_(std::move(lines)), events_(events), pages_(lines_.size() - 2) {}

  // Runs until a line is chosen (its index) or the picker is left (no value).
  std::optional<std::size_t> run() {
    footer_ = events_.footer();
    draw();
    SDL_Event e;
    while (events_.next(e)) {
      if (const auto done = handle(e)) {
        drop_key_text();
        return *done;
      }
      if (left_) return std::nullopt;
      if (events_.footer() != footer_) {
        footer_ = events_.footer();
        draw();
      }
    }
    return std::nullopt;
  }

  const std::string& typed() const { return typed_; }

 private:
  // The text of the digit that chose a line comes after its key (SDL queues both from
  // the same key press): it is the picker's, not a key for the program.
  void drop_key_text() {
    if (skip_text_.empty()) return;
    SDL_PumpEvents();
    SDL_Event e;
    if (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT) == 1 && e.text.text != skip_text_)
      SDL_PushEvent(&e);
    skip_text_.clear();
  }

  // A choice, or no value to go on.
  std::optional<std::optional<std::size_t>> handle(const SDL_Event& e) {
    switch (e.type) {
      // A close, and what else may end heshbon, the window's events take first.
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
            e.window.event == SDL_WINDOWEVENT_SHOWN || e.window.event == SDL_WINDOWEVENT_RESTORED)
          draw();
        break;
      case SDL_KEYDOWN: return key(e.key);
      case SDL_TEXTINPUT:
        if (typing_) {
          const std::string text = e.text.text;
          if (text == skip_text_) {
            skip_text_.clear();
            break;
          }
          bool printable = true;
          for (const char32_t cp : format::utf8_code_points(text))
            printable = printable && cp >= 0x20 && cp != 0x7F && cp != 0xFFFD;
          if (printable && typed_.size() + text.size() <= kLongestName) typed_ += text;
          draw();
        }
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_LEFT) {
          if (on_page_number(e.button.x, e.button.y)) {
            pages_.next_page();
            draw();
          } else if (const auto line = line_at(e.button.y)) {
            return choose(*line);
          }
        }
        break;
      default: break;
    }
    return std::nullopt;
  }

  std::optional<std::optional<std::size_t>> key(const SDL_KeyboardEvent& k) {
    skip_text_.clear();
    if (typing_) {
      switch (k.keysym.sym) {
        case SDLK_ESCAPE:
          typing_ = false;
          typed_.clear();
          break;
        case SDLK_BACKSPACE:
          // Takes off the last character whole.
          while (!typed_.empty() && (static_cast<unsigned char>(typed_.back()) & 0xC0) == 0x80) typed_.pop_back();
          if (!typed_.empty()) typed_.pop_back();
          break;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
          typed_ = trimmed(typed_);
          if (!typed_.empty()) return std::optional<std::size_t>(pages_.selected());
          break;
        default: return std::nullopt;
      }
      draw();
      return std::nullopt;
    }
    const SDL_Keycode sym = k.keysym.sym;
    const bool moves = sym == SDLK_UP || sym == SDLK_DOWN || sym == SDLK_PAGEUP || sym == SDLK_PAGEDOWN;
    if (k.repeat != 0 && !moves) return std::nullopt;
    if (sym == SDLK_ESCAPE) {
      left_ = events_.leave_on_esc();
    } else if (sym == SDLK_RETURN || sym == SDLK_KP_ENTER) {
      return choose(pages_.selected());
    } else if (const auto chosen = line_of_key(k)) {
      return choose(*chosen);
    } else if (!move(sym)) {
      return std::nullopt;
    }
    if (!left_) draw();
    return std::nullopt;
  }

  // The arrows, Home and End, and the pages' keys; false for another key.
  bool move(SDL_Keycode sym) {
    switch (sym) {
      case SDLK_UP:
      case SDLK_KP_8: pages_.up(); return true;
      case SDLK_DOWN:
      case SDLK_KP_2: pages_.down(); return true;
      case SDLK_HOME: pages_.first(); return true;
      case SDLK_END: pages_.last(); return true;
      case SDLK_PAGEDOWN:
      case SDLK_KP_3: pages_.next_page(); return true;
      case SDLK_PAGEUP:
      case SDLK_KP_9: pages_.previous_page(); return true;
      default: return false;
    }
  }

  // The line that a key beside a line chooses: a digit, or '+' (the key of '+' and '=',
  // or the keypad's). The key's own text follows it (SDL queues both from the same
  // press): it is noted to be dropped, not to start a new child's name.
  std::optional<std::size_t> line_of_key(const SDL_KeyboardEvent& k) {
    char key = 0;
    std::string text;
    if (k.keysym.sym >= SDLK_0 && k.keysym.sym <= SDLK_9) {
      key = static_cast<char>('0' + (k.keysym.sym - SDLK_0));
      text = std::string(1, key);
    } else if (k.keysym.sym == SDLK_PLUS || k.keysym.sym == SDLK_KP_PLUS) {
      key = '+';
      text = "+";
    } else if (k.keysym.sym == SDLK_EQUALS) {
      key = '+';
      text = (k.keysym.mod & KMOD_SHIFT) != 0 ? "+" : "=";
    } else {
      return std::nullopt;
    }
    skip_text_ = text;
    return pages_.line_of_key(key);
  }

  std::optional<std::optional<std::size_t>> choose(std::size_t line) {
    pages_.select(line);
    if (lines_[line].kind != Line::Kind::kNewChild) return std::optional<std::size_t>(line);
    typing_ = true;
    typed_.clear();
    draw();
    return std::nullopt;
  }

  // The geometry of the list at the surface's size now: every page has rows of one
  // height, as many as the fullest page needs, under a title one and a half rows high,
  // above a row of hints (and half a row between).
  struct Layout {
    int width = 0, height = 0;
    int row = 0;  // a line's height
    int top = 0;  // the first line's top
    int margin = 0;
    int foot = 0;  // the footer's band at the bottom, under the hints
  };

  Layout layout(int width, int height) const {
    Layout l;
    l.width = width;
    l.height = height;
    // The footer's band, where there is one, comes off the rows' room.
    const int foot = footer_.empty() ? 0 : std::max(height / 24, 16);
    l.row = std::clamp((height - foot) / (static_cast<int>(pages_.rows()) + 3), 16, 120);
    l.top = l.row * 3 / 2;
    l.margin = l.row / 2;
    l.foot = foot;
    return l;
  }

  // The window's point in the surface's pixels, and the layout there.
  std::optional<std::pair<SDL_Point, Layout>> at(int x, int y) const {
    int w = 0, h = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(window_, &w, &h);
    SDL_GetWindowSizeInPixels(window_, &pw, &ph);
    if (w <= 0 || h <= 0) return std::nullopt;
    const SDL_Point p{static_cast<int>(static_cast<long long>(x) * pw / w),
                      static_cast<int>(static_cast<long long>(y) * ph / h)};
    return std::pair{p, layout(pw, ph)};
  }

  // The line under the window's point y, if any.
  std::optional<std::size_t> line_at(int y) const {
    const auto here = at(0, y);
    if (!here || here->first.y < here->second.top) return std::nullopt;
    const auto slot = static_cast<std::size_t>((here->first.y - here->second.top) / here->second.row);
    const std::vector<std::size_t> shown = pages_.shown();
    if (slot >= shown.size()) return std::nullopt;
    return shown[slot];
  }

  // Whether the window's point is on the page's number (the left half of the title's
  // row, where there are pages): a touch there turns the page.
  bool on_page_number(int x, int y) const {
    const auto here = at(x, y);
    return pages_.pages() > 1 && here && here->first.y < here->second.top && here->first.x < here->second.width / 2;
  }

  // Draws text (as typed) right-aligned at right, vertically centred in the row at top;
  // a line too long for its room is drawn smaller, down to two thirds of its size, and
  // then keeps its start (its right end for a right-to-left line).
  void text(SDL_Surface* target, const std::string& utf8, int point_size, SDL_Color colour, int right, int top, int row,
            int room, bool from_left = false) {
    if (utf8.empty() || room <= 0) return;
    const NameLine line = name_runs(utf8);
    const std::uint32_t rgb = std::uint32_t{colour.r} << 16 | std::uint32_t{colour.g} << 8 | colour.b;
    font_.set_size(point_size);
    SDL_Surface* s = font_.render(line, rgb);
    if (s == nullptr) return;
    if (s->w > room) {
      const int smaller =
          std::max(point_size * 2 / 3, static_cast<int>(static_cast<long long>(point_size) * room / s->w));
      font_.set_size(smaller);
      if (SDL_Surface* fitted = font_.render(line, rgb)) {
        SDL_FreeSurface(s);
        s = fitted;
      }
    }
    SDL_Rect from{0, 0, std::min(s->w, room), s->h};
    if (s->w > room && line.right_to_left) from.x = s->w - room;
    SDL_Rect to{from_left ? right - room : right - from.w, top + (row - s->h) / 2, from.w, from.h};
    SDL_BlitSurface(s, &from, target, &to);
    SDL_FreeSurface(s);
  }

  void draw() {
    SDL_Surface* target = SDL_GetWindowSurface(window_);
    if (target == nullptr) return;
    const Layout l = layout(target->w, target->h);
    const Uint32 background = SDL_MapRGB(target->format, kBackground[0], kBackground[1], kBackground[2]);
    const Uint32 highlight = SDL_MapRGB(target->format, kHighlight[0], kHighlight[1], kHighlight[2]);
    SDL_FillRect(target, nullptr, background);
    const int margin = l.margin;
    const int names_pt = l.row * 3 / 5;
    const int number_room = l.row;
    text(target, kTitle, l.row * 4 / 5, kText, l.width - margin, 0, l.top, l.width - 2 * margin);
    if (pages_.pages() > 1)
      text(target, std::to_string(pages_.page() + 1) + " / " + std::to_string(pages_.pages()), names_pt, kDim,
           l.width / 2, 0, l.top, l.width / 2 - margin, true);
    const std::vector<std::size_t> shown = pages_.shown();
    for (std::size_t slot = 0; slot < shown.size(); ++slot) {
      const std::size_t i = shown[slot];
      const int top = l.top + static_cast<int>(slot) * l.row;
      const bool on = i == pages_.selected();
      if (on) {
        SDL_Rect bar{margin / 2, top + l.row / 20, l.width - margin, l.row - l.row / 10};
        SDL_FillRect(target, &bar, highlight);
      }
      const SDL_Color colour = on ? kOnHighlight : kText;
      text(target, pages_.key_label(i), names_pt, on ? kOnHighlight : kDim, l.width - margin, top, l.row, number_room);
      std::string label = lines_[i].label;
      if (typing_ && on) label = typed_ + "_";
      text(target, label, names_pt, colour, l.width - margin - number_room, top, l.row,
           l.width - 2 * margin - number_room);
    }
    const std::string hint =
        typing_ ? kTypeHint : list_hint(shown.size() - 2, pages_.pages() > 1, events_.leave_on_esc());
    text(target, hint, l.row * 2 / 5, kDim, l.width - margin, l.height - l.foot - l.row, l.row, l.width - 2 * margin);
    draw_footer(target, l);
    SDL_UpdateWindowSurface(window_);
  }

  // The footer (kiosk mode: how a parent leaves, or how far the held keys have gone), in
  // small type in its band at the bottom.
  void draw_footer(SDL_Surface* target, const Layout& l) {
    if (l.foot == 0) return;
    text(target, footer_, l.foot * 3 / 4, kDim, l.width - l.margin, l.height - l.foot, l.foot, l.width - 2 * l.margin);
  }

  SDL_Window* window_;
  NameFont& font_;
  std::vector<Line> lines_;
  ListEvents& events_;
  std::string footer_;  // the line at the foot, as drawn
  ChildPages pages_;
  bool typing_ = false;
  bool left_ = false;
  std::string typed_;      // the new child's name, UTF-8
  std::string skip_text_;  // text input to drop: that of the key that chose the line
};

}  // namespace

std::optional<record::Settings> choose_record(SDL_Window* window, const Options& options, ListEvents& events) {
  record::Settings settings = record::settings_of(options);
  if (options.child || !options.record || !options.record_file.empty()) return settings;
  const std::vector<record::Child> children = record::list_children();
  if (children.size() <= 1) return settings;

  NameFont font;
  if (!font.ok()) {
    std::fprintf(stderr, "heshbon: cannot show the children's names: %s; keeping the default record\n",
                 font.error().c_str());
    return settings;
  }
  std::vector<Line> lines;
  for (const record::Child& child : children)
    lines.push_back({Line::Kind::kChild, child.name.empty() ? unnamed_label() : child.name, child});
  lines.push_back({Line::Kind::kGuest, kGuestLabel, {}});
  lines.push_back({Line::Kind::kNewChild, kNewChildLabel, {}});

  const int cursor = SDL_ShowCursor(SDL_QUERY);
  SDL_ShowCursor(SDL_ENABLE);
  Picker picker(window, font, lines, events);
  const std::optional<std::size_t> chosen = picker.run();
  SDL_ShowCursor(cursor);
  const std::string typed = picker.typed();
  if (!chosen) return std::nullopt;

  const Line& line = lines[*chosen];
  switch (line.kind) {
    case Line::Kind::kChild:
      settings.file = line.child.file;
      if (!line.child.name.empty()) settings.child = line.child.name;
      break;
    case Line::Kind::kGuest: settings.record = false; break;
    case Line::Kind::kNewChild:
      // A name already on the list is that child: child_record_file gives the same file.
      settings.child = typed;
      break;
  }
  return settings;
}

}  // namespace heshbon::host
