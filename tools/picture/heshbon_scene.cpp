// heshbon-scene: draws the strip picture of the unknown-in-the-box activity, a sunny
// farm, from emoji images on a drawn sky and meadow, in the 16 screen colours.
//
//   heshbon-scene EMOJI_DIR OUT.png
//
// EMOJI_DIR holds the 64x64 emoji PNGs named by code point (1f388.png). OUT.png is the
// 399x401 strip in the screen colours; `heshbon-picture to-strip` makes fl14.pic of it.
//
// The activity captures the screen rectangle (235,20)-(340,128) of the strip, the
// balloon, and slides it 40 pixels right and back without erasing, so its first and
// last columns smear over the sky beside it. Every row of the sky from x = 235 to 380
// therefore has one colour, and the balloon keeps clear of the piece's edge columns.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "picture_tools.h"

namespace {

using heshbon::tools::IndexImage;
using heshbon::tools::kStripHeight;
using heshbon::tools::kStripWidth;

// Screen colours.
enum : std::uint8_t {
  kGreen = 2,
  kBrown = 6,
  kLightBlue = 9,
  kLightGreen = 10,
  kLightCyan = 11,
  kBlue = 1,
};

// The sliding piece and the sky it moves over, in strip coordinates (screen minus 1).
constexpr int kPieceLeft = 234, kPieceTop = 19, kPieceRight = 339, kPieceBottom = 127;
constexpr int kSlide = 40;

struct Sprite {
  const char* image;  // file in EMOJI_DIR
  int x, y;           // top-left corner in the strip
  int size;           // drawn size in pixels (the images are square)
  bool mirror;        // flipped left to right
};

// Back to front.
constexpr std::array kSprites = {
    Sprite{"1f31e.png", 10, 8, 84, false},         // sun with face
    Sprite{"2601-fe0f.png", 112, 34, 84, false},   // cloud
    Sprite{"2601-fe0f.png", 160, 112, 60, false},  // cloud
    Sprite{"1f388.png", 240, 22, 100, false},      // balloon: the sliding piece
    Sprite{"1f333.png", 282, 142, 112, false},     // tree
    Sprite{"1f3e0.png", 4, 150, 136, false},       // house
    Sprite{"1f33b.png", 146, 224, 56, false},      // sunflower
    Sprite{"1f33b.png", 190, 234, 48, false},      // sunflower
    Sprite{"1f986.png", 290, 300, 56, true},       // duck on the pond
    Sprite{"1f415.png", 130, 290, 80, false},      // dog
    Sprite{"1f408.png", 30, 300, 72, true},        // cat
    Sprite{"1f424.png", 214, 318, 36, false},      // chicks
    Sprite{"1f424.png", 244, 326, 36, false},     Sprite{"1f424.png", 222, 352, 36, false},
    Sprite{"1f98b.png", 210, 250, 36, false},  // butterfly
    Sprite{"1f337.png", 8, 362, 34, false},    // tulips along the bottom
    Sprite{"1f337.png", 44, 366, 34, false},      Sprite{"1f337.png", 80, 362, 34, false},
    Sprite{"1f337.png", 116, 366, 34, false},     Sprite{"1f337.png", 152, 362, 34, false},
};

void fill_ellipse(IndexImage& img, int cx, int cy, int rx, int ry, std::uint8_t colour) {
  for (int y = std::max(0, cy - ry); y <= std::min(img.height - 1, cy + ry); ++y)
    for (int x = std::max(0, cx - rx); x <= std::min(img.width - 1, cx + rx); ++x) {
      const double dx = (x - cx) / static_cast<double>(rx), dy = (y - cy) / static_cast<double>(ry);
      if (dx * dx + dy * dy <= 1.0) img.px[static_cast<std::size_t>(y * img.width + x)] = colour;
    }
}

// Premultiplied RGBA of the source at (u, v) in source pixels, bilinear, transparent outside.
std::array<double, 4> sample(const heshbon::host::RgbaImage& src, double u, double v) {
  std::array<double, 4> out{};
  const int x0 = static_cast<int>(std::floor(u)), y0 = static_cast<int>(std::floor(v));
  const double fx = u - x0, fy = v - y0;
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 2; ++i) {
      const int x = x0 + i, y = y0 + j;
      if (x < 0 || y < 0 || x >= src.width || y >= src.height) continue;
      const double w = (i ? fx : 1 - fx) * (j ? fy : 1 - fy);
      const std::uint8_t* p = &src.rgba[static_cast<std::size_t>(y * src.width + x) * 4];
      const double a = p[3] / 255.0;
      for (int k = 0; k < 3; ++k) out[static_cast<std::size_t>(k)] += w * a * p[k];
      out[3] += w * a;
    }
  return out;
}

// Draws an image scaled to size x size at (x0, y0): each pixel is the average of 4 x 4
// bilinear samples, and is drawn in its nearest screen colour where it is at least half
// covered.
void draw(IndexImage& img, const heshbon::host::RgbaImage& src, const Sprite& s) {
  constexpr int kSub = 4;
  const double scale = static_cast<double>(src.width) / s.size;
  for (int y = 0; y < s.size; ++y)
    for (int x = 0; x < s.size; ++x) {
      std::array<double, 4> sum{};
      for (int j = 0; j < kSub; ++j)
        for (int i = 0; i < kSub; ++i) {
          const double dx = x + (i + 0.5) / kSub, dy = y + (j + 0.5) / kSub;
          const double u = (s.mirror ? s.size - dx : dx) * scale - 0.5, v = dy * scale - 0.5;
          const auto p = sample(src, u, v);
          for (std::size_t k = 0; k < 4; ++k) sum[k] += p[k];
        }
      const double alpha = sum[3] / (kSub * kSub);
      const int tx = s.x + x, ty = s.y + y;
      if (alpha < 0.5 || tx < 0 || ty < 0 || tx >= img.width || ty >= img.height) continue;
      auto channel = [&](std::size_t k) {
        return static_cast<int>(std::lround(std::clamp(sum[k] / sum[3], 0.0, 255.0)));
      };
      img.px[static_cast<std::size_t>(ty * img.width + tx)] =
          heshbon::tools::nearest_colour(channel(0), channel(1), channel(2));
    }
}

// The sky the piece slides over must have one colour in each row, and the piece's own
// edge columns must show that colour, or the slide leaves a trail.
bool check_slide_area(const IndexImage& img, std::string& error) {
  for (int y = kPieceTop; y <= kPieceBottom; ++y) {
    const std::uint8_t sky = img.at(kPieceRight + kSlide, y);
    for (int x : {kPieceLeft, kPieceRight})
      if (img.at(x, y) != sky) {
        error = "the sliding piece's edge column at x = " + std::to_string(x + 1) + " is not sky in row " +
                std::to_string(y + 1);
        return false;
      }
    for (int x = kPieceRight; x <= kPieceRight + kSlide; ++x)
      if (img.at(x, y) != sky) {
        error = "something other than sky stands where the piece slides, at (" + std::to_string(x + 1) + ", " +
                std::to_string(y + 1) + ")";
        return false;
      }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("Usage: heshbon-scene EMOJI_DIR OUT.png\n", stderr);
    return 2;
  }
  const std::string dir = argv[1];
  IndexImage img;
  img.width = kStripWidth;
  img.height = kStripHeight;
  img.px.assign(static_cast<std::size_t>(kStripWidth) * kStripHeight, kLightCyan);
  // Hills behind the meadow, the meadow, a pond.
  fill_ellipse(img, 70, 290, 170, 90, kGreen);
  fill_ellipse(img, 340, 300, 160, 80, kGreen);
  fill_ellipse(img, 200, 560, 420, 300, kLightGreen);
  fill_ellipse(img, 318, 352, 74, 26, kBlue);
  fill_ellipse(img, 318, 350, 70, 23, kLightBlue);
  for (const Sprite& s : kSprites) {
    heshbon::host::RgbaImage src;
    std::string error;
    if (!heshbon::host::read_png_rgba(dir + "/" + s.image, src, &error)) {
      std::fprintf(stderr, "heshbon-scene: %s\n", error.c_str());
      return 1;
    }
    draw(img, src, s);
  }
  std::string error;
  if (!check_slide_area(img, error)) {
    std::fprintf(stderr, "heshbon-scene: %s\n", error.c_str());
    return 1;
  }
  if (!heshbon::host::write_indexed_png(argv[2], img.width, img.height, img.px.data(), &error)) {
    std::fprintf(stderr, "heshbon-scene: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
