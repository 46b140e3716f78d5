// The picture converter: exact round trips through the program's image format, and
// clear refusals of what does not fit.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>

#include "host/png_io.h"
#include "platform/image_format.h"
#include "run_tool.h"
#include "support/test_machine.h"

namespace heshbon::test {
namespace {

// Every colour in every bit position of a plane byte, in a pattern that differs per row.
std::vector<std::uint8_t> all_colours(int width, int height) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      px[static_cast<std::size_t>(y * width + x)] = static_cast<std::uint8_t>((x + 3 * y + x * y / 7) % 16);
  return px;
}

host::RgbaImage rgba_image(int width, int height, std::uint32_t rgb, std::uint8_t alpha = 255) {
  host::RgbaImage img;
  img.width = width;
  img.height = height;
  img.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  for (std::size_t i = 0; i < img.rgba.size(); i += 4) {
    img.rgba[i] = static_cast<std::uint8_t>(rgb >> 16);
    img.rgba[i + 1] = static_cast<std::uint8_t>(rgb >> 8);
    img.rgba[i + 2] = static_cast<std::uint8_t>(rgb);
    img.rgba[i + 3] = alpha;
  }
  return img;
}

void set_pixel(host::RgbaImage& img, int x, int y, std::uint32_t rgb, std::uint8_t alpha = 255) {
  std::uint8_t* p = &img.rgba[static_cast<std::size_t>(y * img.width + x) * 4];
  p[0] = static_cast<std::uint8_t>(rgb >> 16);
  p[1] = static_cast<std::uint8_t>(rgb >> 8);
  p[2] = static_cast<std::uint8_t>(rgb);
  p[3] = alpha;
}

// The start of a PNG whose header claims width x height pixels: signature, IHDR and an
// IDAT chunk that could not hold them. Only the header is needed to refuse it.
std::vector<std::uint8_t> png_header_only(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto be32 = [](std::vector<std::uint8_t>& v, std::uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<std::uint8_t>(x >> s));
  };
  auto chunk = [&](const char* type, std::vector<std::uint8_t> data) {
    be32(out, static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    be32(out, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
  };
  std::vector<std::uint8_t> ihdr;
  be32(ihdr, width);
  be32(ihdr, height);
  ihdr.insert(ihdr.end(), {8, 3, 0, 0, 0});  // 8-bit palette
  chunk("IHDR", ihdr);
  chunk("PLTE", {0, 0, 0});
  chunk("IDAT", {0x78, 0x9C, 0x03, 0x00});
  chunk("IEND", {});
  return out;
}

class Converter : public ::testing::Test {
 protected:
  RunResult picture(const std::vector<std::string>& args) {
    return run(built("heshbon-picture"), args, dir.path() / "stderr.txt");
  }
  std::string at(const std::string& name) const { return (dir.path() / name).string(); }
  TempDir dir;
};

TEST_F(Converter, PictureRoundTripIsExactAndUsesTheProgramsImageLayout) {
  const auto px = all_colours(64, 64);
  ASSERT_TRUE(host::write_indexed_png(at("in.png"), 64, 64, px.data()));

  ASSERT_EQ(picture({"to-image", at("in.png"), at("pc1.dat")}).exit_code, 0);
  const auto file = read_bytes(at("pc1.dat"));
  EXPECT_EQ(file, platform::image::encode(64, 64, px));
  ASSERT_EQ(file.size(), 2054u);
  EXPECT_EQ(file[0], 63);
  EXPECT_EQ(file[2], 63);

  ASSERT_EQ(picture({"to-png", at("pc1.dat"), at("back.png")}).exit_code, 0);
  host::IndexedImage back;
  ASSERT_TRUE(host::read_png_indexed(at("back.png"), back));
  EXPECT_EQ(back.width, 64);
  EXPECT_EQ(back.height, 64);
  EXPECT_EQ(back.indices, px);
}

// The icons: the black background transparent; enlarged by a whole factor each pixel is
// repeated, reduced each icon pixel averages the area it covers.
TEST_F(Converter, IconsAreThePictureOnATransparentBackground) {
  // Black, with a light red square from (17, 17) to (47, 47) and a white pixel at (0, 0).
  std::vector<std::uint8_t> px(64 * 64, 0);
  for (int y = 17; y < 48; ++y)
    for (int x = 17; x < 48; ++x) px[static_cast<std::size_t>(y * 64 + x)] = 12;
  px[0] = 15;
  dir.write("pc1.dat", platform::image::encode(64, 64, px));
  const auto pixel = [](const host::RgbaImage& img, int x, int y) {
    const std::uint8_t* p = &img.rgba[static_cast<std::size_t>(y * img.width + x) * 4];
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  const std::vector<int> red = {0xFF, 0x55, 0x55, 255}, clear = {0, 0, 0, 0};

  ASSERT_EQ(picture({"icon", at("pc1.dat"), at("256.png"), "256"}).exit_code, 0);
  host::RgbaImage big;
  ASSERT_TRUE(host::read_png_rgba(at("256.png"), big));
  ASSERT_EQ(big.width, 256);
  ASSERT_EQ(big.height, 256);
  EXPECT_EQ(pixel(big, 3, 3), (std::vector<int>{255, 255, 255, 255}));
  EXPECT_EQ(pixel(big, 4, 4), clear);
  EXPECT_EQ(pixel(big, 67, 67), clear);
  EXPECT_EQ(pixel(big, 68, 68), red);
  EXPECT_EQ(pixel(big, 191, 191), red);
  EXPECT_EQ(pixel(big, 192, 192), clear);

  // At 48 pixels, 4/3 of a source pixel to each: an icon pixel the square's edge partly
  // covers keeps the square's colour (never darkened by the background), partly opaque.
  ASSERT_EQ(picture({"icon", at("pc1.dat"), at("48.png"), "48"}).exit_code, 0);
  host::RgbaImage small;
  ASSERT_TRUE(host::read_png_rgba(at("48.png"), small));
  ASSERT_EQ(small.width, 48);
  EXPECT_EQ(pixel(small, 24, 24), red);
  EXPECT_EQ(pixel(small, 40, 40), clear);
  // Icon column 12 covers source columns 16 to 17.33, a quarter of it in the square.
  const std::vector<int> edge = pixel(small, 12, 24);
  EXPECT_EQ(std::vector<int>(edge.begin(), edge.begin() + 3), std::vector<int>(red.begin(), red.begin() + 3));
  EXPECT_EQ(edge[3], 64);

  EXPECT_EQ(picture({"icon", at("pc1.dat"), at("x.png"), "0"}).exit_code, 2);
}

TEST_F(Converter, PictureFileOfOnlyTheRecordsTheProgramReadsConverts) {
  const auto px = all_colours(64, 64);
  auto file = platform::image::encode(64, 64, px);
  file.resize(2048);
  dir.write("short.dat", file);
  const RunResult r = picture({"to-png", at("short.dat"), at("out.png")});
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_NE(r.err.find("missing pixels"), std::string::npos) << r.err;
  host::IndexedImage back;
  ASSERT_TRUE(host::read_png_indexed(at("out.png"), back));
  // All but the last 4 bytes of pixel data: the bottom row's right half loses its blue bit.
  for (int x = 0; x < 64; ++x) {
    const std::uint8_t want = px[63 * 64 + x];
    EXPECT_EQ(back.indices[63 * 64 + x], x < 32 ? want : (want & ~1)) << x;
  }
  EXPECT_TRUE(std::equal(px.begin(), px.begin() + 63 * 64, back.indices.begin()));
}

TEST_F(Converter, StripBandsAreTheScreenRowsTheProgramPutsThemOn) {
  const auto px = all_colours(399, 401);
  ASSERT_TRUE(host::write_indexed_png(at("strip.png"), 399, 401, px.data()));
  ASSERT_EQ(picture({"to-strip", at("strip.png"), at("fl14.pic")}).exit_code, 0);

  const auto file = read_bytes(at("fl14.pic"));
  ASSERT_EQ(file.size() % (4 * 128), 0u);
  const std::size_t section = file.size() / 4;
  ASSERT_GE(section / 128, 157u);
  for (int band = 0; band < 4; ++band) {
    // What the program reads of the band: the first 157 records of its section.
    const std::span<const std::uint8_t> read(file.data() + section * static_cast<std::size_t>(band), 157 * 128);
    platform::image::Header header;
    int rows = 0;
    std::vector<std::uint8_t> band_px;
    ASSERT_TRUE(platform::image::decode(read, header, rows, band_px));
    EXPECT_EQ(header.width, 399);
    EXPECT_EQ(header.height, 101);
    ASSERT_EQ(rows, 100);  // the last row lies partly in bytes not read
    EXPECT_TRUE(std::equal(band_px.begin(), band_px.end(), px.begin() + band * 100 * 399)) << "band " << band;
  }

  ASSERT_EQ(picture({"strip-to-png", at("fl14.pic"), at("back.png")}).exit_code, 0);
  host::IndexedImage back;
  ASSERT_TRUE(host::read_png_indexed(at("back.png"), back));
  EXPECT_EQ(back.indices, px);
}

TEST_F(Converter, MapTakesTheNearestScreenColourAndDropsThinEdges) {
  host::RgbaImage img = rgba_image(64, 64, 0x55FF55);  // light green, a screen colour
  set_pixel(img, 0, 0, 0xF85A50);                      // near light red
  set_pixel(img, 1, 0, 0x10E8F0);                      // near light cyan
  set_pixel(img, 2, 0, 0xFFFFFF, 100);                 // a thin edge: background
  set_pixel(img, 3, 0, 0xFFFF55, 200);                 // mostly covered: its colour
  ASSERT_TRUE(host::write_rgba_png(at("in.png"), img));
  ASSERT_EQ(picture({"to-image", at("in.png"), at("out.dat"), "--map"}).exit_code, 0);
  platform::image::Header header;
  int rows = 0;
  std::vector<std::uint8_t> px;
  ASSERT_TRUE(platform::image::decode(read_bytes(at("out.dat")), header, rows, px));
  EXPECT_EQ(px[0], 12);
  EXPECT_EQ(px[1], 11);
  EXPECT_EQ(px[2], 0);
  EXPECT_EQ(px[3], 14);
  EXPECT_EQ(px[4], 10);
}

TEST_F(Converter, RefusesWhatDoesNotFitWithOneLineAndAFailingExit) {
  // A 16-colour 64x64 picture, then variants that do not fit.
  const auto px = all_colours(64, 64);
  ASSERT_TRUE(host::write_indexed_png(at("ok.png"), 64, 64, px.data()));
  const auto small = all_colours(32, 32);
  ASSERT_TRUE(host::write_indexed_png(at("small.png"), 32, 32, small.data()));
  host::RgbaImage many = rgba_image(64, 64, 0);
  for (int i = 0; i < 20; ++i) set_pixel(many, i, 0, 0x0A0000u * static_cast<std::uint32_t>(i) + 0x0808u);
  ASSERT_TRUE(host::write_rgba_png(at("many.png"), many));
  host::RgbaImage off = rgba_image(64, 64, 0);
  set_pixel(off, 5, 7, 0x123456);
  ASSERT_TRUE(host::write_rgba_png(at("off.png"), off));
  host::RgbaImage half = rgba_image(64, 64, 0xFFFFFF);
  set_pixel(half, 1, 2, 0xFFFFFF, 128);
  ASSERT_TRUE(host::write_rgba_png(at("half.png"), half));
  dir.write("garbage.png", {'n', 'o', 't', ' ', 'a', ' ', 'P', 'N', 'G'});
  ASSERT_EQ(picture({"to-image", at("ok.png"), at("ok.dat")}).exit_code, 0);
  dir.write("wide.dat", solid_picture(3, 399, 101));
  dir.write("huge.png", png_header_only(20000, 20000));

  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const Case cases[] = {
      {{"to-image", at("small.png"), at("o.dat")}, "32x32 pixels, expected 64x64"},
      {{"to-image", at("small.png"), at("o.dat"), "--map"}, "32x32 pixels, expected 64x64"},
      {{"to-image", at("ok.png"), at("o.dat"), "--size", "32x32"}, "64x64 pixels, expected 32x32"},
      {{"to-image", at("many.png"), at("o.dat")}, "21 colours"},
      {{"to-image", at("off.png"), at("o.dat")}, "#123456 at (5, 7) is not one of the 16 screen colours"},
      {{"to-image", at("half.png"), at("o.dat")}, "(1, 2) is partly transparent"},
      {{"to-image", at("garbage.png"), at("o.dat")}, "not a readable PNG"},
      {{"to-image", at("missing.png"), at("o.dat")}, "not a readable PNG"},
      {{"to-image", at("ok.png"), at("no/such/dir/o.dat")}, "cannot write"},
      {{"to-png", at("wide.dat"), at("o.png")}, "a 399x101 image, expected 64x64"},
      {{"to-png", at("missing.dat"), at("o.png")}, "cannot read"},
      // A directory or an I/O error while reading gives the system's reason.
      {{"to-png", dir.path().string(), at("o.png")}, "cannot read (Is a directory)"},
      {{"strip-to-png", dir.path().string(), at("o.png")}, "cannot read (Is a directory)"},
      {{"sheet", at("o.png"), dir.path().string()}, "cannot read (Is a directory)"},
      {{"to-image", dir.path().string(), at("o.dat")}, "not a readable PNG"},
      // The size is checked from the header before the pixels are decoded.
      {{"to-image", at("huge.png"), at("o.dat")}, "20000x20000 pixels, expected 64x64"},
      {{"to-strip", at("huge.png"), at("o.pic")}, "20000x20000 pixels, expected 399x401"},
      {{"to-image", at("huge.png"), at("o.dat"), "--size", "20000x20000"}, "--size takes"},
      {{"to-strip", at("ok.png"), at("o.pic")}, "expected 399x401"},
      {{"strip-to-png", at("ok.dat"), at("o.png")}, "each must hold a band of 157 records"},
      {{"to-image", at("ok.png")}, "needs IN.png and OUT.dat"},
      {{"to-image", at("ok.png"), at("o.dat"), "--size", "64"}, "--size takes"},
      {{"paint", at("ok.png")}, "unknown command"},
  };
  for (const Case& c : cases) {
    const RunResult r = picture(c.args);
    std::string line = c.args[0];
    EXPECT_NE(r.exit_code, 0) << line;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << line << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("heshbon-picture: ", 0), 0u) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(at("o.dat")));
  EXPECT_FALSE(std::filesystem::exists(at("o.png")));
}

}  // namespace
}  // namespace heshbon::test
