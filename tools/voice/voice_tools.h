// What heshbon-voice does to a recording: the steps from any sound file to a voice clip the
// program plays (mono, silence trimmed, level matched, resampled, 8-bit unsigned, in the
// voice-file format), and a voice file back to plain samples. Each step is a function of
// its own, so the tests can check one without the others.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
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

// The longest recording read (at any rate), and the longest clip written: what one sound
// data block holds at the clip rate is 838 s; a word of praise needs far less.
inline constexpr double kMaxInputSeconds = 600;
inline constexpr double kMaxClipSeconds = 60;
// The highest sample rate read, twice the highest a recorder uses.
inline constexpr int kMaxInputRate = 384000;

struct Sound {
  int rate = 0;
  std::vector<float> samples;  // mono, full scale +-1
  double seconds() const { return rate > 0 ? static_cast<double>(samples.size()) / rate : 0; }
};

// Reads WAV, FLAC, Ogg (and whatever else libsndfile reads) and mixes its channels to
// mono. No value, with the reason in error, for a file that cannot be read or is empty.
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
// sound, changes its rate, or plays for more than kMaxInputSeconds.
struct U8Sound {
  int rate = 0;
  std::vector<std::uint8_t> samples;
};
std::optional<U8Sound> read_voc(const std::filesystem::path& path, std::string& error);

// A mono 8-bit unsigned WAV file's bytes.
std::vector<std::uint8_t> wav_file(const U8Sound& sound);

}  // namespace heshbon::tools
