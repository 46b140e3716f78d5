// The image format of GetImage and PutImage on the 16-colour screen, in which the
// picture files and the strip file are stored:
//   bytes 0-1  width - 1, 16-bit little-endian
//   bytes 2-3  height - 1, 16-bit little-endian
//   then the pixel rows from the top; each row holds four planes one after another,
//   in the order intensity (colour bit 3), red (bit 2), green (bit 1), blue (bit 0);
//   in a plane byte the leftmost pixel is the most significant bit, and every plane
//   row is padded to whole bytes.
// ImageSize adds two bytes after the pixel data, which GetImage writes as zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace heshbon::platform::image {

inline constexpr std::size_t kHeaderBytes = 4;

// Bytes of one pixel row (all four planes) of an image w pixels wide.
constexpr std::size_t row_bytes(int width) { return 4 * ((static_cast<std::size_t>(width) + 7) / 8); }

// The byte size of a w x h image, as ImageSize gives it: 0 when above 65535.
std::uint32_t size_for(int width, int height);

struct Header {
  int width = 0;   // pixels, 1 to 65536
  int height = 0;  // rows, 1 to 65536
};

// The header of an image; no value when the buffer is shorter than a header.
bool read_header(std::span<const std::uint8_t> image, Header& out);

// Writes a w x h image of colour indices (row-major, one byte each, low 4 bits used)
// into out, which must hold size_for(w, h) bytes (or, above 65535, the whole image).
void encode(int width, int height, std::span<const std::uint8_t> pixels, std::span<std::uint8_t> out);
std::vector<std::uint8_t> encode(int width, int height, std::span<const std::uint8_t> pixels);

// Colour of pixel (x, y) of an image whose row starts at row_data; x must be inside the row.
inline std::uint8_t pixel_in_row(const std::uint8_t* row_data, std::size_t plane_bytes, int x) {
  const std::size_t byte = static_cast<std::size_t>(x) >> 3;
  const int bit = 7 - (x & 7);
  return static_cast<std::uint8_t>(
      (((row_data[byte] >> bit) & 1) << 3) | (((row_data[plane_bytes + byte] >> bit) & 1) << 2) |
      (((row_data[2 * plane_bytes + byte] >> bit) & 1) << 1) | ((row_data[3 * plane_bytes + byte] >> bit) & 1));
}

// Decodes the rows of an image that the buffer holds completely. Rows the buffer does not
// hold are not returned; rows_out tells how many were decoded. Returns false without a header.
bool decode(std::span<const std::uint8_t> image, Header& header, int& rows_out, std::vector<std::uint8_t>& pixels);

}  // namespace heshbon::platform::image
