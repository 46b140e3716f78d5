// The steps that make a voice clip the program plays from a recording of one's own, for
// heshbon-voice and for the page's "My voice" alike: the silence at both ends cut, the
// rate made the bundled clips', the level made theirs with the peaks held down, short
// fades at the cut ends, 8-bit unsigned, in the voice-file format. Each step is a
// function of its own, so the tests can check one without the others.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace heshbon::format {

// The rate of the bundled clips: 1000000 / (256 - 206), which the sound data block's
// time-constant byte holds exactly.
inline constexpr int kClipRate = 20000;
inline constexpr std::uint8_t kClipTimeConstant = 206;

// The loudness of the bundled clips (tov.voc -15.65, taut.voc -15.61 dBFS, measured by
// gated_level_db) and the highest peak a clip may reach, as make_data.sh normalises them.
inline constexpr double kTargetLevelDb = -15.6;
inline constexpr double kPeakCeilingDb = -1.0;

// The longest clip, in seconds of play: a word of praise needs far less.
inline constexpr double kMaxClipSeconds = 60;

struct Sound {
  int rate = 0;
  std::vector<float> samples;  // mono, full scale +-1
  double seconds() const { return rate > 0 ? static_cast<double>(samples.size()) / rate : 0; }
};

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

// Short fades against clicks at the cut ends: 5 ms in, 20 ms out.
void fade_ends(Sound& sound);

// 8-bit unsigned samples (128 is silence), rounded, clamped.
std::vector<std::uint8_t> to_u8(const std::vector<float>& samples);

// Brings a sound to another rate: true when it did, else false with the reason in error.
using Resampler = std::function<bool(Sound& sound, int rate, std::string& error)>;

// A recording made a clip, all the steps in turn. The recording is trimmed at its own
// rate and then brought to kClipRate by resample (none is needed for one at that rate).
struct Clip {
  enum Fault {
    kMade,
    kSilent,      // nothing in it is louder than trim_silence's threshold
    kTooLong,     // more than kMaxClipSeconds of sound once trimmed
    kRateFailed,  // resample failed, or none was given for another rate
  };
  Fault fault = kMade;
  std::string error;               // not made: why, in a few words
  Sound sound;                     // made: the clip's samples at kClipRate before 8-bit
  std::vector<std::uint8_t> file;  // made: the voice file's bytes
};
Clip make_clip(Sound recording, const Resampler& resample);

}  // namespace heshbon::format
