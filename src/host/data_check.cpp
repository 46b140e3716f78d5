#include "host/data_check.h"

#include <algorithm>
#include <optional>

#include "format/voc_reader.h"
#include "platform/image_format.h"

namespace heshbon::host {

namespace {

namespace image = platform::image;

// The program reads its pictures and the strip in records of this size.
constexpr std::size_t kRecord = 128;
// What checking a clip may read in all, its loops read again included: four times the
// largest file, more than a clip that plays kMostClipSeconds at 65535 Hz reads.
constexpr std::uint64_t kMostClipReading = 4 * static_cast<std::uint64_t>(kMostUserFileBytes);

std::string check_picture(std::span<const std::uint8_t> file) {
  image::Header header;
  if (file.size() != image::size_for(64, 64)) return "not a picture of 2054 bytes";
  if (!image::read_header(file, header) || header.width != 64 || header.height != 64) return "not a 64x64 picture";
  return {};
}

// The strip is read as activity 5 reads it: the file's size in records, split in four
// sections, and at the start of each the records of one 399x101 band.
std::string check_strip(std::span<const std::uint8_t> file) {
  image::Header header;
  const std::size_t band = image::size_for(399, 101) / kRecord * kRecord;
  const std::size_t section = file.size() / kRecord / 4 * kRecord;
  if (section < band) return "too short for the four bands of the strip";
  for (std::size_t i = 0; i < 4; ++i) {
    if (!image::read_header(file.subspan(i * section), header) || header.width != 399 || header.height != 101)
      return "not the strip's four 399x101 bands";
  }
  return {};
}

// The clip read to its end with the reader the program plays it with, its length added
// up piece by piece at each piece's rate.
std::string check_clip(std::span<const std::uint8_t> file) {
  format::MemorySource source(file);
  format::VocReader reader;
  if (reader.start(source) != 0) return "not a voice clip";
  std::vector<std::uint8_t> out(65536);
  double seconds = 0;
  for (;;) {
    const format::VocPiece piece = reader.next(out);
    switch (piece.kind) {
      case format::VocPiece::kError: return "a voice clip that cannot be read to its end";
      case format::VocPiece::kEnd: return {};
      case format::VocPiece::kSound:
      case format::VocPiece::kSilence:
        seconds += static_cast<double>(piece.count) / std::max(piece.rate.hz(), 1.0);
        break;
      case format::VocPiece::kPending: break;
    }
    if (seconds > kMostClipSeconds) return "plays for more than a minute, or repeats without end";
    if (source.bytes_read() > kMostClipReading) return "a voice clip that takes too long to read";
  }
}

}  // namespace

const std::vector<std::string>& program_data_files() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (int i = 1; i <= 36; ++i) n.push_back("pc" + std::to_string(i) + ".dat");
    n.insert(n.end(), {"fl14.pic", "tov.voc", "taut.voc"});
    return n;
  }();
  return names;
}

std::string check_data_file(std::string_view name, std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kMostUserFileBytes) return "larger than 4 MiB";
  if (name.ends_with(".dat")) return check_picture(bytes);
  if (name == "fl14.pic") return check_strip(bytes);
  if (name.ends_with(".voc")) return check_clip(bytes);
  return {};
}

}  // namespace heshbon::host
