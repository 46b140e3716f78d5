/*
 * Converts pictures between one byte per pixel and the stored planar form, and works out their
 * size. Both directions take the row length from row_bytes, so they agree on padding. Decoding
 * reads the header first, then returns only the rows that fit completely in the buffer.
 */
#include "platform/image_format.h"

#include <algorithm>

namespace heshbon::platform::image {

// A 10 x 3 image has rows of 4 * 2 = 8 bytes, giving 24 + 6 = 30. The product is 64 bits wide so
// that the limit is tested against the true size.
std::uint32_t size_for(int width, int height) {
  const std::uint64_t bytes = row_bytes(width) * static_cast<std::uint64_t>(height) + 6;
  return bytes > 65535 ? 0 : static_cast<std::uint32_t>(bytes);
}

bool read_header(std::span<const std::uint8_t> image, Header& out) {
  if (image.size() < kHeaderBytes) return false;
  out.width = (image[0] | (image[1] << 8)) + 1;
  out.height = (image[2] | (image[3] << 8)) + 1;
  return true;
}

void encode(int width, int height, std::span<const std::uint8_t> pixels, std::span<std::uint8_t> out) {
  const std::size_t row = row_bytes(width);
  const std::size_t plane = row / 4;
  const std::size_t total = kHeaderBytes + row * static_cast<std::size_t>(height) + 2;
  // Pixels are OR-ed in below, so old contents must be cleared first; this also zeroes the row
  // padding and the two closing bytes.
  std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(std::min(total, out.size())), std::uint8_t{0});
  out[0] = static_cast<std::uint8_t>((width - 1) & 0xFF);
  out[1] = static_cast<std::uint8_t>(((width - 1) >> 8) & 0xFF);
  out[2] = static_cast<std::uint8_t>((height - 1) & 0xFF);
  out[3] = static_cast<std::uint8_t>(((height - 1) >> 8) & 0xFF);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* r = out.data() + kHeaderBytes + row * static_cast<std::size_t>(y);
    for (int x = 0; x < width; ++x) {
      const std::uint8_t c =
          pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
      const std::size_t byte = static_cast<std::size_t>(x) >> 3;
      // Pixel x = 9 falls in byte 1 with mask 0x40; colour 10 (binary 1010) sets that bit in the
      // first and third planes.
      const auto mask = static_cast<std::uint8_t>(0x80 >> (x & 7));
      if (c & 8) r[byte] |= mask;
      if (c & 4) r[plane + byte] |= mask;
      if (c & 2) r[2 * plane + byte] |= mask;
      if (c & 1) r[3 * plane + byte] |= mask;
    }
  }
}

std::vector<std::uint8_t> encode(int width, int height, std::span<const std::uint8_t> pixels) {
  std::vector<std::uint8_t> out(kHeaderBytes + row_bytes(width) * static_cast<std::size_t>(height) + 2);
  encode(width, height, pixels, out);
  return out;
}

bool decode(std::span<const std::uint8_t> image, Header& header, int& rows_out, std::vector<std::uint8_t>& pixels) {
  if (!read_header(image, header)) return false;
  const std::size_t row = row_bytes(header.width);
  // read_header gives a width of at least 1, so row is at least 4 and never a zero divisor.
  const std::size_t available = (image.size() - kHeaderBytes) / row;
  rows_out = static_cast<int>(std::min<std::size_t>(available, static_cast<std::size_t>(header.height)));
  pixels.assign(static_cast<std::size_t>(rows_out) * static_cast<std::size_t>(header.width), 0);
  for (int y = 0; y < rows_out; ++y) {
    const std::uint8_t* r = image.data() + kHeaderBytes + row * static_cast<std::size_t>(y);
    for (int x = 0; x < header.width; ++x)
      pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(header.width) + static_cast<std::size_t>(x)] =
          pixel_in_row(r, row / 4, x);
  }
  return true;
}

}  // namespace heshbon::platform::image
