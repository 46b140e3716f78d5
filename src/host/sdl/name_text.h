// Names as the window writes them: a line of text split into runs of one direction and
// one script, in the order they are drawn from left to right (the Unicode bidirectional
// algorithm, by fribidi), each run then shaped by SDL_ttf's HarfBuzz in its own direction
// and script, so that Hebrew points sit on their letters and Arabic letters join.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct SDL_Surface;

namespace heshbon::host {

// A stretch of a line drawn in one direction and one script.
struct TextRun {
  std::string text;  // UTF-8, in the order it was typed (HarfBuzz draws it right to left when asked)
  bool right_to_left = false;
  std::string script;  // the four letters of ISO 15924, as HarfBuzz names them: "Hebr", "Arab", "Latn", "Zyyy"
  bool operator==(const TextRun&) const = default;
};

struct NameLine {
  bool right_to_left = false;  // the line's own direction: that of its first letter (left to right without one)
  std::vector<TextRun> runs;   // from left to right as drawn
};

// The runs of a line of UTF-8 text (bytes that are not UTF-8 stand as U+FFFD). Explicit
// direction marks and isolates are heeded, as the algorithm has them.
NameLine name_runs(std::string_view utf8);

// The font the names are drawn in: SDL_ttf started for it and the first of Debian's
// fonts with Hebrew letters that opens. Not ok() when SDL_ttf does not start or no font
// opens; error() then says which, in a few words.
class NameFont {
 public:
  NameFont();
  ~NameFont();
  NameFont(const NameFont&) = delete;
  NameFont& operator=(const NameFont&) = delete;

  bool ok() const { return font_ != nullptr; }
  const std::string& error() const { return error_; }
  void set_size(int points);

  // The line drawn in colour (0xRRGGBB): one 32-bit surface with alpha, the runs side by
  // side on one baseline, each shaped in its direction and script. nullptr when nothing
  // is drawn (an empty line, or SDL_ttf's error). The caller frees it.
  SDL_Surface* render(const NameLine& line, std::uint32_t colour);

  // The line's picture as coverage, 0 to 255 per pixel, row by row.
  struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> alpha;
    std::uint8_t at(int x, int y) const {
      return x < 0 || y < 0 || x >= width || y >= height ? 0 : alpha[static_cast<std::size_t>(y * width + x)];
    }
  };
  Picture picture(const NameLine& line);

 private:
  struct Font;
  Font* font_ = nullptr;
  bool started_ = false;  // SDL_ttf, by TTF_Init
  std::string error_;
};

}  // namespace heshbon::host
