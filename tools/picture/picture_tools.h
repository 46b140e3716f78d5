// What the data tools share: turning PNG pixels into the 16 screen colours, and the
// picture and strip files built from such colour-index images.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/png_io.h"

namespace heshbon::tools {

// A picture as screen colour numbers 0 to 15, row-major.
struct IndexImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> px;

  std::uint8_t at(int x, int y) const {
    return px[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
  }
};

// The screen colour whose RGB value is exactly rgb (0xRRGGBB), if there is one.
std::optional<std::uint8_t> palette_index(std::uint32_t rgb);

// The screen colour nearest to an RGB value, by distance in CIELAB.
std::uint8_t nearest_colour(int r, int g, int b);

// Maps RGBA pixels to screen colours. A pixel whose alpha is below half is the black
// background (colour 0), and so is a fully transparent one without mapping.
// Without map, every other pixel must be opaque and exactly one of the 16 colours;
// with map, the others take the nearest colour (no dithering). On a refusal, error
// holds one line saying why (naming the file as `name`).
bool to_indices(const host::RgbaImage& in, bool map, const std::string& name, IndexImage& out, std::string& error);

// The RGBA form of a colour-index image, each pixel opaque in its screen colour.
host::RgbaImage to_rgba(const IndexImage& in);

// A whole image in the screen's image format (ImageSize bytes: header, rows, 2 bytes).
std::vector<std::uint8_t> encode_image(const IndexImage& in);

// Reads an image file of the expected size. A file that ends before the image does
// (picture files often hold only the 2048 bytes the program reads) gives black for the
// missing pixels and a note saying so; a wrong header or a file without one is refused.
bool decode_image(std::span<const std::uint8_t> file, int width, int height, const std::string& name, IndexImage& out,
                  std::string& error, std::string& note);

// The strip: one 399x401 picture kept as four 399x101 bands, each the screen rectangle
// (1, 100i+1)-(399, 100i+101), overlapping by one row. Each band image starts one of
// four sections of equal size, padded to whole 128-byte records.
inline constexpr int kStripWidth = 399;
inline constexpr int kStripHeight = 401;
inline constexpr int kBandHeight = 101;
inline constexpr int kBands = 4;
inline constexpr std::size_t kRecord = 128;

std::vector<std::uint8_t> encode_strip(const IndexImage& strip);
bool decode_strip(std::span<const std::uint8_t> file, const std::string& name, IndexImage& out, std::string& error);

// Whole-file reading and writing; false with a one-line message.
bool read_file(const std::string& path, std::vector<std::uint8_t>& out, std::string& error);
bool write_file(const std::string& path, std::span<const std::uint8_t> bytes, std::string& error);

}  // namespace heshbon::tools
