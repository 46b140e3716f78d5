// Reads a clip in the VOC voice-file format, piece by piece, from a byte source: the
// file header, then blocks of a type byte and (except for the terminator) a 24-bit
// size: 0 terminator, 1 sound data (time constant, packing, samples), 2 sound
// continued, 3 silence (length - 1, time constant), 4 marker, 5 text, 6 repeat start
// (count: the body plays count + 1 times; FFFFh repeats without end), 7 repeat end,
// 8 extended (16-bit time constant, packing and mode for the next sound data block),
// 9 sound data with its rate in Hz, bits, channels and codec. Other types are skipped.
//
// A clip is outside input: every size is bounded before it is used, and a malformed
// clip ends with an error, never with a hang. Each call does a bounded amount of work
// (kBlocksPerCall block headers); a loop pass that yields no sound ends its loop.
// Only 8-bit unsigned mono sound is played: other packings are errors. The error numbers
// are those of the card kit's voice driver, which plays clips with this reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace heshbon::format {

// The first 20 bytes of every voice file: the format's fixed signature text, ending in 1Ah.
inline constexpr char kVocSignature[] = {0x43, 0x72, 0x65, 0x61, 0x74, 0x69, 0x76, 0x65, 0x20, 0x56,
                                         0x6F, 0x69, 0x63, 0x65, 0x20, 0x46, 0x69, 0x6C, 0x65, 0x1A};
inline constexpr std::size_t kVocSignatureSize = sizeof kVocSignature;

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to buf.size() bytes: the count read (0 at the end of the file), or no
  // value when the read failed, with the DOS error in error.
  virtual std::optional<std::size_t> read(std::span<std::uint8_t> buf, int& error) = 0;
  // Moves to an absolute offset; false with the DOS error when that fails.
  virtual bool seek(std::uint64_t offset, int& error) = 0;
};

// A voice file's bytes held in memory as the reader's source (a seek may go past the
// end, where reads give nothing); it counts the bytes read, which bounds the work a
// caller lets a clip's loops take.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::optional<std::size_t> read(std::span<std::uint8_t> buf, int& error) override;
  bool seek(std::uint64_t offset, int& error) override;
  std::uint64_t bytes_read() const { return read_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::uint64_t at_ = 0;
  std::uint64_t read_ = 0;
};

// The rate of a piece: a time constant (1000000 / (256 - tc) Hz) or a rate in Hz
// (1 to 65535).
struct VoiceRate {
  bool time_constant = true;
  std::uint32_t value = 0;
  bool operator==(const VoiceRate&) const = default;
  // In samples a second (0 for a rate in Hz of 0).
  double hz() const { return time_constant ? 1e6 / (256.0 - static_cast<double>(value & 0xFF)) : value; }
};

struct VocPiece {
  enum Kind {
    kSound,    // count samples written at the front of the span
    kSilence,  // count silent samples (the value 128) written at the front of the span
    kPending,  // nothing yet: call again (the call's work ran out on blocks without sound)
    kEnd,      // the clip has ended
    kError,    // the clip ended on an error
  };
  Kind kind = kEnd;
  std::size_t count = 0;
  VoiceRate rate{};
  bool in_loop = false;    // the samples belong to the body of a repeat loop
  std::uint32_t pass = 0;  // with in_loop: which pass of the body, from 0
  int error = 0;           // with kError: 3 read failed, 5 seek failed, 7 not a voice file
  int dos_error = 0;
};

class VocReader {
 public:
  static constexpr int kBlocksPerCall = 64;
  static constexpr std::size_t kHeaderSize = 26;

  // Checks the file header and moves to the first block: 0, or the driver error (3
  // read failed, 5 seek failed, 7 not a voice file) with the DOS error in dos_error().
  int start(ByteSource& source);
  // The next piece of at most out.size() (at least 1) samples.
  VocPiece next(std::span<std::uint8_t> out);
  // Leaves the repeat loop being read at once (its body is skipped up to its end) or
  // after the pass being read.
  void break_loop(bool at_once);
  bool in_loop() const { return loop_active_; }
  // The pass of the loop body being read, from 0.
  std::uint32_t pass() const { return loop_pass_; }
  // The loop being read repeats without end (its count is FFFFh) until break_loop.
  bool loop_endless() const { return loop_active_ && loop_endless_; }
  int dos_error() const { return dos_error_; }

 private:
  enum class State { kBlock, kSound, kSilence };
  VocPiece fail(int error, int dos_error);
  VocPiece finish();
  bool read_exact(std::span<std::uint8_t> buf, VocPiece& failure);
  bool skip_to(std::uint64_t offset, VocPiece& failure);
  // The steps of next: each gives the piece to return, or nothing to go on reading.
  std::optional<VocPiece> sound_piece(std::span<std::uint8_t> out);
  std::optional<VocPiece> silence_piece(std::span<std::uint8_t> out);
  std::optional<VocPiece> next_block();
  std::optional<VocPiece> begin_sound(VoiceRate rate, bool playable, std::uint64_t bytes);
  std::optional<VocPiece> loop_begin(std::uint32_t count);
  std::optional<VocPiece> loop_end();
  // Moves past what is left of the current block.
  std::optional<VocPiece> to_block_end();

  ByteSource* source_ = nullptr;
  std::uint64_t position_ = 0;
  State state_ = State::kBlock;
  bool done_ = true;
  VocPiece final_;
  int dos_error_ = 0;

  std::uint64_t block_left_ = 0;  // sound bytes left in the current block
  std::uint64_t block_end_ = 0;   // where the current block ends
  std::uint32_t silence_left_ = 0;
  VoiceRate sound_rate_;
  bool have_sound_rate_ = false;
  VoiceRate silence_rate_;
  bool extended_ = false;  // an extended block gave the next sound block's format
  bool extended_ok_ = false;
  VoiceRate extended_rate_;

  bool loop_active_ = false;
  bool loop_endless_ = false;
  bool loop_skipping_ = false;   // leaving the loop at once: its body is skipped
  bool loop_produced_ = false;   // the pass being read has given samples
  std::uint32_t loop_left_ = 0;  // passes still to come after this one
  std::uint32_t loop_pass_ = 0;
  std::uint64_t loop_start_ = 0;
};

}  // namespace heshbon::format
