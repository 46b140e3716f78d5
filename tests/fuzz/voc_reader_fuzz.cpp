// Fuzzes the VOC reader with any bytes as a clip. The clip must come to its end or to
// an error, each piece within its span and with a rate the card can be given, and the
// clip must not run for ever once its loops are left (the key loop's Enter and Tab).
#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "format/voc_reader.h"

namespace {

using heshbon::format::VocPiece;
using heshbon::format::VocReader;

// Leaving the loops every so often ends every clip; a clip still going after this many
// pieces hangs.
constexpr int kPieces = 2000000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  heshbon::format::MemorySource source(std::span(data, size));
  VocReader reader;
  if (reader.start(source) != 0) return 0;
  std::array<std::uint8_t, 8192> buffer;
  for (int i = 0; i < kPieces; ++i) {
    const std::size_t span = 1 + (static_cast<std::size_t>(i) * 7919u) % buffer.size();
    const VocPiece p = reader.next(std::span(buffer.data(), span));
    switch (p.kind) {
      case VocPiece::kEnd: return 0;
      case VocPiece::kError:
        if (p.error != 3 && p.error != 5 && p.error != 7) std::abort();
        return 0;
      case VocPiece::kSound:
      case VocPiece::kSilence:
        if (p.count == 0 || p.count > span) std::abort();
        if (p.rate.time_constant ? p.rate.value > 255 : (p.rate.value < 1 || p.rate.value > 65535)) std::abort();
        break;
      case VocPiece::kPending: break;
    }
    if (i % 64 == 63) reader.break_loop(i % 128 == 127);
  }
  std::abort();  // the clip did not end
}
