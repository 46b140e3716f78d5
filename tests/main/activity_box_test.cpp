// Activity 5, the unknown in the box: the strip of fl14.pic, the equations, the answers,
// the sliding piece and its ticks.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "platform/cp862.h"
#include "platform/dos.h"
#include "platform/image_format.h"
#include "platform/machine.h"
#include "platform/screen.h"
#include "platform/system.h"
#include "program/main/activities.h"
#include "program/registers.h"
#include "support/run_heshbon.h"
#include "support/screen_checks.h"
#include "support/test_machine.h"

namespace heshbon {
namespace {

using test::all_colour;
using test::at;
using test::none_colour;
using test::shows_text;
using test::snapshot;
using test::TempDir;
using test::TestMachine;

// Colour of the strip at screen point (x, y) as band `band` holds it.
using StripColour = std::function<std::uint8_t(int band, int x, int y)>;

// A strip file: four sections of `section_records` records, each beginning with its band
// image (cut where the section is shorter) and padded with 0xFF, then `tail` bytes more.
std::vector<std::uint8_t> strip_file(const StripColour& colour, std::size_t section_records = 200,
                                     std::size_t tail = 0) {
  std::vector<std::uint8_t> file;
  for (int band = 0; band < 4; ++band) {
    std::vector<std::uint8_t> pixels(399 * 101);
    for (int y = 0; y < 101; ++y)
      for (int x = 0; x < 399; ++x)
        pixels[static_cast<std::size_t>(y * 399 + x)] = colour(band, x + 1, 100 * band + 1 + y);
    const auto image = platform::image::encode(399, 101, pixels);
    std::vector<std::uint8_t> section(section_records * 128, 0xFF);
    std::copy_n(image.begin(), std::min(image.size(), section.size()), section.begin());
    file.insert(file.end(), section.begin(), section.end());
  }
  file.insert(file.end(), tail, 0xAB);
  return file;
}

// A strip that differs from column to column and row to row, so a moved piece shows.
std::uint8_t pattern(int /*band*/, int x, int y) { return static_cast<std::uint8_t>(1 + (x * 7 + y) % 15); }
// The sliding piece as captured from the pattern strip.
std::uint8_t piece(int px, int py) { return pattern(0, 235 + px, 20 + py); }

// The speaker, delay and key events as tokens: s220 (tone), s0 (silence), d15, k48.
std::vector<std::string> tokens(const test::TestHost& host) {
  std::vector<std::string> out;
  for (const auto& e : host.events) {
    const std::string value = e.fields.substr(e.fields.find(':') + 1);
    if (e.kind == "speaker")
      out.push_back("s" + value);
    else if (e.kind == "delay")
      out.push_back("d" + value);
    else if (e.kind == "key")
      out.push_back("k" + value);
  }
  return out;
}

// Feedback runs, told by their last tone: 256 Hz ends GOOD, 456 Hz ends BAD.
int count_of(const std::vector<std::string>& t, const std::string& token) {
  return static_cast<int>(std::count(t.begin(), t.end(), token));
}

class BoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VOICE_PRESENT = false;
    SWRM = '3';
    VSRB.fill(0);
  }

  // The machine, on the data directory as it stands when first asked for.
  TestMachine& tm() {
    if (!machine_) machine_ = std::make_unique<TestMachine>(data.path());
    return *machine_;
  }

  // Runs the activity with the keys given, one character each, until it waits for one more.
  void run_until_next_key(const std::string& keys) {
    tm().host.type(keys);
    EXPECT_THROW(BOX(), platform::HostStop);
  }

  struct Draw {
    int kind, j1, j2, nmbr;
  };
  // The first equation an entry asks with the generator at `seed`.
  Draw probe(std::uint32_t seed) {
    tm();
    RandSeed() = seed;
    run_until_next_key("");
    return {K1, J1, J2, NMBR};
  }
  struct Found {
    std::uint32_t seed;
    Draw draw;
  };
  // A seed whose first equation passes the test.
  Found seed_where(const std::function<bool(const Draw&)>& wanted) {
    for (std::uint32_t seed = 1; seed < 10000; ++seed) {
      const Draw d = probe(seed);
      if (wanted(d)) return {seed, d};
    }
    ADD_FAILURE() << "no seed found";
    return {};
  }
  // A fresh machine with the generator at `seed`.
  void restart(std::uint32_t seed) {
    machine_.reset();
    tm();
    RandSeed() = seed;
  }

  TempDir data;
  std::unique_ptr<TestMachine> machine_;
};

TEST_F(BoxTest, FourSolidBandsLandOnTheirRowsEachCoveringTheLastRowOfTheOneAbove) {
  const std::uint8_t colours[4] = {1, 2, 4, 5};
  // Sections longer than a band, padded with colour 15 bytes, and a part record at the
  // end: only seeks to the section starts find the bands.
  data.write("fl14.pic", strip_file([&](int band, int, int) { return colours[band]; }, 200, 77));
  run_until_next_key("0");  // stops at the Enter/Esc prompt of the first turn

  const auto screen = snapshot();
  for (int y = 1; y <= 400; ++y) {
    const std::uint8_t want = colours[(y - 1) / 100];
    for (int x = 1; x <= 399; ++x) ASSERT_EQ(at(screen, x, y), want) << x << ", " << y;
    ASSERT_EQ(at(screen, 0, y), 0) << y;
    ASSERT_EQ(at(screen, 400, y), 0) << y;
  }
  for (int x = 0; x <= 400; ++x) ASSERT_EQ(at(screen, x, 0), 0) << x;
  // The last band's bottom row, which the records do not hold whole, is under the black bar.
  EXPECT_TRUE(all_colour(0, 401, 219, 401, 0));
  EXPECT_EQ(tm().host.lines("open"), std::vector<std::string>{R"(open,"file":"fl14.pic","ok":true)"});
  EXPECT_EQ(tm().machine.files().open_count(), 0u);
  EXPECT_EQ(FLNM, "fl14.pic");
  EXPECT_EQ(I, 3);
  EXPECT_EQ(Y1, 301);
}

TEST_F(BoxTest, StripFilesTooShortForTheReadsStopWithRunTimeError100) {
  const std::vector<std::uint8_t> full = strip_file(pattern, 157);  // four sections of exactly 157 records
  struct Case {
    const char* what;
    std::size_t bytes;
    bool stops;
  };
  const Case cases[] = {
      {"four sections of 157 records", 628 * 128, false},
      // Sections of Q = R div 4 records; the last read takes 157 from record 3Q on.
      {"625 records: the last read ends on the last byte", 625 * 128, false},
      {"624 records", 624 * 128, true},
      {"624 records and a part record", 624 * 128 + 127, true},
      {"619 records: sections of 154 read overlapping", 619 * 128, false},
      {"618 records", 618 * 128, true},
      {"one record", 128, true},
      {"an empty file", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::vector<std::uint8_t> bytes(c.bytes, 0x11);
    std::copy_n(full.begin(), std::min(full.size(), bytes.size()), bytes.begin());
    dir.write("fl14.pic", bytes);
    TestMachine m(dir.path());
    m.host.type("0");
    try {
      BOX();
      ADD_FAILURE() << "BOX returned";
    } catch (const platform::RunTimeError& e) {
      EXPECT_TRUE(c.stops);
      EXPECT_EQ(e.code, 100);
      EXPECT_EQ(e.file, "fl14.pic");
    } catch (const platform::HostStop&) {
      EXPECT_FALSE(c.stops);  // the strip loaded and the turn ran to its prompt
      EXPECT_EQ(m.host.keys.size(), 0u);
    }
  }
}

TEST_F(BoxTest, WithoutTheStripTheTurnsSlideThePictureTheBufferHeld) {
  const auto picture = test::solid_picture(9);
  std::copy(picture.begin(), picture.end(), VSRB.begin());
  run_until_next_key("0");

  EXPECT_EQ(tm().host.lines("open"), std::vector<std::string>{R"(open,"file":"fl14.pic","ok":false)"});
  EXPECT_TRUE(std::equal(picture.begin(), picture.end(), VSRB.begin()));
  // The 64x64 picture moved from x = 236 to 275, leaving a trail.
  EXPECT_TRUE(all_colour(236, 20, 338, 83, 9));
  EXPECT_TRUE(all_colour(1, 1, 234, 238, 0));
  EXPECT_TRUE(all_colour(236, 84, 400, 238, 0));
  EXPECT_TRUE(all_colour(339, 20, 400, 83, 0));
}

// The equation as the child sees it, with the gap or with the key in it.
std::string equation(int kind, int j1, int j2, const std::string& gap) {
  return kind == 1 ? std::to_string(j1) + "+ " + gap + " =" + std::to_string(j1 + j2)
                   : std::to_string(j1 + j2) + "- " + gap + " =" + std::to_string(j1);
}

TEST_F(BoxTest, ThePieceSlidesFortyPixelsWithFortyTicksAndComesBackOnTheNextTurn) {
  data.write("fl14.pic", strip_file(pattern));
  // First turn of an entry: to the right, whatever direction the last entry left.
  SW1 = 2;
  run_until_next_key("x");
  EXPECT_EQ(SW1, 2);
  EXPECT_EQ(K1, 40);
  auto screen = snapshot();
  for (int py = 0; py < 109; ++py) {
    for (int px = 0; px < 106; ++px) ASSERT_EQ(at(screen, 275 + px, 20 + py), piece(px, py)) << px << ", " << py;
    // Left behind: the piece's first column, once a step.
    for (int x = 235; x < 275; ++x) ASSERT_EQ(at(screen, x, 20 + py), piece(0, py)) << x << ", " << py;
    for (int x = 381; x <= 399; ++x) ASSERT_EQ(at(screen, x, 20 + py), pattern(0, x, 20 + py)) << x << ", " << py;
  }
  EXPECT_EQ(at(screen, 300, 19), pattern(0, 300, 19));
  EXPECT_EQ(at(screen, 300, 129), pattern(0, 300, 129));

  // Second turn: back to the left, onto the place it was taken from.
  restart(0);
  run_until_next_key("x\ry");
  EXPECT_EQ(SW1, 1);
  screen = snapshot();
  for (int py = 0; py < 109; ++py) {
    for (int px = 0; px < 106; ++px) ASSERT_EQ(at(screen, 235 + px, 20 + py), piece(px, py)) << px << ", " << py;
    for (int x = 341; x <= 380; ++x) ASSERT_EQ(at(screen, x, 20 + py), piece(105, py)) << x << ", " << py;
  }

  // Each turn: the answer key, the feedback, then exactly forty ticks up to the prompt.
  const auto t = tokens(tm().host);
  const std::vector<std::string> tick = {"s220", "d5", "s320", "d15", "s0"};
  std::vector<std::size_t> keys;
  for (std::size_t i = 0; i < t.size(); ++i)
    if (t[i][0] == 'k') keys.push_back(i);
  ASSERT_EQ(keys.size(), 3u);
  for (std::size_t turn = 0; turn < 2; ++turn) {
    SCOPED_TRACE(turn);
    const std::size_t end = turn == 0 ? keys[1] : t.size();
    ASSERT_GE(end - keys[turn], 201u);
    for (std::size_t n = 0; n < 40; ++n)
      for (std::size_t j = 0; j < 5; ++j) ASSERT_EQ(t[end - 200 + 5 * n + j], tick[j]) << n;
    const std::string& before = t[end - 201];
    EXPECT_TRUE(before == "d10" || before == "d50") << before;  // the feedback's last pause
  }
  EXPECT_EQ(count_of(t, "s220"), 80);
  EXPECT_EQ(count_of(t, "s320"), 80);
}

TEST_F(BoxTest, AnswersAreJudgedByTheDecimalValueOfTheKey) {
  const Found zero = seed_where([](const Draw& d) { return d.nmbr == 0; });
  const Found nine = seed_where([](const Draw& d) { return d.kind == 1 && d.nmbr == 9; });
  const Found four = seed_where([](const Draw& d) { return d.kind == 2 && d.nmbr == 4; });
  struct Case {
    const Found& found;
    std::uint8_t key;
    bool right;
  };
  const Case cases[] = {
      {zero, '0', true},  {zero, 'x', true},  {zero, ' ', true},  {zero, '+', true},
      {zero, ESC, true},  {zero, 0, true},    {zero, '5', false}, {nine, '9', true},
      {nine, '8', false}, {nine, 'a', false}, {four, '4', true},  {four, '3', false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "seed " << c.found.seed << " key " << int{c.key});
    restart(c.found.seed);
    run_until_next_key(std::string(1, static_cast<char>(c.key)));
    const auto t = tokens(tm().host);
    EXPECT_EQ(count_of(t, "s256"), c.right ? 1 : 0);
    EXPECT_EQ(count_of(t, "s456"), c.right ? 0 : 1);
    EXPECT_EQ(NMBR, c.found.draw.nmbr);

    // The equation again in light green over the question, the key as typed in the gap.
    const std::string key(1, static_cast<char>(c.key));
    const Draw& d = c.found.draw;
    EXPECT_TRUE(shows_text(220, 410, 5, equation(d.kind, d.j1, d.j2, key), 10, false));
    EXPECT_TRUE(shows_text(340, 410, 5, key, 10));
    EXPECT_TRUE(none_colour(220, 401, 639, 479, 12));
    EXPECT_TRUE(shows_text(420, 201, 4, "הבושתה"_h, 13));
    EXPECT_TRUE(shows_text(500, 241, 4, std::to_string(NMBR), 13));
    EXPECT_TRUE(shows_text(30, 460, 1, "Esc-האיציל ךשמהל-ENTER שקה"_h, 11));
  }
}

TEST_F(BoxTest, TheNextTurnsBarsEraseTheAnswerTheFeedbackAndThePrompt) {
  run_until_next_key("7\r");                       // stops at the second turn's answer key
  EXPECT_TRUE(all_colour(401, 239, 639, 400, 0));  // the right number was at (500, 241)
  EXPECT_TRUE(all_colour(0, 401, 219, 479, 0));    // the feedback word
  EXPECT_TRUE(all_colour(0, 462, 639, 479, 0));    // the prompt line
  EXPECT_TRUE(shows_text(420, 201, 4, "הבושתה"_h, 13));
  EXPECT_TRUE(shows_text(220, 410, 5, equation(K1, J1, J2, " "), 12));
}

TEST_F(BoxTest, EquationsStayInTheirRangesOverThousandsOfTurns) {
  // Entries without a strip, each stopped at its answer key: the generator runs on.
  std::map<int, std::set<std::pair<int, int>>> seen;
  int largest_minuend = 0;
  for (int turn = 0; turn < 3000; ++turn) {
    run_until_next_key("");
    ASSERT_TRUE(K1 == 1 || K1 == 2) << K1;
    ASSERT_EQ(NMBR, J2);
    ASSERT_EQ(J3, 3);
    if (K1 == 1) {
      ASSERT_TRUE(J1 >= 0 && J1 <= 9 && J2 >= 0 && J2 <= 9) << J1 << " " << J2;
    } else {
      ASSERT_TRUE(J1 >= 0 && J1 <= 5 && J2 >= 0 && J2 <= 4) << J1 << " " << J2;
      largest_minuend = std::max(largest_minuend, J1 + J2);
    }
    seen[K1].insert({J1, J2});
    if (turn % 10 == 0) {
      ASSERT_TRUE(shows_text(220, 410, 5, equation(K1, J1, J2, " "), 12)) << turn;
    }
  }
  EXPECT_EQ(seen[1].size(), 100u);
  EXPECT_EQ(seen[2].size(), 30u);
  EXPECT_EQ(largest_minuend, 9);
}

TEST_F(BoxTest, TheTitleTheBoxAndTheThickLineStayAfterTheActivity) {
  run_until_next_key("");
  EXPECT_TRUE(shows_text(410, 10, 4, " םלענה"_h, 14));
  EXPECT_TRUE(shows_text(430, 60, 4, "תצבשמב"_h, 14));
  // The box (320, 402)-(400, 460) drawn three pixels thick in light green.
  for (int d = -1; d <= 1; ++d) {
    EXPECT_TRUE(all_colour(320 + d, 402, 320 + d, 460, 10)) << d;
    EXPECT_TRUE(all_colour(400 + d, 402, 400 + d, 460, 10)) << d;
    EXPECT_TRUE(all_colour(320, 402 + d, 400, 402 + d, 10)) << d;
    EXPECT_TRUE(all_colour(320, 460 + d, 400, 460 + d, 10)) << d;
  }
  EXPECT_TRUE(all_colour(323, 405, 397, 409, 0));

  restart(0);
  tm().host.type("1\x1b");
  BOX();
  EXPECT_TRUE(all_colour(0, 0, 639, 479, 0));
  EXPECT_EQ(tm().machine.screen().line_thickness(), 3);
  EXPECT_EQ(CHR, ESC);
}

// The whole program: '5' at the main menu, two turns, Esc back to the menu, Esc to end.
TEST(BoxRun, TwoTurnsFromTheMainMenuAndBack) {
  TempDir data, out;
  data.write("fl14.pic", strip_file(pattern));
  const auto r =
      test::run_heshbon({"--headless", "--data", data.path().string(), "--keys", "2 5 0 <Enter> 1 <Esc> <Esc>",
                         "--frames", (out.path() / "f").string(), "--events", (out.path() / "ev").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto px = [](const std::vector<std::uint8_t>& f, int x, int y) { return f[static_cast<std::size_t>(y * 640 + x)]; };

  // Before the first answer: the strip, the question in light red, the green box.
  const auto asked = test::read_frame(out.path() / "f" / "0003.png");
  for (int y : {1, 100, 101, 250, 400})
    for (int x : {1, 200, 399}) EXPECT_EQ(px(asked, x, y), pattern(0, x, y)) << x << ", " << y;
  EXPECT_EQ(px(asked, 320, 430), 10);
  EXPECT_EQ(std::count(asked.begin() + 410 * 640, asked.begin() + 450 * 640, 12) > 100, true);
  // After it: the piece at x = 275; after the second, back at 235.
  const auto first = test::read_frame(out.path() / "f" / "0004.png");
  const auto second = test::read_frame(out.path() / "f" / "0006.png");
  for (int py : {0, 50, 108})
    for (int p : {0, 60, 105}) {
      EXPECT_EQ(px(first, 275 + p, 20 + py), piece(p, py));
      EXPECT_EQ(px(second, 235 + p, 20 + py), piece(p, py));
    }
  // Esc at the prompt: the main menu again, with its yellow bar.
  const auto menu = test::read_frame(out.path() / "f" / "0007.png");
  EXPECT_EQ(px(menu, 0, 0), 14);
  EXPECT_EQ(px(menu, 639, 80), 14);

  const auto events = test::read_lines(out.path() / "ev");
  auto count = [&](const std::string& part) {
    return std::count_if(events.begin(), events.end(),
                         [&](const std::string& l) { return l.find(part) != std::string::npos; });
  };
  EXPECT_EQ(count(R"("ev":"open","file":"fl14.pic","ok":true)"), 1);
  EXPECT_EQ(count(R"("ev":"speaker","hz":220})"), 80);
  EXPECT_EQ(count(R"("ev":"speaker","hz":320})"), 80);
}

TEST(BoxRun, AShortStripStopsTheProgramWithRunTimeError100) {
  TempDir data;
  auto bytes = strip_file(pattern, 157);
  bytes.resize(624 * 128);
  data.write("fl14.pic", bytes);
  const auto r = test::run_heshbon({"--headless", "--data", data.path().string(), "--keys", "2 5 0 <Esc> <Esc>"});
  EXPECT_EQ(r.exit_code, 100);
  EXPECT_NE(r.err.find("fl14.pic"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace heshbon
