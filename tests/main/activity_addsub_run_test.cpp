// The whole program, headless, through activities 3 and 4: from the main menu into each
// activity, through its examples and its exercise, and back to the main menu, which
// then ends the program on Esc.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/cp862.h"
#include "platform/screen.h"
#include "support/run_heshbon.h"
#include "support/test_machine.h"

namespace heshbon {
namespace {

constexpr std::uint8_t kPicture = 15;

int pixel(const std::vector<std::uint8_t>& frame, int x, int y) {
  if (frame.size() != static_cast<std::size_t>(platform::kScreenWidth * platform::kScreenHeight)) return -1;
  return frame[static_cast<std::size_t>(y * platform::kScreenWidth + x)];
}

// The sub-menu of the activity with this title, as it must look.
bool shows_sub_menu(const std::vector<std::uint8_t>& frame, std::string_view title) {
  platform::Screen want;
  want.set_text_size(4);
  want.set_color(14);
  want.out_text(280, 10, title);
  want.set_text_size(3);
  want.set_color(12);
  want.out_text(150, 100, "<1>... תואמגוד"_h);
  want.out_text(150, 150, "<2>.... לוגרית"_h);
  want.out_text(150, 200, "<ESC>....האיצי"_h);
  for (int y = 0; y < platform::kScreenHeight; ++y)
    for (int x = 0; x < platform::kScreenWidth; ++x)
      if (pixel(frame, x, y) != want.pixel(x, y)) return false;
  return true;
}

// The main menu: its yellow band on top and the white frame of the logo strip below.
bool shows_main_menu(const std::vector<std::uint8_t>& frame) {
  return pixel(frame, 2, 2) == 14 && pixel(frame, 2, 470) == 15;
}

TEST(AdditionSubtractionRun, BothActivitiesFromTheMainMenuAndBack) {
  test::TempDir dir;
  for (int n = 1; n <= 36; ++n) dir.write("pc" + std::to_string(n) + ".dat", test::solid_picture(kPicture));
  const auto frames = dir.path() / "frames";
  const auto events = dir.path() / "events.jsonl";
  // Keys, numbered as the frames taken before them:
  //  1 no voice             2 addition              3 examples            4 up to 9
  //  5 next turn            6 back to the sub-menu  7 exercise            8 up to 24
  //  9 the answer 7        10 Enter                11 Esc at the prompt  12 main menu
  // 13 subtraction         14 an unknown key       15 examples
  // 16 Esc at the range question: the widest range
  // 17 Esc at the prompt   18 main menu            19 Esc ends the program
  const test::RunResult run =
      test::run_heshbon({"--headless", "--data", dir.path().string(), "--keys",
                         "2 3 1 1 <Enter> <Esc> 2 3 7 <Enter> <Esc> <Esc> 4 x 1 <Esc> <Esc> <Esc> <Esc>", "--frames",
                         frames.string(), "--events", events.string()});
  EXPECT_EQ(run.exit_code, 0) << run.err;

  EXPECT_TRUE(shows_main_menu(test::read_frame(frames / "0002.png")));
  EXPECT_TRUE(shows_sub_menu(test::read_frame(frames / "0003.png"), "רוביח"_h)) << "addition";
  EXPECT_TRUE(shows_sub_menu(test::read_frame(frames / "0007.png"), "רוביח"_h)) << "after the examples";
  EXPECT_TRUE(shows_main_menu(test::read_frame(frames / "0013.png"))) << "after addition";
  EXPECT_TRUE(shows_sub_menu(test::read_frame(frames / "0014.png"), "רוסיח"_h)) << "subtraction";
  EXPECT_TRUE(shows_sub_menu(test::read_frame(frames / "0015.png"), "רוסיח"_h)) << "after an unknown key";
  EXPECT_TRUE(shows_main_menu(test::read_frame(frames / "0019.png"))) << "after subtraction, whose range key was Esc";

  // The turns load pictures; the exercise's wrong answer (7 for at least 12) gets BAD's
  // tones and never GOOD's.
  int pictures = 0, bad = 0, good = 0;
  for (const std::string& line : test::read_lines(events)) {
    pictures += line.find("\"ev\":\"open\",\"file\":\"pc") != std::string::npos;
    bad += line.find("\"ev\":\"speaker\",\"hz\":404}") != std::string::npos;
    good += line.find("\"ev\":\"speaker\",\"hz\":204}") != std::string::npos;
  }
  EXPECT_EQ(pictures, 20 + 4) << "the title's twenty, then one a turn";
  EXPECT_EQ(bad, 1);
  EXPECT_EQ(good, 0);
}

}  // namespace
}  // namespace heshbon
