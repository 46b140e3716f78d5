// heshbon-picture: converts between PNG files and the program's picture and strip files.
//
//   heshbon-picture to-image IN.png OUT.dat [--size WxH] [--map]
//   heshbon-picture to-png IN.dat OUT.png [--size WxH]
//   heshbon-picture to-strip IN.png OUT.pic [--map]
//   heshbon-picture strip-to-png IN.pic OUT.png
//   heshbon-picture sheet OUT.png [--scale N] IN.dat...
//   heshbon-picture icon IN.dat OUT.png SIZE
//
// Every failure prints one line to standard error and exits with a non-zero code.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "picture_tools.h"
#include "platform/image_format.h"

namespace {

using heshbon::tools::IndexImage;

constexpr const char* kUsage =
    "Usage: heshbon-picture COMMAND ARGUMENTS\n"
    "Converts between PNG files and heshbon's picture files (64x64, pc1.dat to pc36.dat)\n"
    "and strip file (fl14.pic, 399x401).\n"
    "\n"
    "  to-image IN.png OUT.dat [--size WxH] [--map]   a PNG to a picture file\n"
    "  to-png IN.dat OUT.png [--size WxH]             a picture file to a PNG\n"
    "  to-strip IN.png OUT.pic [--map]                a 399x401 PNG to the strip file\n"
    "  strip-to-png IN.pic OUT.png                    the strip file to a 399x401 PNG\n"
    "  sheet OUT.png [--scale N] IN.dat...            a contact sheet of picture files\n"
    "  icon IN.dat OUT.png SIZE                       a picture as a SIZExSIZE icon (RGBA,\n"
    "                                                 the black background transparent)\n"
    "\n"
    "--size gives the picture size (default 64x64). Without --map a PNG may use only the\n"
    "16 screen colours (transparent pixels are black); --map takes the nearest screen\n"
    "colour for every pixel, without dithering.\n";

// Exit code 2 means the command line was wrong, 1 that the work itself failed.
constexpr int kUsageError = 2;
constexpr int kFailure = 1;

// Returns the code it is given, so a command can report and leave in one statement.
int fail(const std::string& message, int code = kFailure) {
  std::fprintf(stderr, "heshbon-picture: %s\n", message.c_str());
  return code;
}

// The command line after the command name. Files keep their order, and each command gives the
// positions its own meaning: the output is second for most commands but first for sheet.
struct Args {
  std::vector<std::string> files;
  int width = 64;
  int height = 64;
  int scale = 3;
  bool map = false;
  // Tells an explicit --size 64x64 from the default: to_strip refuses the option, and to_image
  // drops its hint about it.
  bool size_given = false;
};

// The whole text must be a number: "64a" stops before the end and fails, as do an empty text and a
// leading plus or space. A number out of range is still stored in out, so use out only after true.
bool parse_int(std::string_view text, int& out, int low, int high) {
  const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && p == text.data() + text.size() && out >= low && out <= high;
}

// A size on the screen whose image fits the 64 KB that ImageSize allows.
bool parse_size(std::string_view text, int& w, int& h) {
  // Splits at the first x, so "64x64x2" fails on its second part. Each side can be in range while
  // the image is still too large, which is why size_for has the last word.
  const auto x = text.find('x');
  return x != std::string_view::npos && parse_int(text.substr(0, x), w, 1, 640) &&
         parse_int(text.substr(x + 1), h, 1, 480) && heshbon::platform::image::size_for(w, h) != 0;
}

// Parses what follows the command; false with a message on a bad option.
bool parse_args(int argc, char** argv, Args& args, std::string& error) {
  // Starts after the program name and the command. Options and file names may be mixed in any
  // order, and a repeated option overrides the earlier one.
  for (int i = 2; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--map") {
      args.map = true;
    } else if (a == "--size" || a == "--scale") {
      if (i + 1 >= argc) {
        error = std::string(a) + " needs a value";
        return false;
      }
      // Stepping i here consumes the value, so that it is not taken for a file name on the next
      // round.
      const std::string_view v = argv[++i];
      if (a == "--size") {
        if (!parse_size(v, args.width, args.height)) {
          error = "--size takes WIDTHxHEIGHT within the 640x480 screen and 65535 image bytes, such as 64x64";
          return false;
        }
        args.size_given = true;
      } else if (!parse_int(v, args.scale, 1, 16)) {
        error = "--scale takes a whole number from 1 to 16";
        return false;
      }
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      // A lone "-" and an empty argument do not come here; they count as file names.
      error = "unknown option " + std::string(a);
      return false;
    } else {
      args.files.emplace_back(a);
    }
  }
  return true;
}

// Decodes to RGBA first and then reduces to colour indices; either step may fail and leaves its
// message in error. With map false, to_indices is asked for exact screen colours only.
bool read_png(const std::string& path, bool map, IndexImage& out, std::string& error) {
  heshbon::host::RgbaImage rgba;
  if (!heshbon::host::read_png_rgba(path, rgba, &error)) return false;
  return heshbon::tools::to_indices(rgba, map, path, out, error);
}

bool write_png(const std::string& path, const IndexImage& image, std::string& error) {
  return heshbon::host::write_indexed_png(path, image.width, image.height, image.px.data(), &error);
}

std::string size_text(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

// Checks the size in a PNG's header before its pixels are decoded, so a huge image is
// refused at once.
bool read_png_of_size(const std::string& path, int width, int height, const std::string& note, std::string& error) {
  int w = 0, h = 0;
  if (!heshbon::host::read_png_size(path, w, h, &error)) return false;
  if (w == width && h == height) return true;
  // A 32x32 file given to to-image without --size reads "a.png: 32x32 pixels, expected 64x64
  // (--size gives another size)".
  error = path + ": " + size_text(w, h) + " pixels, expected " + size_text(width, height) + note;
  return false;
}

// The size check must stay on the left of the ||, so that the pixels are decoded only when it
// passes. The output file is written last, after the input has been accepted.
int to_image(const Args& a) {
  if (a.files.size() != 2) return fail("to-image needs IN.png and OUT.dat", kUsageError);
  IndexImage image;
  std::string error;
  if (!read_png_of_size(a.files[0], a.width, a.height, a.size_given ? "" : " (--size gives another size)", error) ||
      !read_png(a.files[0], a.map, image, error))
    return fail(error);
  if (!heshbon::tools::write_file(a.files[1], heshbon::tools::encode_image(image), error)) return fail(error);
  return 0;
}

int to_png(const Args& a) {
  if (a.files.size() != 2) return fail("to-png needs IN.dat and OUT.png", kUsageError);
  std::vector<std::uint8_t> bytes;
  IndexImage image;
  std::string error, note;
  if (!heshbon::tools::read_file(a.files[0], bytes, error)) return fail(error);
  if (!heshbon::tools::decode_image(bytes, a.width, a.height, a.files[0], image, error, note)) return fail(error);
  // A note is not a failure: it goes to standard error, and the PNG is still written.
  if (!note.empty()) std::fprintf(stderr, "heshbon-picture: note: %s\n", note.c_str());
  if (!write_png(a.files[1], image, error)) return fail(error);
  return 0;
}

// Works as to_image does, but with the strip's fixed size, so a --size is refused rather than
// silently ignored.
int to_strip(const Args& a) {
  if (a.files.size() != 2) return fail("to-strip needs IN.png and OUT.pic", kUsageError);
  if (a.size_given) return fail("the strip is always 399x401; --size does not apply", kUsageError);
  IndexImage image;
  std::string error;
  if (!read_png_of_size(a.files[0], heshbon::tools::kStripWidth, heshbon::tools::kStripHeight, " for the strip",
                        error) ||
      !read_png(a.files[0], a.map, image, error))
    return fail(error);
  if (!heshbon::tools::write_file(a.files[1], heshbon::tools::encode_strip(image), error)) return fail(error);
  return 0;
}

// Needs no size from the command line, since decode_strip takes none.
int strip_to_png(const Args& a) {
  if (a.files.size() != 2) return fail("strip-to-png needs IN.pic and OUT.png", kUsageError);
  std::vector<std::uint8_t> bytes;
  IndexImage image;
  std::string error;
  if (!heshbon::tools::read_file(a.files[0], bytes, error)) return fail(error);
  if (!heshbon::tools::decode_strip(bytes, a.files[0], image, error)) return fail(error);
  if (!write_png(a.files[1], image, error)) return fail(error);
  return 0;
}

// The pictures side by side at 1x in the top row and enlarged below, on a grey
// background so that their black edges show.
int sheet(const Args& a) {
  if (a.files.size() < 2) return fail("sheet needs OUT.png and at least one picture file", kUsageError);
  constexpr int kPerRow = 12;
  constexpr int kGap = 4;
  constexpr std::uint8_t kBackground = 8;
  // The first file name is the output, the rest are pictures; the check above keeps n at 1 or
  // more.
  const int n = static_cast<int>(a.files.size()) - 1;
  const int columns = std::min(n, kPerRow);
  // Rounds up: 12 pictures take one row, 13 take two.
  const int rows = (n + kPerRow - 1) / kPerRow;
  // The distance from one picture to the next, gap included. At the default 64x64 and scale 3
  // these are 68 and 196, so two pictures make a sheet 4 + 2 * 196 = 396 wide and 4 + 68 + 196 =
  // 268 high.
  const int cell1 = a.width + kGap, cellN = a.width * a.scale + kGap;
  IndexImage out;
  out.width = kGap + columns * std::max(cell1, cellN);
  out.height = kGap + rows * (cell1 + cellN);
  out.px.assign(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height), kBackground);
  // Drops any pixel outside the sheet, so the copying loops need no bounds checks of their own.
  auto put = [&](int x, int y, std::uint8_t c) {
    if (x >= 0 && y >= 0 && x < out.width && y < out.height)
      out.px[static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) + static_cast<std::size_t>(x)] = c;
  };
  for (int k = 0; k < n; ++k) {
    std::vector<std::uint8_t> bytes;
    IndexImage image;
    std::string error, note;
    const std::string& path = a.files[static_cast<std::size_t>(k) + 1];
    // One unreadable picture ends the command before anything is written. A note from the decoder
    // is not printed here.
    if (!heshbon::tools::read_file(path, bytes, error)) return fail(error);
    if (!heshbon::tools::decode_image(bytes, a.width, a.height, path, image, error, note)) return fail(error);
    // Both copies of a picture share this left edge. At the default sizes picture 13, counted from
    // 0, is in column 1 of row 1, at x = 4 + 196 = 200 and y = 4 + 264 = 268.
    const int x0 = kGap + (k % kPerRow) * std::max(cell1, cellN);
    const int y0 = kGap + (k / kPerRow) * (cell1 + cellN);
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x) {
        put(x0 + x, y0 + y, image.at(x, y));
        // Each source pixel becomes a block of scale by scale pixels, below the small copy.
        for (int dy = 0; dy < a.scale; ++dy)
          for (int dx = 0; dx < a.scale; ++dx)
            put(x0 + x * a.scale + dx, y0 + cell1 + y * a.scale + dy, image.at(x, y));
      }
  }
  std::string error;
  if (!write_png(a.files[0], out, error)) return fail(error);
  return 0;
}

// Each icon pixel is the average of the picture area it covers, weighted by how much of
// it lies inside, with the black background as transparency: an enlargement by a whole
// factor repeats the pixels, a reduction smooths them.
int icon(const Args& a) {
  int size = 0;
  // The count is tested first, so files[2] exists when it is parsed. SIZE is a plain argument and
  // arrives among the file names.
  if (a.files.size() != 3 || !parse_int(a.files[2], size, 1, 1024))
    return fail("icon needs IN.dat, OUT.png and a SIZE from 1 to 1024", kUsageError);
  std::vector<std::uint8_t> bytes;
  IndexImage image;
  std::string error, note;
  if (!heshbon::tools::read_file(a.files[0], bytes, error)) return fail(error);
  if (!heshbon::tools::decode_image(bytes, a.width, a.height, a.files[0], image, error, note)) return fail(error);
  const heshbon::host::RgbaImage rgba = heshbon::tools::to_rgba(image);
  heshbon::host::RgbaImage out;
  out.width = out.height = size;
  out.rgba.resize(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4);
  // The overlap of the icon cell [i, i+1) with source pixel [s, s+1), in source pixels.
  auto overlap = [](int i, int s, int source, int target) {
    // Shrinking 64 pixels to 48, cell 1 covers 1.33 to 2.67 of the source: it overlaps pixel 1 by
    // 0.67 and pixel 2 by 0.67. Pixels that do not meet give a negative difference, which becomes
    // 0.
    const double lo = std::max(static_cast<double>(i) * source / target, static_cast<double>(s));
    const double hi = std::min(static_cast<double>(i + 1) * source / target, static_cast<double>(s + 1));
    return std::max(0.0, hi - lo);
  };
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      double sum[4] = {0, 0, 0, 0}, area = 0;
      // The source rows and columns the cell can touch, both ends included. The last may only
      // border on the cell, and then its weight is 0. The min keeps the final cell inside the
      // picture: for 64 to 48, cell 47 would otherwise reach row 64.
      const int sy0 = y * image.height / size, sy1 = std::min(image.height - 1, (y + 1) * image.height / size);
      const int sx0 = x * image.width / size, sx1 = std::min(image.width - 1, (x + 1) * image.width / size);
      for (int sy = sy0; sy <= sy1; ++sy)
        for (int sx = sx0; sx <= sx1; ++sx) {
          const double w = overlap(y, sy, image.height, size) * overlap(x, sx, image.width, size);
          // Counted before the background is skipped, so that background lowers the alpha.
          // Transparency is decided by colour index 0, not by the alpha in rgba.
          area += w;
          if (image.at(sx, sy) == 0) continue;  // the background: transparent
          const std::uint8_t* p = &rgba.rgba[(static_cast<std::size_t>(sy) * static_cast<std::size_t>(image.width) +
                                              static_cast<std::size_t>(sx)) *
                                             4];
          for (int c = 0; c < 3; ++c) sum[c] += w * p[c];
          // The covered part of the cell, which divides the colour sums and gives the alpha.
          sum[3] += w;
        }
      std::uint8_t* q =
          &out.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(size) + static_cast<std::size_t>(x)) * 4];
      // Colour is averaged over the covered part only (no dark fringe); alpha over the cell.
      for (int c = 0; c < 3; ++c) q[c] = static_cast<std::uint8_t>(sum[3] > 0 ? sum[c] / sum[3] + 0.5 : 0);
      // Adding 0.5 rounds to the nearest value. A cell half background and half a colour of 200
      // keeps 200 and gets alpha 255 * 0.5 + 0.5 = 128.
      q[3] = static_cast<std::uint8_t>(area > 0 ? 255.0 * sum[3] / area + 0.5 : 0);
    }
  if (!heshbon::host::write_rgba_png(a.files[1], out, &error)) return fail(error);
  return 0;
}

}  // namespace

// Runs one command and returns its exit code. With no command the usage text goes to standard
// error as a mistake; when asked for, it goes to standard output with code 0.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return kUsageError;
  }
  const std::string_view command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  Args args;
  std::string error;
  // Options are parsed before the command name is looked up, so a bad option is reported first
  // even when the command is unknown too.
  if (!parse_args(argc, argv, args, error)) return fail(error, kUsageError);
  if (command == "to-image") return to_image(args);
  if (command == "to-png") return to_png(args);
  if (command == "to-strip") return to_strip(args);
  if (command == "strip-to-png") return strip_to_png(args);
  if (command == "sheet") return sheet(args);
  if (command == "icon") return icon(args);
  return fail("unknown command " + std::string(command) + "; try heshbon-picture --help", kUsageError);
}
