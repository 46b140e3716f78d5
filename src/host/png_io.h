// PNG files for the screen's colour indices: frames of the headless host, and the
// picture converter's input and output.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace heshbon::host {

// Writes an 8-bit indexed PNG whose palette is the 16 screen colours, so each pixel's
// index is its colour number. Returns false (with a message in *error) on failure.
bool write_indexed_png(const std::filesystem::path& path, int width, int height, const std::uint8_t* indices,
                       std::string* error = nullptr);

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // 4 bytes a pixel, row-major
};

// Writes an 8-bit RGBA PNG. Returns false (with a message in *error) on failure.
bool write_rgba_png(const std::filesystem::path& path, const RgbaImage& image, std::string* error = nullptr);

// The most pixels a PNG may have to be read (64 MB as RGBA); larger ones are refused from
// their header, before anything is decoded.
inline constexpr std::uint64_t kMaxPngPixels = 4096 * 4096;

// The width and height in a PNG's header, read without decoding the image.
bool read_png_size(const std::filesystem::path& path, int& width, int& height, std::string* error = nullptr);

// Reads any PNG as 8-bit RGBA.
bool read_png_rgba(const std::filesystem::path& path, RgbaImage& out, std::string* error = nullptr);
// The same for a PNG held in memory.
bool read_png_rgba(std::span<const std::uint8_t> bytes, RgbaImage& out);

struct IndexedImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> indices;
  std::vector<std::uint32_t> palette;  // 0xRRGGBB
};

// Reads a palette PNG as its indices and palette; false for a PNG without a palette.
bool read_png_indexed(const std::filesystem::path& path, IndexedImage& out, std::string* error = nullptr);

}  // namespace heshbon::host
