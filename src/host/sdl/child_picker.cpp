// The picker: a list drawn with SDL_ttf on the window's own surface (the program's
// presenter draws the whole window afresh when the program starts), in a font from the
// system's packages that has Hebrew letters. Arrows and Enter, a digit, or a click (a
// touch comes as one) choose a line; the last line asks for a new child's name.
#include "host/sdl/child_picker.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "host/record/children.h"
#include "host/record/settings_of.h"

namespace heshbon::host {

namespace {

// The fonts tried, in order: Debian's paths of fonts with Hebrew letters (the package
// depends on the first).
constexpr const char* kFonts[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansHebrew-Bold.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf",
    "/usr/share/fonts/truetype/freefont/FreeSansBold.ttf",
};

// The longest name, in bytes, as --child takes it.
constexpr std::size_t kLongestName = 256;

// The picker's lines (UTF-8): the question, the guest, a new child, the default record
// whose answers carry no name, and the hints under the list.
constexpr const char* kTitle = "\u05DE\u05D9 \u05DE\u05E9\u05D7\u05E7?";  // who plays?
constexpr const char* kGuestLabel = "\u05D0\u05D5\u05E8\u05D7 \u00B7 guest";
constexpr const char* kNewChildLabel = "+ \u05D9\u05DC\u05D3 \u05D7\u05D3\u05E9 \u00B7 new child";
constexpr const char* kUnnamed =
    "\u05D4\u05E8\u05E9\u05D5\u05DE\u05D4 \u05D4\u05E8\u05D0\u05E9\u05D5\u05E0\u05D4 \u00B7 first record";
constexpr const char* kListHint = "\u2191 \u2193 Enter, 1-9, Esc: end";
constexpr const char* kKioskListHint = "\u2191 \u2193 Enter, 1-9";  // where Esc does not leave
constexpr const char* kTypeHint = "type a name, Enter \u00B7 Esc: back";

constexpr SDL_Color kText{0xFF, 0xFF, 0xFF, 0xFF};
constexpr SDL_Color kDim{0xB0, 0xC0, 0xE0, 0xFF};
constexpr SDL_Color kOnHighlight{0x10, 0x20, 0x50, 0xFF};
constexpr std::uint8_t kBackground[3] = {0x10, 0x20, 0x50};
constexpr std::uint8_t kHighlight[3] = {0xF8, 0xD0, 0x30};

bool decode(std::string_view s, std::size_t& i, char32_t& cp) {
  const auto b = static_cast<unsigned char>(s[i]);
  int length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (length == 0 || i + static_cast<std::size_t>(length) > s.size()) {
    ++i;
    cp = 0xFFFD;
    return false;
  }
  cp = length == 1 ? b : b & (0x7F >> length);
  for (int k = 1; k < length; ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0x3F);
  i += static_cast<std::size_t>(length);
  return true;
}

void encode(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::u32string code_points(std::string_view utf8) {
  std::u32string out;
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t cp = 0;
    decode(utf8, i, cp);
    out += cp;
  }
  return out;
}

// Hebrew letters and marks, and the presentation forms: drawn right to left.
bool right_to_left(char32_t cp) { return (cp >= 0x0590 && cp <= 0x05FF) || (cp >= 0xFB1D && cp <= 0xFB4F); }

// Blanks, ASCII punctuation and symbols, and the general punctuation block: they take the
// direction of what is around them.
bool neutral(char32_t cp) {
  if (cp < 0x80) return !((cp >= '0' && cp <= '9') || (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z'));
  return cp == 0xA0 || cp == 0xB7 || (cp >= 0x2000 && cp <= 0x2BFF);
}

char32_t mirrored(char32_t cp) {
  switch (cp) {
    case '(': return ')';
    case ')': return '(';
    case '[': return ']';
    case ']': return '[';
    case '{': return '}';
    case '}': return '{';
    case '<': return '>';
    case '>': return '<';
    default: return cp;
  }
}

bool starts_right_to_left(const std::u32string& text) {
  for (const char32_t cp : text) {
    if (right_to_left(cp)) return true;
    if (!neutral(cp)) return false;
  }
  return false;
}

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
  Picker(SDL_Window* window, TTF_Font* font, std::vector<Line> lines, ListEvents& events)
      : window_(window), font_(font), lines_(std::move(lines)), events_(events) {}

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
          for (const char32_t cp : code_points(text)) printable = printable && cp >= 0x20 && cp != 0x7F && cp != 0xFFFD;
          if (printable && typed_.size() + text.size() <= kLongestName) typed_ += text;
          draw();
        }
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_LEFT) {
          if (const auto line = line_at(e.button.y)) return choose(*line);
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
          if (!typed_.empty()) return std::optional<std::size_t>(selected_);
          break;
        default: return std::nullopt;
      }
      draw();
      return std::nullopt;
    }
    if (k.repeat != 0 && k.keysym.sym != SDLK_UP && k.keysym.sym != SDLK_DOWN) return std::nullopt;
    const SDL_Keycode sym = k.keysym.sym;
    if (sym == SDLK_ESCAPE) {
      left_ = events_.leave_on_esc();
    } else if (sym == SDLK_UP || sym == SDLK_KP_8) {
      if (selected_ > 0) --selected_;
    } else if (sym == SDLK_DOWN || sym == SDLK_KP_2) {
      if (selected_ + 1 < lines_.size()) ++selected_;
    } else if (sym == SDLK_HOME) {
      selected_ = 0;
    } else if (sym == SDLK_END) {
      selected_ = lines_.size() - 1;
    } else if (sym == SDLK_RETURN || sym == SDLK_KP_ENTER) {
      return choose(selected_);
    } else if (sym >= SDLK_1 && sym <= SDLK_9) {
      const auto line = static_cast<std::size_t>(sym - SDLK_1);
      // The digit's own text follows its key: not the start of a new child's name.
      skip_text_ = std::string(1, static_cast<char>('1' + line));
      if (line < lines_.size()) return choose(line);
    } else {
      return std::nullopt;
    }
    if (!left_) draw();
    return std::nullopt;
  }

  std::optional<std::optional<std::size_t>> choose(std::size_t line) {
    selected_ = line;
    if (lines_[line].kind != Line::Kind::kNewChild) return std::optional<std::size_t>(line);
    typing_ = true;
    typed_.clear();
    draw();
    return std::nullopt;
  }

  // The geometry of the list at the surface's size now.
  struct Layout {
    int width = 0, height = 0;
    int row = 0;            // a line's height
    int top = 0;            // the first visible line's top
    std::size_t first = 0;  // the first visible line
    std::size_t shown = 0;  // how many are visible
    int foot = 0;           // the footer's band at the bottom, under the hints
  };

  Layout layout(int width, int height) const {
    Layout l;
    l.width = width;
    l.height = height;
    l.row = std::clamp(height / (static_cast<int>(lines_.size()) + 3), 32, 120);
    l.top = l.row * 3 / 2;
    if (!footer_.empty()) l.foot = std::max(l.row / 3, 16);
    l.shown = static_cast<std::size_t>(std::max(1, (height - l.foot - l.top - l.row) / l.row));
    if (lines_.size() > l.shown && selected_ >= l.shown)
      l.first = std::min(selected_ + 1 - l.shown, lines_.size() - l.shown);
    return l;
  }

  // The line under the window's point y, if any.
  std::optional<std::size_t> line_at(int y) const {
    int w = 0, h = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(window_, &w, &h);
    SDL_GetWindowSizeInPixels(window_, &pw, &ph);
    if (h <= 0) return std::nullopt;
    const Layout l = layout(pw, ph);
    const int py = static_cast<int>(static_cast<long long>(y) * ph / h);
    if (py < l.top) return std::nullopt;
    const auto line = l.first + static_cast<std::size_t>((py - l.top) / l.row);
    if (line >= lines_.size() || line >= l.first + l.shown) return std::nullopt;
    return line;
  }

  // Draws text (logical order) right-aligned at right, vertically centred in the row at
  // top; a line too long keeps its start (its right end for a right-to-left line).
  void text(SDL_Surface* target, const std::string& utf8, int point_size, SDL_Color colour, int right, int top, int row,
            int room) {
    if (utf8.empty() || room <= 0) return;
    TTF_SetFontSize(font_, point_size);
    const std::string shown = visual_order(utf8);
    SDL_Surface* s = TTF_RenderUTF8_Blended(font_, shown.c_str(), colour);
    if (s == nullptr) return;
    SDL_Rect from{0, 0, std::min(s->w, room), s->h};
    if (s->w > room && starts_right_to_left(code_points(utf8))) from.x = s->w - room;
    SDL_Rect to{right - from.w, top + (row - s->h) / 2, from.w, from.h};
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
    const int margin = l.row / 2;
    const int names_pt = l.row * 3 / 5;
    const int number_room = l.row;
    text(target, kTitle, l.row * 4 / 5, kText, l.width - margin, 0, l.top, l.width - 2 * margin);
    for (std::size_t i = l.first; i < lines_.size() && i < l.first + l.shown; ++i) {
      const int top = l.top + static_cast<int>(i - l.first) * l.row;
      const bool on = i == selected_;
      if (on) {
        SDL_Rect bar{margin / 2, top + l.row / 20, l.width - margin, l.row - l.row / 10};
        SDL_FillRect(target, &bar, highlight);
      }
      const SDL_Color colour = on ? kOnHighlight : kText;
      if (i < 9)
        text(target, std::to_string(i + 1), names_pt, on ? kOnHighlight : kDim, l.width - margin, top, l.row,
             number_room);
      std::string label = lines_[i].label;
      if (typing_ && on) label = typed_ + "_";
      text(target, label, names_pt, colour, l.width - margin - number_room, top, l.row,
           l.width - 2 * margin - number_room);
    }
    const char* hint = typing_ ? kTypeHint : events_.leave_on_esc() ? kListHint : kKioskListHint;
    text(target, hint, l.row * 2 / 5, kDim, l.width - margin, l.height - l.foot - l.row, l.row, l.width - 2 * margin);
    draw_footer(target, l);
    SDL_UpdateWindowSurface(window_);
  }

  // The footer (kiosk mode: how a parent leaves, or how far the held keys have gone), in
  // small type in its band at the bottom.
  void draw_footer(SDL_Surface* target, const Layout& l) {
    if (l.foot == 0) return;
    const int margin = l.row / 2;
    text(target, footer_, l.foot * 3 / 4, kDim, l.width - margin, l.height - l.foot, l.foot, l.width - 2 * margin);
  }

  SDL_Window* window_;
  TTF_Font* font_;
  std::vector<Line> lines_;
  ListEvents& events_;
  std::string footer_;  // the line at the foot, as drawn
  std::size_t selected_ = 0;
  bool typing_ = false;
  bool left_ = false;
  std::string typed_;      // the new child's name, UTF-8
  std::string skip_text_;  // text input to drop: that of the key that chose the line
};

TTF_Font* open_font() {
  for (const char* path : kFonts) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) continue;
    if (TTF_Font* font = TTF_OpenFont(path, 32)) {
      // The text is handed over in the order it is drawn.
      TTF_SetFontDirection(font, TTF_DIRECTION_LTR);
      return font;
    }
  }
  return nullptr;
}

}  // namespace

std::string visual_order(std::string_view utf8) {
  const std::u32string text = code_points(utf8);
  const int paragraph = starts_right_to_left(text) ? 1 : 0;
  // The embedding levels: Hebrew 1, other letters and digits the paragraph's (0) or 2 in
  // a right-to-left line; a blank or a sign between two of one direction takes theirs,
  // else the paragraph's (the line's ends count as of the paragraph's direction).
  enum class Dir { kLeft, kRight, kNeutral };
  auto dir = [](char32_t cp) { return right_to_left(cp) ? Dir::kRight : neutral(cp) ? Dir::kNeutral : Dir::kLeft; };
  auto level_of = [paragraph](Dir d) { return d == Dir::kRight ? 1 : paragraph == 1 ? 2 : 0; };
  const Dir edge = paragraph == 1 ? Dir::kRight : Dir::kLeft;
  std::vector<int> levels(text.size(), paragraph);
  Dir before = edge;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const Dir d = dir(text[i]);
    if (d != Dir::kNeutral) {
      levels[i] = level_of(d);
      before = d;
      continue;
    }
    Dir after = edge;
    for (std::size_t k = i + 1; k < text.size(); ++k) {
      if (dir(text[k]) != Dir::kNeutral) {
        after = dir(text[k]);
        break;
      }
    }
    levels[i] = before == after ? level_of(before) : paragraph;
  }
  // Mirrored where drawn right to left, then each run at a level or above reversed, from
  // the highest level down to 1.
  std::u32string shown = text;
  int highest = 0;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (levels[i] % 2 == 1) shown[i] = mirrored(shown[i]);
    highest = std::max(highest, levels[i]);
  }
  for (int level = highest; level >= 1; --level) {
    for (std::size_t i = 0; i < shown.size();) {
      if (levels[i] < level) {
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < shown.size() && levels[end] >= level) ++end;
      std::reverse(shown.begin() + static_cast<std::ptrdiff_t>(i), shown.begin() + static_cast<std::ptrdiff_t>(end));
      std::reverse(levels.begin() + static_cast<std::ptrdiff_t>(i), levels.begin() + static_cast<std::ptrdiff_t>(end));
      i = end;
    }
  }
  std::string out;
  for (const char32_t cp : shown) encode(cp, out);
  return out;
}

std::optional<record::Settings> choose_record(SDL_Window* window, const Options& options, ListEvents& events) {
  record::Settings settings = record::settings_of(options);
  if (options.child || !options.record || !options.record_file.empty()) return settings;
  const std::vector<record::Child> children = record::list_children();
  if (children.size() <= 1) return settings;

  if (TTF_Init() != 0) {
    std::fprintf(stderr, "heshbon: cannot draw the choice of child (%s); keeping the first record\n", TTF_GetError());
    return settings;
  }
  TTF_Font* font = open_font();
  if (font == nullptr) {
    std::fprintf(stderr, "heshbon: no font to show the children's names (%s); keeping the first record\n", kFonts[0]);
    TTF_Quit();
    return settings;
  }
  std::vector<Line> lines;
  for (const record::Child& child : children)
    lines.push_back({Line::Kind::kChild, child.name.empty() ? kUnnamed : child.name, child});
  lines.push_back({Line::Kind::kGuest, kGuestLabel, {}});
  lines.push_back({Line::Kind::kNewChild, kNewChildLabel, {}});

  const int cursor = SDL_ShowCursor(SDL_QUERY);
  SDL_ShowCursor(SDL_ENABLE);
  Picker picker(window, font, lines, events);
  const std::optional<std::size_t> chosen = picker.run();
  SDL_ShowCursor(cursor);
  const std::string typed = picker.typed();
  TTF_CloseFont(font);
  TTF_Quit();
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
