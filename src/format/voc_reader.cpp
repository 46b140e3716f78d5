/*
 * Reads a VOC clip from a ByteSource block by block and hands out its sound and silence in pieces
 * no larger than the caller's buffer. start() binds the source and checks the header; next() then
 * runs a small state machine, in which next_block() parses a block and sets up what sound_piece()
 * and silence_piece() drain. A helper that returns no value means "carry on", while a piece goes
 * straight to the caller. position_ follows the source's offset, so that block ends and loop
 * starts can be sought. Once the clip has ended or failed, next() keeps returning final_.
 */
#include "format/voc_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace heshbon::format {

namespace {
// The midpoint of unsigned 8-bit samples, where the wave is at rest.
constexpr std::uint8_t kSilent = 128;

std::uint32_t le16(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8);
}
std::uint32_t le24(const std::uint8_t* p) { return le16(p) | (static_cast<std::uint32_t>(p[2]) << 16); }
std::uint32_t le32(const std::uint8_t* p) { return le24(p) | (static_cast<std::uint32_t>(p[3]) << 24); }
}  // namespace

// The end of the bytes reads as 0, not as a failure. read_ keeps adding up across seeks, unlike
// at_.
std::optional<std::size_t> MemorySource::read(std::span<std::uint8_t> buf, int& /*error*/) {
  if (at_ >= bytes_.size()) return 0;
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), bytes_.size() - at_));
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), n, buf.begin());
  at_ += n;
  read_ += n;
  return n;
}

// An offset past the end is accepted; the next read then returns 0.
bool MemorySource::seek(std::uint64_t offset, int& /*error*/) {
  at_ = offset;
  return true;
}

VocPiece VocReader::fail(int error, int dos_error) {
  done_ = true;
  final_ = VocPiece{};
  final_.kind = VocPiece::kError;
  final_.error = error;
  final_.dos_error = dos_error;
  dos_error_ = dos_error;
  return final_;
}

VocPiece VocReader::finish() {
  done_ = true;
  final_ = VocPiece{};
  return final_;
}

// Takes a short read as a malformed clip, so it suits headers and fixed fields, not sound data,
// which may arrive in parts.
bool VocReader::read_exact(std::span<std::uint8_t> buf, VocPiece& failure) {
  int error = 0;
  const auto got = source_->read(buf, error);
  if (!got) {
    failure = fail(3, error);
    return false;
  }
  position_ += *got;
  if (*got < buf.size()) {
    failure = fail(7, 0);  // the file ends inside a block
    return false;
  }
  return true;
}

bool VocReader::skip_to(std::uint64_t offset, VocPiece& failure) {
  int error = 0;
  if (!source_->seek(offset, error)) {
    failure = fail(5, error);
    return false;
  }
  position_ = offset;
  return true;
}

// Returns 0 or the error code. The source is kept by pointer, so it must outlive the reading.
int VocReader::start(ByteSource& source) {
  *this = VocReader{};
  source_ = &source;
  done_ = false;
  std::array<std::uint8_t, kHeaderSize> header{};
  int error = 0;
  const auto got = source.read(header, error);
  if (!got) return fail(3, error).error;
  position_ = *got;
  if (*got < header.size() || std::memcmp(header.data(), kVocSignature, kVocSignatureSize) != 0)
    return fail(7, 0).error;
  const std::uint32_t first_block = le16(&header[20]);
  if (first_block < kHeaderSize) return fail(7, 0).error;
  VocPiece failure;
  if (first_block != position_ && !skip_to(first_block, failure)) return failure.error;
  return 0;
}

// At once, the rest of the pass is skipped up to the loop's end block; otherwise the current pass
// plays out as the last one.
void VocReader::break_loop(bool at_once) {
  if (!loop_active_) return;
  if (at_once) {
    loop_skipping_ = true;
  } else {
    loop_endless_ = false;
    loop_left_ = 0;
  }
}

VocPiece VocReader::next(std::span<std::uint8_t> out) {
  // Bounds the work of one call: a long run of blocks without sound returns kPending, and the next
  // call carries on from there.
  int blocks = kBlocksPerCall;
  for (;;) {
    if (done_) return final_;
    // Checked before any read, since a read of no bytes would look like the end of the file.
    if (out.empty()) return VocPiece{VocPiece::kPending};
    std::optional<VocPiece> piece;
    switch (state_) {
      case State::kSound: piece = sound_piece(out); break;
      case State::kSilence: piece = silence_piece(out); break;
      case State::kBlock:
        if (blocks-- == 0) return VocPiece{VocPiece::kPending, 0, sound_rate_, loop_active_, loop_pass_};
        piece = next_block();
        break;
    }
    if (piece) return *piece;
  }
}

std::optional<VocPiece> VocReader::sound_piece(std::span<std::uint8_t> out) {
  // A skipped loop leaves sound unread, so the source must be moved to the block's end before the
  // next header is read.
  if (block_left_ == 0 || loop_skipping_) {
    state_ = State::kBlock;
    return to_block_end();
  }
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(block_left_, out.size()));
  int error = 0;
  const auto got = source_->read(out.first(want), error);
  if (!got) return fail(3, error);
  if (*got == 0) return fail(7, 0);  // the file ends inside the block
  // A short read is fine here: only the bytes received are counted, and later calls fetch the
  // rest.
  position_ += *got;
  block_left_ -= *got;
  if (loop_active_) loop_produced_ = true;
  return VocPiece{VocPiece::kSound, *got, sound_rate_, loop_active_, loop_pass_};
}

std::optional<VocPiece> VocReader::silence_piece(std::span<std::uint8_t> out) {
  // No seek is needed, as the source was moved to the block's end when the silence was set up.
  if (silence_left_ == 0 || loop_skipping_) {
    state_ = State::kBlock;
    return std::nullopt;
  }
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(silence_left_, out.size()));
  std::fill_n(out.begin(), n, kSilent);
  silence_left_ -= static_cast<std::uint32_t>(n);
  if (loop_active_) loop_produced_ = true;
  return VocPiece{VocPiece::kSilence, n, silence_rate_, loop_active_, loop_pass_};
}

std::optional<VocPiece> VocReader::to_block_end() {
  VocPiece failure;
  if (position_ != block_end_ && !skip_to(block_end_, failure)) return failure;
  return std::nullopt;
}

std::optional<VocPiece> VocReader::next_block() {
  std::uint8_t type = 0;
  int error = 0;
  const auto got = source_->read({&type, 1}, error);
  if (!got) return fail(3, error);
  if (*got == 0) return finish();  // the end of the file ends the clip as a terminator does
  position_ += 1;
  if (type == 0) return finish();
  std::array<std::uint8_t, 12> head{};
  VocPiece failure;
  if (!read_exact(std::span(head).first(3), failure)) return failure;
  const std::uint32_t size = le24(head.data());
  // The size counts from after the four header bytes: a block at 26 with size 100 ends at 30 + 100
  // = 130.
  block_end_ = position_ + size;
  // The fixed part of each block type; a block too short for it is malformed.
  std::size_t fixed = 0;
  switch (type) {
    case 1: fixed = 2; break;
    case 3: fixed = 3; break;
    case 4:
    case 6: fixed = 2; break;
    case 8: fixed = 4; break;
    case 9: fixed = 12; break;
    default: break;
  }
  // Must come before size - 2 and size - 12 below, which would wrap around on a shorter block.
  if (size < fixed) return fail(7, 0);
  if (fixed > 0 && !read_exact(std::span(head).first(fixed), failure)) return failure;

  switch (type) {
    case 1: {
      if (!extended_) return begin_sound(VoiceRate{true, head[0]}, head[1] == 0, size - 2);  // 8-bit unsigned
      // The settings of a type 8 block replace the rate and format of the next type 1 block only.
      extended_ = false;
      return begin_sound(extended_rate_, extended_ok_, size - 2);
    }
    case 2:
      if (!have_sound_rate_) return fail(7, 0);  // continues no sound
      block_left_ = size;
      state_ = State::kSound;
      return std::nullopt;
    case 3:
      // The length is stored less one: 0 means 1 sample, 65535 means 65536.
      silence_left_ = le16(head.data()) + 1;
      silence_rate_ = VoiceRate{true, head[2]};
      state_ = State::kSilence;
      return to_block_end();
    case 6: return loop_begin(le16(head.data()));
    case 7: return loop_end();
    case 8: {
      const std::uint32_t divisor = 65536u - le16(head.data());
      // The divisor lies between 1 and 65536, never 0, and adding half of it rounds to the
      // nearest: a stored 54016 gives 11520, hence 22222 Hz.
      const std::uint32_t hz = (256000000u + divisor / 2) / divisor;  // mono: 256000000 / (65536 - tc)
      extended_ = true;
      // An unplayable format is only noted here; it becomes an error when a type 1 block comes to
      // use it.
      extended_ok_ = head[2] == 0 && head[3] == 0 && hz >= 1 && hz <= 65535;  // 8-bit mono
      extended_rate_ = VoiceRate{false, hz};
      return to_block_end();
    }
    case 9: {
      const std::uint32_t hz = le32(head.data());
      const bool playable = head[4] == 8 && head[5] == 1 && le16(&head[6]) == 0 && hz >= 1 && hz <= 65535;
      return begin_sound(VoiceRate{false, hz}, playable, size - 12);
    }
    default: return to_block_end();  // 4 marker, 5 text and types this reader does not know
  }
}

std::optional<VocPiece> VocReader::begin_sound(VoiceRate rate, bool playable, std::uint64_t bytes) {
  if (!playable) return fail(7, 0);
  sound_rate_ = rate;
  have_sound_rate_ = true;
  block_left_ = bytes;
  state_ = State::kSound;
  return std::nullopt;
}

// The count is of repeats after the first pass: 2 gives three passes, with loop_pass_ 0, 1 and 2.
std::optional<VocPiece> VocReader::loop_begin(std::uint32_t count) {
  if (loop_active_) return fail(7, 0);  // loops do not nest
  if (auto failure = to_block_end()) return failure;
  loop_active_ = true;
  loop_endless_ = count == 0xFFFF;
  loop_left_ = count;
  loop_skipping_ = false;
  loop_produced_ = false;
  loop_pass_ = 0;
  // Taken after to_block_end(), so each repeat starts at the block following this one.
  loop_start_ = position_;
  return std::nullopt;
}

// An end block with no loop open is ignored.
std::optional<VocPiece> VocReader::loop_end() {
  if (auto failure = to_block_end()) return failure;
  if (!loop_active_) return std::nullopt;
  if (loop_skipping_ || !loop_produced_ || (!loop_endless_ && loop_left_ == 0)) {
    loop_active_ = false;  // a pass without sound would repeat for ever
    loop_skipping_ = false;
    return std::nullopt;
  }
  if (!loop_endless_) --loop_left_;
  ++loop_pass_;
  // Cleared so that each pass is judged by its own sound.
  loop_produced_ = false;
  VocPiece failure;
  if (!skip_to(loop_start_, failure)) return failure;
  return std::nullopt;
}

}  // namespace heshbon::format
