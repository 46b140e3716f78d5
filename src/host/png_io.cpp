/*
 * Writes and reads PNG pictures through libpng, as palette indices or as RGBA bytes. Reading takes
 * two steps: the header comes first, then the caller picks an output format, sizes its buffers
 * from it and has libpng decode into them. Indexed writing uses libpng's row interface instead and
 * sends its bytes through an OutputFile, whose commit decides whether the write succeeded.
 */
#include "host/png_io.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "host/display/palette.h"
#include "host/output_file.h"
#include "platform/screen.h"

namespace heshbon::host {

namespace {
void set_error(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}
// Opens a PNG file for libpng's simplified reading.
bool begin_read(const std::filesystem::path& path, png_image& image, std::string* error) {
  // libpng's simplified interface needs a zeroed structure with its version set. When the begin
  // call fails, libpng has already released its state; after a success the caller must finish the
  // read or free the image.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str())) return true;
  set_error(error, path.string() + ": not a readable PNG file (" + image.message + ")");
  return false;
}

// The header's size against the limit on decoded pixels.
bool within_limit(const std::filesystem::path& path, png_image& image, std::string* error) {
  // Widened before multiplying: in 32 bits 65536 x 65536 would wrap to 0 and pass. Exactly 4096 x
  // 4096 is still accepted.
  if (static_cast<std::uint64_t>(image.width) * image.height <= kMaxPngPixels) return true;
  set_error(error, path.string() + ": " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                       " pixels, more than this program reads");
  // Freed here, so a caller can simply return when this gives false.
  png_image_free(&image);
  return false;
}
}  // namespace

bool read_png_size(const std::filesystem::path& path, int& width, int& height, std::string* error) {
  png_image image;
  if (!begin_read(path, image, error)) return false;
  // Capped at the largest int, so a huge header value cannot turn negative. The pixel limit is not
  // applied, as nothing is decoded.
  width = static_cast<int>(std::min<png_uint_32>(image.width, 0x7FFFFFFF));
  height = static_cast<int>(std::min<png_uint_32>(image.height, 0x7FFFFFFF));
  png_image_free(&image);
  return true;
}

bool write_indexed_png(const std::filesystem::path& path, int width, int height, const std::uint8_t* indices,
                       std::string* error) {
  OutputFile file;
  if (!file.open(path)) {
    set_error(error, path.string() + ": cannot write (" + file.error() + ")");
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // libpng reports an error by jumping back to this setjmp, which then returns nonzero and enters
  // the branch. Returning from there destroys the OutputFile, which abandons the unfinished
  // picture.
  if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    set_error(error, path.string() + ": cannot write the PNG");
    return false;
  }
  // The bytes go through the output file, which keeps the reason of a failed write.
  png_set_write_fn(
      png, &file,
      [](png_structp p, png_bytep data, png_size_t size) {
        // A failed write does not stop libpng: the OutputFile remembers the first failure, ignores
        // later bytes and makes commit() return false.
        static_cast<OutputFile*>(png_get_io_ptr(p))->write(data, size);
      },
      [](png_structp) {});
  // 8 bits an index, whatever the colour count, so a pixel's byte is its colour number.
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[16];
  for (int i = 0; i < 16; ++i) {
    // Each cast keeps the low 8 bits: 0xAA5500 gives red 0xAA, green 0x55 and blue 0x00.
    const std::uint32_t c = xrgb_colours()[static_cast<std::size_t>(i)];
    palette[i].red = static_cast<png_byte>(c >> 16);
    palette[i].green = static_cast<png_byte>(c >> 8);
    palette[i].blue = static_cast<png_byte>(c);
  }
  png_set_PLTE(png, info, palette, 16);
  png_write_info(png, info);
  // Rows are packed at one byte a pixel, so indices must hold width * height bytes.
  for (int y = 0; y < height; ++y)
    png_write_row(png, indices + static_cast<std::size_t>(y) * static_cast<std::size_t>(width));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Must follow png_write_end, which emits the closing chunk; errors kept during the rows surface
  // here.
  if (!file.commit()) {
    set_error(error, path.string() + ": cannot write (" + file.error() + ")");
    return false;
  }
  return true;
}

bool write_rgba_png(const std::filesystem::path& path, const RgbaImage& image, std::string* error) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGBA;
  // libpng takes only a pointer, so the length is checked first: 2 x 3 pixels need exactly 24
  // bytes.
  if (image.rgba.size() != PNG_IMAGE_SIZE(png)) {
    set_error(error, path.string() + ": the image holds the wrong number of bytes");
    return false;
  }
  if (!png_image_write_to_file(&png, path.c_str(), 0, image.rgba.data(), 0, nullptr)) {
    set_error(error, path.string() + ": cannot write the PNG (" + png.message + ")");
    png_image_free(&png);
    return false;
  }
  return true;
}

bool read_png_rgba(const std::filesystem::path& path, RgbaImage& out, std::string* error) {
  png_image image;
  // Either helper leaves nothing to free when it fails.
  if (!begin_read(path, image, error) || !within_limit(path, image, error)) return false;
  image.format = PNG_FORMAT_RGBA;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  // The size macro depends on the format, so the format has to be set before this. If decoding
  // fails, out has already been overwritten.
  out.rgba.assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    set_error(error, path.string() + ": " + image.message);
    png_image_free(&image);
    return false;
  }
  return true;
}

bool read_png_rgba(std::span<const std::uint8_t> bytes, RgbaImage& out) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
  image.format = PNG_FORMAT_RGBA;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgba.assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  return true;
}

bool read_png_indexed(const std::filesystem::path& path, IndexedImage& out, std::string* error) {
  png_image image;
  if (!begin_read(path, image, error) || !within_limit(path, image, error)) return false;
  // Until it is overwritten below, format describes the file itself, so the palette test has to
  // come first.
  if (!(image.format & PNG_FORMAT_FLAG_COLORMAP)) {
    set_error(error, path.string() + ": not a palette PNG");
    png_image_free(&image);
    return false;
  }
  image.format = PNG_FORMAT_RGB_COLORMAP;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.indices.assign(PNG_IMAGE_SIZE(image), 0);
  // Three bytes an entry, in the order red, green, blue.
  std::vector<std::uint8_t> colormap(PNG_IMAGE_COLORMAP_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, out.indices.data(), 0, colormap.data())) {
    set_error(error, path.string() + ": " + image.message);
    png_image_free(&image);
    return false;
  }
  out.palette.clear();
  // Stops at the entry count as well as the buffer's end. At i = 3, bytes 3 to 5 form colour 1:
  // AA, 55, 00 become 0xAA5500.
  for (std::size_t i = 0; i + 2 < colormap.size() && i / 3 < image.colormap_entries; i += 3)
    out.palette.push_back((static_cast<std::uint32_t>(colormap[i]) << 16) |
                          (static_cast<std::uint32_t>(colormap[i + 1]) << 8) | colormap[i + 2]);
  return true;
}

}  // namespace heshbon::host
