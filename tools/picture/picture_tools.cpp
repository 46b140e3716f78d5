/*
 * Converts between RGBA pixels, images made of screen colour numbers, and the picture and strip
 * files that hold them. to_indices takes a PNG's pixels either by exact match or through
 * nearest_colour, which compares colours in CIELAB; to_rgba goes the other way. The strip
 * functions cut the tall picture into overlapping bands or join them again, and leave the pixel
 * format itself to platform::image. Functions that can refuse their input return false and put one
 * line in error. The one thing kept between calls is the palette's CIELAB table, built when
 * nearest_colour first runs.
 */
#include "picture_tools.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include "host/input_file.h"
#include "host/output_file.h"
#include "platform/image_format.h"
#include "platform/screen.h"

namespace heshbon::tools {

namespace {

// The buffer fits exactly: the hash sign, six digits and the closing zero. The mask drops anything
// above 24 bits, which would need more digits.
std::string hex_colour(std::uint32_t rgb) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(rgb & 0xFFFFFF));
  return text;
}

std::string at_text(int x, int y) { return "(" + std::to_string(x) + ", " + std::to_string(y) + ")"; }

}  // namespace

std::optional<std::uint8_t> palette_index(std::uint32_t rgb) {
  const auto& palette = platform::vga_palette();
  // The whole 32-bit value is compared, so the byte above red must match as well. The lowest index
  // wins if a colour stands in the palette twice.
  for (std::size_t i = 0; i < palette.size(); ++i)
    if (palette[i] == rgb) return static_cast<std::uint8_t>(i);
  return std::nullopt;
}

namespace {

// A colour in CIELAB: l goes from 0 for black to about 100 for white, and a and b are close to 0
// for greys.
struct Lab {
  double l, a, b;
};

// Undoes the sRGB curve for one channel of 0 to 255, giving 0 to 1. The darkest values lie on a
// straight line: 10 gives v = 0.039 and is divided, 11 gives 0.043 and takes the power.
double linear(int c) {
  const double v = c / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// CIELAB's cube root, with a straight line for small t, where the root would be too steep. At t =
// 0 it gives 16/116, so that black comes out of to_lab with lightness 116 * 16/116 - 16 = 0.
double lab_f(double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0; }

// sRGB to CIELAB (D65 white).
Lab to_lab(int r, int g, int b) {
  const double lr = linear(r), lg = linear(g), lb = linear(b);
  // The divisors are the X and Z of the white point. They bring white to about 1 in x, y and z
  // alike, so the differences that make a and b vanish for greys.
  const double x = (0.4124 * lr + 0.3576 * lg + 0.1805 * lb) / 0.95047;
  const double y = 0.2126 * lr + 0.7152 * lg + 0.0722 * lb;
  const double z = (0.0193 * lr + 0.1192 * lg + 0.9505 * lb) / 1.08883;
  const double fx = lab_f(x), fy = lab_f(y), fz = lab_f(z);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

}  // namespace

std::uint8_t nearest_colour(int r, int g, int b) {
  // Distance in CIELAB: unlike distance in RGB it keeps purples purple and pinks pink
  // instead of turning them grey, and it keeps dark greens green.
  static const std::array<Lab, 16> palette_lab = [] {
    // Runs once, on the first call; later calls convert just the colour they are asked about.
    std::array<Lab, 16> out{};
    for (std::size_t i = 0; i < out.size(); ++i) {
      const std::uint32_t c = platform::vga_palette()[i];
      out[i] =
          to_lab(static_cast<int>((c >> 16) & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>(c & 0xFF));
    }
    return out;
  }();
  const Lab c = to_lab(r, g, b);
  std::uint8_t best = 0;
  double best_distance = 0;
  for (std::size_t i = 0; i < palette_lab.size(); ++i) {
    const Lab& p = palette_lab[i];
    // The squared distance is enough, as leaving out the root does not change which colour is
    // nearest.
    const double distance = (c.l - p.l) * (c.l - p.l) + (c.a - p.a) * (c.a - p.a) + (c.b - p.b) * (c.b - p.b);
    // The first entry sets the distance to beat. The strict comparison then keeps the lower colour
    // number on a tie.
    if (i == 0 || distance < best_distance) {
      best_distance = distance;
      best = static_cast<std::uint8_t>(i);
    }
  }
  return best;
}

// Refusals up to the colour count leave out as it was; one in the pixel loop comes after out has
// been resized and partly filled, so use out only when this returns true.
bool to_indices(const host::RgbaImage& in, bool map, const std::string& name, IndexImage& out, std::string& error) {
  const std::size_t count = static_cast<std::size_t>(in.width) * static_cast<std::size_t>(in.height);
  if (in.rgba.size() != count * 4) {
    error = name + ": the image data is incomplete";
    return false;
  }
  // The colours are counted first so that a picture with too many is refused with their number,
  // not with its first stray pixel. Fully transparent pixels are left out, since their hidden RGB
  // value never reaches the result.
  if (!map) {
    std::set<std::uint32_t> colours;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t* p = &in.rgba[i * 4];
      if (p[3] == 0) continue;
      colours.insert((static_cast<std::uint32_t>(p[0]) << 16) | (static_cast<std::uint32_t>(p[1]) << 8) | p[2]);
    }
    if (colours.size() > 16) {
      error = name + ": " + std::to_string(colours.size()) +
              " colours, but the screen has 16; use --map to map them to the nearest screen colours";
      return false;
    }
  }
  out.width = in.width;
  out.height = in.height;
  // Filling with 0 settles the transparent pixels in advance: without map, the loop just skips
  // them.
  out.px.assign(count, 0);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = &in.rgba[i * 4];
    const int x = static_cast<int>(i % static_cast<std::size_t>(in.width));
    const int y = static_cast<int>(i / static_cast<std::size_t>(in.width));
    if (map) {
      // Edge pixels count as background below half cover and as their own colour above:
      // blending them with black would give a fringe of stray dark colours.
      out.px[i] = p[3] < 128 ? 0 : nearest_colour(p[0], p[1], p[2]);
      continue;
    }
    if (p[3] == 0) continue;
    if (p[3] != 255) {
      error = name + ": the pixel at " + at_text(x, y) + " is partly transparent; use --map to map it";
      return false;
    }
    const std::uint32_t rgb = (static_cast<std::uint32_t>(p[0]) << 16) | (static_cast<std::uint32_t>(p[1]) << 8) | p[2];
    const auto index = palette_index(rgb);
    if (!index) {
      error = name + ": the colour " + hex_colour(rgb) + " at " + at_text(x, y) +
              " is not one of the 16 screen colours; use --map to map it";
      return false;
    }
    out.px[i] = *index;
  }
  return true;
}

host::RgbaImage to_rgba(const IndexImage& in) {
  host::RgbaImage out;
  out.width = in.width;
  out.height = in.height;
  out.rgba.resize(in.px.size() * 4);
  const auto& palette = platform::vga_palette();
  for (std::size_t i = 0; i < in.px.size(); ++i) {
    // The mask keeps a number above 15 from reading past the 16 colours; 17, for example, is drawn
    // as colour 1.
    const std::uint32_t c = palette[in.px[i] & 15];
    out.rgba[i * 4] = static_cast<std::uint8_t>(c >> 16);
    out.rgba[i * 4 + 1] = static_cast<std::uint8_t>(c >> 8);
    out.rgba[i * 4 + 2] = static_cast<std::uint8_t>(c);
    // Opaque, because to_indices without map would take alpha 0 as background and refuse any other
    // value below 255.
    out.rgba[i * 4 + 3] = 255;
  }
  return out;
}

std::vector<std::uint8_t> encode_image(const IndexImage& in) {
  return platform::image::encode(in.width, in.height, in.px);
}

bool decode_image(std::span<const std::uint8_t> file, int width, int height, const std::string& name, IndexImage& out,
                  std::string& error, std::string& note) {
  platform::image::Header header;
  if (!platform::image::read_header(file, header)) {
    error = name + ": too short for an image (" + std::to_string(file.size()) + " bytes)";
    return false;
  }
  if (header.width != width || header.height != height) {
    error = name + ": a " + std::to_string(header.width) + "x" + std::to_string(header.height) + " image, expected " +
            std::to_string(width) + "x" + std::to_string(height);
    return false;
  }
  // Counts the header and the rows but not the 2 bytes that end an image, so a file lacking just
  // those gets no note.
  const std::size_t needed =
      platform::image::kHeaderBytes + platform::image::row_bytes(width) * static_cast<std::size_t>(height);
  // A copy, because the caller's span cannot grow, and a short file has to be filled up with zeros
  // before decode sees it.
  std::vector<std::uint8_t> whole(file.begin(), file.end());
  note.clear();
  if (whole.size() < needed) {
    note = name + ": ends " + std::to_string(needed - whole.size()) +
           " bytes before the image does; the missing pixels are taken as black";
    whole.resize(needed, 0);
  }
  int rows = 0;
  platform::image::decode(whole, header, rows, out.px);
  out.width = header.width;
  out.height = rows;
  return true;
}

// The strip must be the full 399x401 pixels, which is not checked here: the last band reads rows
// 300 to 400.
std::vector<std::uint8_t> encode_strip(const IndexImage& strip) {
  const std::size_t band_bytes = platform::image::size_for(kStripWidth, kBandHeight);
  // Rounds up to whole records: an image of 300 bytes would get a section of 384. The bytes after
  // the image stay 0.
  const std::size_t section = (band_bytes + kRecord - 1) / kRecord * kRecord;
  std::vector<std::uint8_t> file(section * kBands, 0);
  for (int band = 0; band < kBands; ++band) {
    IndexImage part;
    part.width = kStripWidth;
    part.height = kBandHeight;
    // Bands start 100 rows apart but are 101 rows high, so row 100 is written both as the end of
    // the first band and as the start of the second.
    const auto first = strip.px.begin() + static_cast<std::ptrdiff_t>(band * (kBandHeight - 1) * kStripWidth);
    part.px.assign(first, first + kBandHeight * kStripWidth);
    const std::vector<std::uint8_t> image = encode_image(part);
    std::copy(image.begin(), image.end(), file.begin() + static_cast<std::ptrdiff_t>(section * band));
  }
  return file;
}

bool decode_strip(std::span<const std::uint8_t> file, const std::string& name, IndexImage& out, std::string& error) {
  // The program reads ImageSize div 128 records from the start of each section.
  const std::size_t read_records = platform::image::size_for(kStripWidth, kBandHeight) / kRecord;
  // The section size comes from the file's length, so files with wider padding are read too. Both
  // divisions round down: 635 records give sections of 158, and the 3 left over fall to the last
  // band.
  const std::size_t section_records = file.size() / kRecord / kBands;
  if (section_records < read_records) {
    error = name + ": " + std::to_string(file.size()) + " bytes give sections of " + std::to_string(section_records) +
            " records, but each must hold a band of " + std::to_string(read_records) + " records";
    return false;
  }
  const std::size_t section = section_records * kRecord;
  out.width = kStripWidth;
  out.height = kStripHeight;
  out.px.assign(static_cast<std::size_t>(kStripWidth) * kStripHeight, 0);
  for (int band = 0; band < kBands; ++band) {
    // A band's last row is the next band's first; the last band's lies in bytes the
    // program does not read and may be missing, so it is taken as far as the file holds it.
    const std::size_t start = section * static_cast<std::size_t>(band);
    const std::size_t end = band + 1 < kBands ? start + section : file.size();
    platform::image::Header header;
    int rows = 0;
    std::vector<std::uint8_t> pixels;
    platform::image::decode(file.subspan(start, end - start), header, rows, pixels);
    // This has to come before the copy, which counts on rows of exactly kStripWidth pixels.
    if (header.width != kStripWidth || header.height != kBandHeight) {
      error = name + ": band " + std::to_string(band + 1) + " is a " + std::to_string(header.width) + "x" +
              std::to_string(header.height) + " image, expected " + std::to_string(kStripWidth) + "x" +
              std::to_string(kBandHeight);
      return false;
    }
    // The first three bands give 100 rows each and the last up to 101, which makes 401. Rows
    // missing from the last band stay colour 0.
    const int keep = std::min(rows, band + 1 < kBands ? kBandHeight - 1 : kBandHeight);
    std::copy(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(keep * kStripWidth),
              out.px.begin() + static_cast<std::ptrdiff_t>(band * (kBandHeight - 1) * kStripWidth));
  }
  return true;
}

// On failure out keeps its former contents.
bool read_file(const std::string& path, std::vector<std::uint8_t>& out, std::string& error) {
  std::string reason;
  const auto bytes = host::read_whole_file(path, reason);
  if (!bytes) {
    error = path + ": cannot read (" + reason + ")";
    return false;
  }
  out.assign(bytes->begin(), bytes->end());
  return true;
}

bool write_file(const std::string& path, std::span<const std::uint8_t> bytes, std::string& error) {
  host::OutputFile out;
  // A failed open is not reported here: the write is skipped, and the result of commit decides for
  // all the steps.
  if (out.open(path)) out.write(bytes.data(), bytes.size());
  if (!out.commit()) {
    error = path + ": cannot write (" + out.error() + ")";
    return false;
  }
  return true;
}

}  // namespace heshbon::tools
