// How the choice of child writes a name: the runs it draws from left to right, each in
// its direction and script, against fribidi's order of the whole line; and what is
// drawn: Hebrew points on their own letters, Arabic letters joined and right to left.
#include <fribidi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "format/utf8.h"
#include "host/sdl/name_text.h"

namespace heshbon::host {
namespace {

constexpr bool L = false, R = true;

// The line as fribidi draws it whole: mirrored where right to left, reordered, a mark
// after its letter.
std::u32string fribidi_visual(const std::u32string& text) {
  const auto n = static_cast<FriBidiStrIndex>(text.size());
  std::vector<FriBidiChar> chars(text.begin(), text.end());
  std::vector<FriBidiCharType> types(text.size());
  std::vector<FriBidiBracketType> brackets(text.size());
  std::vector<FriBidiLevel> levels(text.size());
  fribidi_get_bidi_types(chars.data(), n, types.data());
  fribidi_get_bracket_types(chars.data(), n, types.data(), brackets.data());
  FriBidiParType direction = FRIBIDI_PAR_ON;
  if (n > 0 && fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &direction, levels.data()) == 0)
    return U"(fribidi failed)";
  fribidi_shape_mirroring(levels.data(), n, chars.data());
  if (n > 0 && fribidi_reorder_line(FRIBIDI_FLAG_REORDER_NSM, types.data(), n, 0, direction, levels.data(),
                                    chars.data(), nullptr) == 0)
    return U"(fribidi failed)";
  return {chars.begin(), chars.end()};
}

// The runs put together the same way: a right-to-left run's letters reversed, each with
// its marks after it, and mirrored.
std::u32string joined(const NameLine& line) {
  std::u32string out;
  for (const TextRun& run : line.runs) {
    const std::u32string text = format::utf8_code_points(run.text);
    if (!run.right_to_left) {
      out += text;
      continue;
    }
    std::vector<std::u32string> letters;
    for (const char32_t cp : text) {
      if (letters.empty() || fribidi_get_bidi_type(cp) != FRIBIDI_TYPE_NSM) letters.emplace_back();
      FriBidiChar mirror = cp;
      fribidi_get_mirror_char(cp, &mirror);
      letters.back() += static_cast<char32_t>(mirror);
    }
    for (auto l = letters.rbegin(); l != letters.rend(); ++l) out += *l;
  }
  return out;
}

TEST(NameRuns, EachRunInItsDirectionAndScriptAsTheBidirectionalAlgorithmOrdersThem) {
  const struct {
    const char* logical;
    bool right_to_left;
    std::vector<TextRun> runs;  // left to right
  } cases[] = {
      {"Yoav", L, {{"Yoav", L, "Latn"}}},
      {"", L, {}},
      // Dana: dalet nun he, drawn he nun dalet.
      {"\u05D3\u05E0\u05D4", R, {{"\u05D3\u05E0\u05D4", R, "Hebr"}}},
      // A Latin surname after a Hebrew name: the blank between the two Latin words is theirs.
      {"\u05D3\u05E0\u05D4 Levi Cohen", R, {{"Levi Cohen", L, "Latn"}, {"\u05D3\u05E0\u05D4 ", R, "Hebr"}}},
      // A number in brackets: the digits left to right, the brackets with the Hebrew
      // (HarfBuzz mirrors them).
      {"\u05D3\u05E0\u05D4 (12)", R, {{")", R, "Hebr"}, {"12", L, "Hebr"}, {"\u05D3\u05E0\u05D4 (", R, "Hebr"}}},
      // Hebrew inside a Latin line is still drawn right to left.
      {"Dana \u05D3\u05E0\u05D4!", L, {{"Dana ", L, "Latn"}, {"\u05D3\u05E0\u05D4", R, "Hebr"}, {"!", L, "Hebr"}}},
      {"\u05D0\u05D5\u05E8\u05D7 \u00B7 guest",
       R,
       {{"guest", L, "Latn"}, {"\u05D0\u05D5\u05E8\u05D7 \u00B7 ", R, "Hebr"}}},
      // Dana with her points (dagesh and qamats on the dalet, qamats on the nun): one run,
      // each mark after its letter.
      {"\u05D3\u05BC\u05B8\u05E0\u05B8\u05D4 Levi",
       R,
       {{"Levi", L, "Latn"}, {"\u05D3\u05BC\u05B8\u05E0\u05B8\u05D4 ", R, "Hebr"}}},
      // Hannah, a dagesh in the nun.
      {"\u05D7\u05B7\u05E0\u05BC\u05B8\u05D4", R, {{"\u05D7\u05B7\u05E0\u05BC\u05B8\u05D4", R, "Hebr"}}},
      // A digit between a Hebrew name and a Latin one belongs to neither: Levi, 3, Dana
      // from left to right.
      {"\u05D3\u05E0\u05D4 3 Levi",
       R,
       {{"Levi", L, "Latn"}, {" ", R, "Hebr"}, {"3", L, "Hebr"}, {"\u05D3\u05E0\u05D4 ", R, "Hebr"}}},
      // Digits after Latin letters in a Hebrew name go with the letters.
      {"\u05D3\u05E0\u05D4 R2D2", R, {{"R2D2", L, "Latn"}, {"\u05D3\u05E0\u05D4 ", R, "Hebr"}}},
      // The reverse: a digit after Hebrew in a Latin line goes with the Hebrew, to its left.
      {"Dana \u05D3\u05E0\u05D4 3", L, {{"Dana ", L, "Latn"}, {"3", L, "Hebr"}, {"\u05D3\u05E0\u05D4 ", R, "Hebr"}}},
      // Samir in Arabic: right to left, one run for HarfBuzz to join.
      {"\u0633\u0645\u064A\u0631", R, {{"\u0633\u0645\u064A\u0631", R, "Arab"}}},
      // A byte that is not UTF-8 stands as U+FFFD, which goes with the line.
      {"\u05D3\u05E0\u05D4\xFF", R, {{"\u05D3\u05E0\u05D4\uFFFD", R, "Hebr"}}},
  };
  for (const auto& c : cases) {
    const NameLine line = name_runs(c.logical);
    EXPECT_EQ(line.right_to_left, c.right_to_left) << c.logical;
    ASSERT_EQ(line.runs.size(), c.runs.size()) << c.logical;
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
      EXPECT_EQ(line.runs[i].text, c.runs[i].text) << c.logical << ", run " << i;
      EXPECT_EQ(line.runs[i].right_to_left, c.runs[i].right_to_left) << c.logical << ", run " << i;
      EXPECT_EQ(line.runs[i].script, c.runs[i].script) << c.logical << ", run " << i;
    }
    EXPECT_TRUE(joined(line) == fribidi_visual(format::utf8_code_points(c.logical)))
        << c.logical << ": not fribidi's order";
  }
}

// The names' font at 48 points.
class NameDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(font_.ok()) << font_.error();
    font_.set_size(48);
  }

  using Picture = NameFont::Picture;
  Picture draw(const std::string& utf8) { return font_.picture(name_runs(utf8)); }

  // The columns where a and b differ, as [first, last]; {-1, -1} when they do not.
  static std::pair<int, int> differing_columns(const Picture& a, const Picture& b) {
    std::pair<int, int> span{-1, -1};
    for (int y = 0; y < std::max(a.height, b.height); ++y)
      for (int x = 0; x < std::max(a.width, b.width); ++x)
        if (std::abs(a.at(x, y) - b.at(x, y)) > 64) {
          if (span.first < 0 || x < span.first) span.first = x;
          span.second = std::max(span.second, x);
        }
    return span;
  }

  NameFont font_;
};

// UTF-8 of a character below U+10000.
std::string utf8(char32_t cp) {
  std::string out;
  if (cp < 0x80) return std::string(1, static_cast<char>(cp));
  if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  }
  out += static_cast<char>(0x80 | (cp & 0x3F));
  return out;
}

// Each point of a pointed name, drawn alone on the bare name, changes the picture over
// its own letter: the dalet's dagesh inside the dalet, the nun's qamats under the nun.
TEST_F(NameDrawing, EachPointIsDrawnOnItsOwnLetter) {
  const char* const names[] = {
      "\u05D3\u05BC\u05B8\u05E0\u05B8\u05D4",  // Dana: dalet dagesh qamats, nun qamats, he
      "\u05D7\u05B7\u05E0\u05BC\u05B8\u05D4",  // Hannah: het patah, nun dagesh qamats, he
      "\u05D9\u05D5\u05B9\u05D0\u05B8\u05D1",  // Yoav: yod, vav holam, alef qamats, bet
  };
  auto is_point = [](char32_t cp) { return cp >= 0x05B0 && cp <= 0x05C7; };
  for (const char* name : names) {
    // The letters, and each point with the letter it is on.
    std::vector<std::string> letters;
    std::vector<std::pair<std::size_t, char32_t>> points;
    for (const char32_t cp : format::utf8_code_points(name)) {
      if (is_point(cp))
        points.emplace_back(letters.size() - 1, cp);
      else
        letters.push_back(utf8(cp));
    }
    auto word = [&](std::size_t from, std::size_t to) {
      std::string out;
      for (std::size_t k = from; k < to; ++k) out += letters[k];
      return out;
    };
    const Picture bare = draw(word(0, letters.size()));
    ASSERT_GT(bare.width, 0) << name;
    for (const auto& [letter, point] : points) {
      const Picture pointed = draw(word(0, letter + 1) + utf8(point) + word(letter + 1, letters.size()));
      // Right to left, the letters before this one take the right end of the word.
      const int right = bare.width - (letter == 0 ? 0 : draw(word(0, letter)).width);
      const int left = bare.width - draw(word(0, letter + 1)).width;
      const auto [first, last] = differing_columns(bare, pointed);
      ASSERT_GE(first, 0) << name << ": U+" << std::hex << static_cast<unsigned>(point) << " is not drawn";
      const int middle = (first + last) / 2;
      EXPECT_TRUE(middle >= left && middle < right)
          << name << ": U+" << std::hex << static_cast<unsigned>(point) << std::dec << " is drawn at x " << first
          << " to " << last << ", its letter at " << left << " to " << right;
    }
  }
}

// Samir in Arabic is drawn joined (narrower than its letters kept apart by zero-width
// non-joiners, which HarfBuzz draws in their own forms) and right to left: the seen,
// his first letter, at the right end of the letters apart, as it is drawn alone.
TEST_F(NameDrawing, ArabicLettersJoinFromRightToLeft) {
  const Picture joined = draw("\u0633\u0645\u064A\u0631");
  const Picture apart = draw("\u0633\u200C\u0645\u200C\u064A\u200C\u0631");
  const Picture seen = draw("\u0633");
  ASSERT_GT(seen.width, 0);
  EXPECT_LT(joined.width, apart.width);
  ASSERT_LE(seen.width, apart.width);
  int differ = 0;
  for (int y = 0; y < std::max(seen.height, apart.height); ++y)
    for (int x = 0; x < seen.width; ++x)
      differ += std::abs(seen.at(x, y) - apart.at(apart.width - seen.width + x, y)) > 64;
  EXPECT_EQ(differ, 0) << "the right end of the letters apart is not the seen";
}

// Runs of two directions in one name sit on one line: beside Arabic, whose picture is a
// row taller (its letters reach lower), a Latin name keeps its place to the pixel, and a
// name in two cases is two pictures.
TEST_F(NameDrawing, RunsShareTheLineAndCaseIsKept) {
  const Picture mixed = draw("Levi \u0633\u0645\u064A\u0631");
  const Picture latin = draw("Levi");
  ASSERT_GT(latin.width, 0);
  EXPECT_GT(mixed.height, latin.height);
  int differ = 0;
  for (int y = 0; y < mixed.height; ++y)
    for (int x = 0; x < latin.width; ++x) differ += std::abs(mixed.at(x, y) - latin.at(x, y)) > 64;
  EXPECT_EQ(differ, 0) << "Levi is not where it is drawn alone";
  EXPECT_NE(differing_columns(draw("Noa"), draw("noa")).first, -1) << "Noa and noa are drawn alike";
}

}  // namespace
}  // namespace heshbon::host
