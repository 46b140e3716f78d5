// What heshbon-voice does around the clip's own steps (format/voice_clip.h, which the page
// shares): a sound file read as mono samples, resampled with libsamplerate, and a voice
// file back to plain samples and a WAV file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "format/voice_clip.h"

namespace heshbon::tools {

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
using format::kMaxClipSeconds;
inline constexpr std::uint64_t kMaxVoiceFileBytes = std::uint64_t{32} << 20;
inline constexpr long kMaxVoiceReads = 65536;

using format::Sound;

// Reads WAV, FLAC, Ogg (and whatever else libsndfile reads) and mixes its channels to
// mono. No value, with the reason in error, for a file that cannot be read, is empty, is
// not a regular file, or passes kMaxInputRate or kMaxInputSeconds.
std::optional<Sound> read_sound(const std::filesystem::path& path, std::string& error);

// Resamples to rate with libsamplerate's best band-limited sinc converter. False, with the
// reason in error, when it fails.
bool resample(Sound& sound, int rate, std::string& error);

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
