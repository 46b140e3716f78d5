// What heshbon-voice does to a recording: the steps from any sound file to a voice clip the
// program plays (mono, silence trimmed, level matched, resampled, 8-bit unsigned, in the
// voice-file format), and a voice file back to plain samples. Each step is a function of
// its own, so the tests can check one without the others.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace heshbon::tools {

// The rate of the bundled clips: 1000000 / (256 - 206), which the sound data block's
// time-constant byte holds exactly.
inline constexpr int kClipRate = 20000;
inline constexpr std::uint8_t kClipTimeConstant = 206;

// The loudness of the bundled clips (tov.voc -15.65, taut.voc -15.61 dBFS, measured by
// gated_level_db) and the highest peak a clip may reach, as make_data.sh normalises them.
inline constexpr double kTargetLevelDb = -15.6;
inline constexpr double kPeakCeilingDb = -1.0;

// The limits of what is read, so that no file, however made, takes much memory or time.
// A recording (to-voc) is read up to 2 minutes, at up to 384000 Hz (twice the highest rate
// a recorder uses): at most 46 million samples, 184 MB as floats; its header's rate and
// length are checked before any sample is read. A clip lasts at most 60 s of play, sound
// and silence, every pass of a repeat loop included; a word of praise needs far less. A
// voice file (to-wav) is read whole, up to 32 MiB (60 s at 384000 Hz is 23 MB), and its
// reader is asked for a piece at most 65536 times: each call reads at most 64 blocks and
// gives at most 4096 samples (60 s at 44100 Hz takes 650), so a file whose loops go over
// many short blocks ends in a fraction of a second.
inline constexpr double kMaxInputSeconds = 120;
inline constexpr int kMaxInputRate = 384000;
inline constexpr double kMaxClipSeconds = 60;
inline constexpr std::uint64_t kMaxVoiceFileBytes = std::uint64_t{32} << 20;
inline constexpr long kMaxVoiceReads = 65536;

struct Sound {
  int rate = 0;
  std::vector<float> samples;  // mono, full scale +-1
  double seconds() const { return rate > 0 ? static_cast<double>(samples.size()) / rate : 0; }
};

// Reads WAV, FLAC, Ogg (and whatever else libsndfile reads) and mixes its channels to
// mono. No value, with the reason in error, for a file that cannot be read, is empty, is
// not a regular file, or passes kMaxInputRate or kMaxInputSeconds.
std::optional<Sound> read_sound(const std::filesystem::path& path, std::string& error);

// Cuts the silence at both ends: everything before the first and after the last 5 ms
// block louder than 40 dB below the loudest block (and than -60 dBFS), keeping 10 ms of
// lead-in and tail. False when nothing is louder than that.
bool trim_silence(Sound& sound);

// The loudness of speech: the power of 50 ms blocks above -60 dBFS and not more than
// 20 dB below their mean, in dB of full scale. Pauses inside a word do not lower it.
// Minus infinity for silence.
double gated_level_db(const std::vector<float>& samples, int rate);

// Brings the level to target_db with peaks at most ceiling_db: a gain, and a limiter that
// holds the peaks down with a gain that falls before a peak and rises over 50 ms after it.
void normalise(Sound& sound, double target_db, double ceiling_db);

// Resamples to rate with libsamplerate's best band-limited sinc converter. False, with the
// reason in error, when it fails.
bool resample(Sound& sound, int rate, std::string& error);

// Short fades against clicks at the cut ends: 5 ms in, 20 ms out.
void fade_ends(Sound& sound);

// 8-bit unsigned samples (128 is silence), rounded, clamped.
std::vector<std::uint8_t> to_u8(const std::vector<float>& samples);

// A voice file of one sound data block at the clip rate: the 26-byte header, the block
// (type 1, time constant, no packing, the samples) and the terminator.
std::vector<std::uint8_t> voc_file(const std::vector<std::uint8_t>& samples);

// The sound a voice file plays, 8-bit unsigned at its rate, read with the program's own
// reader: silence blocks as silence, a repeat loop as often as it repeats. No value, with
// the reason in error, for a file that is not a voice file, holds packed or 16-bit
// sound, changes its rate, has a sound above kMaxInputRate, repeats a part without end,
// plays for more than kMaxClipSeconds or needs more than kMaxVoiceReads reads.
struct U8Sound {
  int rate = 0;
  std::vector<std::uint8_t> samples;
};
std::optional<U8Sound> read_voc(std::span<const std::uint8_t> file, std::string& error);
// The same from a regular file of at most kMaxVoiceFileBytes.
std::optional<U8Sound> read_voc(const std::filesystem::path& path, std::string& error);

// A mono 8-bit unsigned WAV file's bytes.
std::vector<std::uint8_t> wav_file(const U8Sound& sound);

}  // namespace heshbon::tools
