// The program with the committed data: the title's mosaic shows, in each of its twenty
// cells, the picture file that was opened for it.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "host/png_io.h"
#include "platform/image_format.h"
#include "run_tool.h"
#include "support/test_machine.h"

namespace heshbon::test {
namespace {

TEST(TitleMosaic, EveryCellShowsThePictureOpenedForIt) {
  TempDir dir;
  const auto data = std::filesystem::path(HESHBON_SOURCE_DIR) / "data";
  const RunResult r = run(built("heshbon"),
                          {"--headless", "--data", data.string(), "--keys", "2 <Esc>", "--snap", "100", "--frames",
                           dir.path().string(), "--events", (dir.path() / "events.jsonl").string()},
                          dir.path() / "stderr.txt");
  ASSERT_EQ(r.exit_code, 0) << r.err;

  // The title draws, for each column from the left, a picture at the top, then one below.
  std::vector<std::string> opened;
  std::ifstream events(dir.path() / "events.jsonl");
  const std::regex open_event(R"re("ev":"open","file":"(pc[0-9]+\.dat)","ok":(true|false))re");
  for (std::string line; std::getline(events, line);) {
    std::smatch m;
    if (std::regex_search(line, m, open_event)) {
      EXPECT_EQ(m[2], "true") << m[1];
      opened.push_back(m[1]);
    }
  }
  ASSERT_GE(opened.size(), 20u);

  host::IndexedImage shot;
  ASSERT_TRUE(host::read_png_indexed(dir.path() / "t100.png", shot));
  ASSERT_EQ(shot.width, 640);
  for (int cell = 0; cell < 20; ++cell) {
    const int column = cell / 2;
    const int x0 = 63 * column, y0 = cell % 2 == 0 ? 20 : 479 / 2;
    const std::string& name = opened[static_cast<std::size_t>(cell)];
    platform::image::Header header;
    int rows = 0;
    std::vector<std::uint8_t> px;
    ASSERT_TRUE(platform::image::decode(read_bytes(data / name), header, rows, px));
    // The next column covers this one's last pixel column; the program does not read
    // the end of the bottom row.
    const int width = column < 9 ? 63 : 64;
    int differ = 0, lit = 0;
    for (int y = 0; y < 63; ++y)
      for (int x = 0; x < width; ++x) {
        const std::uint8_t on_screen = shot.indices[static_cast<std::size_t>((y0 + y) * 640 + x0 + x)];
        differ += on_screen != px[static_cast<std::size_t>(y * 64 + x)];
        lit += on_screen != 0;
      }
    EXPECT_EQ(differ, 0) << "cell " << cell << " (" << name << ")";
    EXPECT_GT(lit, 64 * 64 / 5) << "cell " << cell << " shows no picture";
  }
}

}  // namespace
}  // namespace heshbon::test
