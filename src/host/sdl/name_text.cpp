// The order of a name's characters comes from fribidi (the whole bidirectional
// algorithm: weak types, brackets, numbers beside letters), the script of each character
// from HarfBuzz's Unicode tables, and the shaping (marks on their letters, joining) from
// SDL_ttf, which shapes with HarfBuzz in the direction and script set for each run.
#include "host/sdl/name_text.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <fribidi.h>
#include <hb.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "format/utf8.h"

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

// A character's script as HarfBuzz has it; HB_SCRIPT_COMMON for digits, blanks and signs,
// HB_SCRIPT_INHERITED for marks, which both take the script of their letters.
hb_script_t script_of(char32_t cp) {
  const hb_script_t s = hb_unicode_script(hb_unicode_funcs_get_default(), cp);
  return s == HB_SCRIPT_INHERITED || s == HB_SCRIPT_UNKNOWN ? HB_SCRIPT_COMMON : s;
}

std::string script_name(hb_script_t script) {
  char tag[4];
  hb_tag_to_string(hb_script_to_iso15924_tag(script), tag);
  return std::string(tag, 4);
}

}  // namespace

NameLine name_runs(std::string_view utf8) {
  NameLine line;
  // Decoded by format/utf8.h rather than by fribidi's own UTF-8 reader, which takes its
  // input as valid: a name comes from a file, and a byte that is not UTF-8 must become
  // U+FFFD, not a character made of its neighbours.
  const std::u32string text = format::utf8_code_points(utf8);
  if (text.empty()) return line;
  const auto n = static_cast<FriBidiStrIndex>(text.size());
  std::vector<FriBidiChar> chars(text.begin(), text.end());
  std::vector<FriBidiCharType> types(text.size());
  std::vector<FriBidiBracketType> brackets(text.size());
  std::vector<FriBidiLevel> levels(text.size());
  std::vector<FriBidiStrIndex> map(text.size());
  fribidi_get_bidi_types(chars.data(), n, types.data());
  fribidi_get_bracket_types(chars.data(), n, types.data(), brackets.data());
  // The line's direction is that of its first strong letter, left to right without one.
  FriBidiParType direction = FRIBIDI_PAR_ON;
  for (FriBidiStrIndex i = 0; i < n; ++i) map[static_cast<std::size_t>(i)] = i;
  // The levels, then those of the line (blanks at its end take the line's) and the map
  // from each place drawn, left to right, to the character drawn there. Marks stay
  // reversed with their letters: each run goes to HarfBuzz whole, in its typed order.
  // Only an allocation inside fribidi fails: the line is then left to right as typed.
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &direction, levels.data()) == 0 ||
      fribidi_reorder_line(0, types.data(), n, 0, direction, levels.data(), nullptr, map.data()) == 0) {
    line.runs.push_back({std::string(utf8), false, "Zyyy"});
    return line;
  }
  line.right_to_left = FRIBIDI_IS_RTL(direction);

  // Scripts, in typed order: a digit, blank, sign or mark takes the script of the letter
  // before it, else of the one after it, so that a run is not cut at every blank.
  std::vector<hb_script_t> scripts(text.size());
  hb_script_t last = HB_SCRIPT_COMMON;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const hb_script_t s = script_of(text[i]);
    if (s != HB_SCRIPT_COMMON) last = s;
    scripts[i] = last;
  }
  const auto first = std::find_if(scripts.begin(), scripts.end(), [](hb_script_t s) { return s != HB_SCRIPT_COMMON; });
  if (first != scripts.end()) std::fill(scripts.begin(), first, *first);

  // Runs: places drawn side by side at one level and in one script whose characters
  // follow each other in typed order (forwards left to right, backwards right to left).
  std::size_t lo = 0, hi = 0;
  auto close_run = [&] {
    TextRun run;
    run.right_to_left = levels[lo] % 2 == 1;
    run.script = script_name(scripts[lo]);
    for (std::size_t i = lo; i <= hi; ++i) format::append_utf8(run.text, text[i]);
    line.runs.push_back(std::move(run));
  };
  for (std::size_t v = 0; v < text.size(); ++v) {
    const auto i = static_cast<std::size_t>(map[v]);
    if (v > 0) {
      const bool rtl = levels[lo] % 2 == 1;
      const bool follows = rtl ? i + 1 == lo : i == hi + 1;
      if (follows && levels[i] == levels[lo] && scripts[i] == scripts[lo]) {
        lo = std::min(lo, i);
        hi = std::max(hi, i);
        continue;
      }
      close_run();
    }
    lo = hi = i;
  }
  close_run();
  return line;
}

struct NameFont::Font {
  TTF_Font* ttf;
};

NameFont::NameFont() {
  if (TTF_Init() != 0) {
    error_ = std::string("SDL_ttf does not start: ") + TTF_GetError();
    return;
  }
  started_ = true;
  for (const char* path : kFonts) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) continue;
    if (TTF_Font* ttf = TTF_OpenFont(path, 32)) {
      font_ = new Font{ttf};
      return;
    }
  }
  error_ = std::string("no font for the names (") + kFonts[0] + ")";
}

NameFont::~NameFont() {
  if (font_ != nullptr) {
    TTF_CloseFont(font_->ttf);
    delete font_;
  }
  if (started_) TTF_Quit();
}

void NameFont::set_size(int points) {
  if (font_ != nullptr) TTF_SetFontSize(font_->ttf, points);
}

SDL_Surface* NameFont::render(const NameLine& line, std::uint32_t rgb) {
  if (font_ == nullptr) return nullptr;
  TTF_Font* font = font_->ttf;
  const SDL_Color colour{static_cast<Uint8>(rgb >> 16), static_cast<Uint8>(rgb >> 8), static_cast<Uint8>(rgb), 0xFF};
  std::vector<SDL_Surface*> parts;
  int width = 0, height = 0;
  for (const TextRun& run : line.runs) {
    // Without HarfBuzz in SDL_ttf these fail and the run is drawn left to right.
    TTF_SetFontDirection(font, run.right_to_left ? TTF_DIRECTION_RTL : TTF_DIRECTION_LTR);
    TTF_SetFontScriptName(font, run.script.c_str());
    SDL_Surface* s = TTF_RenderUTF8_Blended(font, run.text.c_str(), colour);
    if (s == nullptr) continue;
    parts.push_back(s);
    width += s->w;
    height = std::max(height, s->h);
  }
  SDL_Surface* out = nullptr;
  if (width > 0) out = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
  if (out != nullptr) {
    SDL_FillRect(out, nullptr, SDL_MapRGBA(out->format, colour.r, colour.g, colour.b, 0));
    int x = 0;
    for (SDL_Surface* s : parts) {
      // Copied as they are, alpha and all: the runs lie side by side. Each has the
      // font's ascent above its baseline (a run whose letters reach lower is taller
      // below), so their tops are put on one row.
      SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_NONE);
      SDL_Rect to{x, 0, s->w, s->h};
      SDL_BlitSurface(s, nullptr, out, &to);
      x += s->w;
    }
  }
  for (SDL_Surface* s : parts) SDL_FreeSurface(s);
  return out;
}

NameFont::Picture NameFont::picture(const NameLine& line) {
  Picture p;
  SDL_Surface* s = render(line, 0xFFFFFF);
  if (s == nullptr) return p;
  p.width = s->w;
  p.height = s->h;
  p.alpha.resize(static_cast<std::size_t>(s->w) * static_cast<std::size_t>(s->h));
  for (int y = 0; y < s->h; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(s->pixels) +
                                                             static_cast<std::ptrdiff_t>(y) * s->pitch);
    for (int x = 0; x < s->w; ++x)
      p.alpha[static_cast<std::size_t>(y * s->w + x)] = static_cast<std::uint8_t>(row[x] >> 24);
  }
  SDL_FreeSurface(s);
  return p;
}

}  // namespace heshbon::host
