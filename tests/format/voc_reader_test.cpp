// The VOC reader: blocks, rates, loops and malformed clips.
#include "format/voc_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sound/voc_files.h"

namespace heshbon {
namespace {

using format::VocPiece;
using format::VocReader;
using format::VoiceRate;
using test::kTc8000;
using test::samples;
using test::Voc;

// Feeds in-memory clips to the VOC reader and compares what comes out with expected text. Memory
// is the byte source a test hands to start(), and next() then draws on it, so it must outlive the
// reading. The table-driven tests go through read_all, which calls next() until an end or error
// piece and joins the pieces into one string. The tests of a failed read and of breaking a loop
// drive the reader themselves, because they need the DOS error, the pass number or a call between
// pieces.
class Memory final : public format::ByteSource {
 public:
  explicit Memory(std::vector<std::uint8_t> b) : bytes(std::move(b)) {}
  std::optional<std::size_t> read(std::span<std::uint8_t> buf, int& error) override {
    // The count goes up only while failures are switched on. With 2, reads 0 and 1 succeed, and
    // the third and every later one fail.
    if (fail_reads_after >= 0 && reads++ >= fail_reads_after) {
      error = 30;
      return std::nullopt;
    }
    // Seeking past the end is allowed, so the position is compared before subtracting; otherwise
    // the unsigned difference would wrap to a huge count. At or past the end the read succeeds
    // with 0 bytes.
    const std::size_t n = at < bytes.size() ? std::min(buf.size(), bytes.size() - at) : 0;
    // An empty vector or span may have a null data(), which memcpy must not be given even for 0
    // bytes.
    if (n > 0) std::memcpy(buf.data(), bytes.data() + at, n);
    at += n;
    return n;
  }
  bool seek(std::uint64_t offset, int&) override {
    at = offset;
    return true;
  }
  std::vector<std::uint8_t> bytes;
  std::uint64_t at = 0;
  // Negative means that no read fails.
  int fail_reads_after = -1;
  int reads = 0;
};

// Reads a whole clip: the pieces as "S3@131" (sound, count, rate) or "Z..." (silence),
// ending with "end" or "error 7".
std::string read_all(Memory& src, std::size_t span = 4096, int limit = 1000) {
  VocReader r;
  if (const int e = r.start(src); e != 0) return "start " + std::to_string(e);
  std::vector<std::uint8_t> buf(span);
  std::string out;
  // The limit keeps a reader that never reaches an end from hanging the test; the trace then
  // finishes with "...", which matches no expected string.
  for (int i = 0; i < limit; ++i) {
    const VocPiece p = r.next(buf);
    // A time constant prints as "@131" and a rate in hertz as "@hz22050", so a case also checks
    // which form the reader reports.
    const std::string rate = (p.rate.time_constant ? "@" : "@hz") + std::to_string(p.rate.value);
    switch (p.kind) {
      case VocPiece::kSound: out += "S" + std::to_string(p.count) + rate + (p.in_loop ? "L" : "") + " "; break;
      case VocPiece::kSilence: out += "Z" + std::to_string(p.count) + rate + " "; break;
      case VocPiece::kPending: out += "P "; break;
      case VocPiece::kEnd: return out + "end";
      case VocPiece::kError: return out + "error " + std::to_string(p.error);
    }
  }
  return out + "...";
}

TEST(VocReader, ReadsTheBlocksOfAClip) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> clip;
    std::string pieces;
  };
  // In the extended block, A6 D2 is the little-endian word 53926, and 256000000 / (65536 - 53926)
  // gives 22050 Hz; the following sound block's own constant, 0, must not replace it. The 5000
  // samples come as 4096 and 904 because read_all's default buffer holds 4096.
  const Case cases[] = {
      {"sound", Voc().sound(kTc8000, samples(10)).end().bytes, "S10@131 end"},
      {"no terminator", Voc().sound(kTc8000, samples(10)).bytes, "S10@131 end"},
      {"header longer than 26", Voc(40).sound(kTc8000, samples(3)).end().bytes, "S3@131 end"},
      {"split by the span", Voc().sound(kTc8000, samples(5000)).end().bytes, "S4096@131 S904@131 end"},
      {"continued, silence, marker, text",
       Voc()
           .sound(kTc8000, samples(4))
           .more(samples(2))
           .silence(9, 156)
           .marker(3)
           .block(5, {'h', 'i', 0})
           .block(42, {1, 2, 3})
           .sound(100, samples(1))
           .end()
           .bytes,
       "S4@131 S2@131 Z10@156 S1@100 end"},
      {"extended block gives the rate", Voc().block(8, {0xA6, 0xD2, 0, 0}).sound(0, samples(3)).end().bytes,
       "S3@hz22050 end"},
      {"rate in Hz", Voc().sound9(11025, samples(7)).end().bytes, "S7@hz11025 end"},
      {"repeat 2: three passes",
       Voc().repeat(2).sound(kTc8000, samples(2)).end_repeat().sound(kTc8000, samples(1)).end().bytes,
       "S2@131L S2@131L S2@131L S1@131 end"},
      {"empty endless loop ends", Voc().repeat(0xFFFF).marker(1).end_repeat().sound(kTc8000, samples(1)).end().bytes,
       "S1@131 end"},
      {"zero-length blocks", Voc().sound(kTc8000, {}).more({}).more({}).more(samples(1)).end().bytes, "S1@131 end"},
      {"repeat end without a start", Voc().end_repeat().sound(kTc8000, samples(1)).end().bytes, "S1@131 end"},
      {"empty clip", Voc().end().bytes, "end"},
  };
  for (const Case& c : cases) {
    Memory src(c.clip);
    EXPECT_EQ(read_all(src), c.pieces) << c.name;
  }
}

TEST(VocReader, MalformedClipsEndWithAnError) {
  std::vector<std::uint8_t> wrong_signature = Voc().sound(kTc8000, samples(2)).end().bytes;
  // Only the case of one letter changes, so the signature must match exactly.
  wrong_signature[0] = 'c';
  std::vector<std::uint8_t> truncated = Voc().sound(kTc8000, samples(100)).end().bytes;
  // The cut removes the terminator and 49 of the 100 samples. The 51 left are still delivered as
  // sound before the error.
  truncated.resize(truncated.size() - 50);
  std::vector<std::uint8_t> short_offset = Voc().bytes;
  // Byte 20 is the low byte of the header size, which becomes 10, less than the fixed header
  // itself.
  short_offset[20] = 10;
  const struct Case {
    const char* name;
    std::vector<std::uint8_t> clip;
    std::string pieces;
  } cases[] = {
      {"not a voice file", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, "start 7"},
      {"empty file", {}, "start 7"},
      {"wrong signature", wrong_signature, "start 7"},
      {"header size below 26", short_offset, "start 7"},
      {"truncated sound", truncated, "S51@131 error 7"},
      {"truncated block header",
       [] {
         auto b = Voc().bytes;
         b.push_back(1);
         // A block type and just one of the three bytes of its size.
         b.push_back(9);
         return b;
       }(),
       "error 7"},
      {"packed samples", Voc().sound(kTc8000, samples(4), 1).end().bytes, "error 7"},
      {"stereo extended", Voc().block(8, {0xA6, 0xD2, 0, 1}).sound(0, samples(3)).end().bytes, "error 7"},
      {"16-bit", Voc().sound9(11025, samples(8), 16, 1, 4).end().bytes, "error 7"},
      {"rate 0", Voc().sound9(0, samples(8)).end().bytes, "error 7"},
      {"continued without sound", Voc().more(samples(3)).end().bytes, "error 7"},
      {"sound block too short", Voc().block(1, {kTc8000}).end().bytes, "error 7"},
      {"silence too short", Voc().block(3, {1, 0}).end().bytes, "error 7"},
      {"nested loops", Voc().repeat(1).repeat(1).end().bytes, "error 7"},
  };
  for (const Case& c : cases) {
    Memory src(c.clip);
    EXPECT_EQ(read_all(src), c.pieces) << c.name;
  }
}

TEST(VocReader, AFailedReadGivesError3WithTheDosError) {
  Memory src(Voc().sound(kTc8000, samples(10)).end().bytes);
  src.fail_reads_after = 2;  // the header and the block's type byte
  VocReader r;
  ASSERT_EQ(r.start(src), 0);
  std::vector<std::uint8_t> buf(100);
  const VocPiece p = r.next(buf);
  EXPECT_EQ(p.kind, VocPiece::kError);
  EXPECT_EQ(p.error, 3);
  EXPECT_EQ(p.dos_error, 30);
  Memory first(Voc().end().bytes);
  // Now the very first read fails, so start() itself returns 3. It has no piece to carry the DOS
  // code, which is why dos_error() is asked. The same reader is started again after its earlier
  // error.
  first.fail_reads_after = 0;
  EXPECT_EQ(r.start(first), 3);
  EXPECT_EQ(r.dos_error(), 30);
}

TEST(VocReader, EachCallDoesBoundedWork) {
  Voc many;
  // Markers yield no piece, so a long run of them makes next() return pending pieces instead of
  // working through them all in one call.
  for (int i = 0; i < 1000; ++i) many.marker(static_cast<std::uint16_t>(i));
  many.sound(kTc8000, samples(1)).end();
  Memory src(many.bytes);
  const std::string pieces = read_all(src);
  EXPECT_EQ(pieces.substr(pieces.size() - 10), "S1@131 end");
  // No other piece's text contains a 'P', so counting the letter counts the pending calls.
  EXPECT_EQ(std::count(pieces.begin(), pieces.end(), 'P'), 1000 / VocReader::kBlocksPerCall);
}

TEST(VocReader, BreakingTheLoop) {
  const auto clip = Voc()
                        .sound(kTc8000, samples(1))
                        .repeat(0xFFFF)
                        .sound(kTc8000, samples(3))
                        .sound(kTc8000, samples(2))
                        .end_repeat()
                        .sound(kTc8000, samples(5))
                        .end()
                        .bytes;
  std::vector<std::uint8_t> buf(4096);
  // Takes up to n pieces and stops early at the end. The reader keeps its place between calls, so
  // a test can break the loop partway through a pass.
  auto counts = [&](VocReader& r, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
      const VocPiece p = r.next(buf);
      s += p.kind == VocPiece::kEnd ? "end"
                                    : std::to_string(p.count) + (p.in_loop ? "L" + std::to_string(p.pass) : "") + " ";
      if (p.kind == VocPiece::kEnd) break;
    }
    return s;
  };
  {
    Memory src(clip);
    VocReader r;
    ASSERT_EQ(r.start(src), 0);
    // The fourth piece opens pass 1, so the break comes while that pass's 2-sample sound is still
    // unplayed.
    EXPECT_EQ(counts(r, 4), "1 3L0 2L0 3L1 ");
    r.break_loop(true);  // the rest of the pass is skipped
    EXPECT_EQ(counts(r, 3), "5 end");
  }
  {
    Memory src(clip);
    VocReader r;
    ASSERT_EQ(r.start(src), 0);
    EXPECT_EQ(counts(r, 4), "1 3L0 2L0 3L1 ");
    r.break_loop(false);  // the pass is finished first
    // The remaining sound still counts as part of pass 1; only then does the reader go on to the 5
    // samples after the loop.
    EXPECT_EQ(counts(r, 3), "2L1 5 end");
  }
}

}  // namespace
}  // namespace heshbon
