// The voice converter: a recording in WAV, FLAC or Ogg becomes a clip the program plays,
// its silence cut, its level that of the bundled clips, its pitch kept at the clip rate;
// the clip goes back to WAV sample for sample; a file it cannot use is refused in one line
// and leaves nothing behind.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <numbers>

#include "run_tool.h"
#include "support/answer_run.h"
#include "support/test_machine.h"

namespace heshbon::test {
namespace {

namespace fs = std::filesystem;

constexpr double kToneHz = 600;
constexpr double kWordSeconds = 0.5;

// A "word": a 600 Hz tone with two overtones, 10 ms ramps, between 0.3 s of quiet room
// noise before it and 0.4 s after; peak is its highest amplitude. spikes adds a few
// full-scale clicks inside the word, which the level's limiter has to hold down.
std::vector<float> word(int rate, double peak, bool spikes) {
  std::vector<float> out;
  std::uint32_t noise = 12345;
  const auto hiss = [&] {
    noise = noise * 1664525u + 1013904223u;
    return static_cast<float>((static_cast<double>(noise >> 8) / (1 << 24) - 0.5) * 2e-4);
  };
  for (int i = 0; i < rate * 3 / 10; ++i) out.push_back(hiss());
  const int n = static_cast<int>(kWordSeconds * rate), ramp = rate / 100;
  for (int i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate, w = 2 * std::numbers::pi * kToneHz * t;
    const double env = std::min({1.0, static_cast<double>(i) / ramp, static_cast<double>(n - i) / ramp});
    double s = peak * env * (0.7 * std::sin(w) + 0.2 * std::sin(2 * w) + 0.1 * std::sin(3 * w)) / 0.85;
    if (spikes && i % (rate / 10) == rate / 20) s = 1.0;
    out.push_back(static_cast<float>(s) + hiss());
  }
  for (int i = 0; i < rate * 4 / 10; ++i) out.push_back(hiss());
  return out;
}

void write_sound(const fs::path& path, int format, int rate, int channels, const std::vector<float>& mono) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  std::vector<float> frames;
  for (float s : mono)
    for (int c = 0; c < channels; ++c) frames.push_back(s);
  EXPECT_EQ(sf_writef_float(f, frames.data(), static_cast<sf_count_t>(mono.size())),
            static_cast<sf_count_t>(mono.size()));
  sf_close(f);
}

struct Clip {
  int time_constant = -1;
  std::vector<std::uint8_t> samples;
};

// A clip as the converter writes it: header, one sound data block filling the file, terminator.
Clip read_clip(const fs::path& path) {
  const auto bytes = read_bytes(path);
  Clip clip;
  if (bytes.size() < 33 || bytes[26] != 1 || bytes[31] != 0 || bytes.back() != 0) return clip;
  const std::size_t size = bytes[27] | (bytes[28] << 8) | (bytes[29] << 16);
  if (26 + 4 + size + 1 != bytes.size()) return clip;
  clip.time_constant = bytes[30];
  clip.samples.assign(bytes.begin() + 32, bytes.end() - 1);
  return clip;
}

// The loudness of speech as a listener hears it: the power of 50 ms blocks that are not
// silent and not 20 dB below the mean, in dB of full scale.
double level_db(const std::vector<std::uint8_t>& s, int rate) {
  std::vector<double> blocks;
  const std::size_t block = static_cast<std::size_t>(rate / 20);
  for (std::size_t i = 0; i + block <= s.size(); i += block) {
    double sum = 0;
    for (std::size_t k = i; k < i + block; ++k) sum += std::pow((s[k] - 128.0) / 128.0, 2);
    if (sum / static_cast<double>(block) > 1e-6) blocks.push_back(sum / static_cast<double>(block));
  }
  double mean = 0;
  for (double p : blocks) mean += p / static_cast<double>(blocks.size());
  double gated = 0;
  int n = 0;
  for (double p : blocks)
    if (p >= mean / 100) gated += p, ++n;
  return 10 * std::log10(gated / n);
}

// The frequency of a tone from its rising zero crossings between two sample indices.
template <typename T>
double frequency(const std::vector<T>& s, double zero, std::size_t from, std::size_t to, int rate) {
  int crossings = 0;
  std::size_t first = 0, last = 0;
  for (std::size_t i = from + 1; i < to; ++i)
    if (s[i - 1] < zero && s[i] >= zero) {
      if (crossings++ == 0) first = i;
      last = i;
    }
  return crossings < 2 ? 0 : (crossings - 1) * static_cast<double>(rate) / static_cast<double>(last - first);
}

TEST(VoiceTool, RecordingsInThreeFormatsBecomeClipsOfTheBundledLevel) {
  TempDir dir;
  const fs::path data = fs::path(HESHBON_SOURCE_DIR) / "data";
  const double bundled_db = level_db(read_clip(data / "tov.voc").samples, 20000);
  struct Case {
    const char* name;
    int format, rate, channels;
    double peak;
    bool spikes;
  };
  // Quieter and louder than the bundled clips, mono and stereo, rates above and below
  // the clip's.
  for (const Case& c : {Case{"word.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 0.03, true},
                        Case{"word.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 48000, 1, 0.7, false},
                        Case{"word.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 16000, 1, 0.25, false}}) {
    SCOPED_TRACE(c.name);
    const fs::path in = dir.path() / c.name, out = dir.path() / "clips" / (std::string(c.name) + ".voc");
    write_sound(in, c.format, c.rate, c.channels, word(c.rate, c.peak, c.spikes));
    const auto r = run(built("heshbon-voice"), {"to-voc", in.string(), out.string()}, dir.path() / "err");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const Clip clip = read_clip(out);
    ASSERT_EQ(clip.time_constant, 206);  // 20000 Hz
    // The word and 10 ms either side of it: the 1.2 s recording less its silence.
    EXPECT_NEAR(static_cast<double>(clip.samples.size()) / 20000, kWordSeconds + 0.02, 0.015);
    EXPECT_NEAR(level_db(clip.samples, 20000), bundled_db, 1.0);
    const auto [low, high] = std::minmax_element(clip.samples.begin(), clip.samples.end());
    EXPECT_GE(*low, 128 - 115);  // peaks held below -1 dB of full scale
    EXPECT_LE(*high, 128 + 115);
    // The pitch kept (the clicks ring, so it is measured where there are none).
    if (!c.spikes) {
      EXPECT_NEAR(frequency(clip.samples, 128, 2000, 8000, 20000), kToneHz, 6);
    }
  }

  // Back to WAV: the clip's own samples at its rate.
  const fs::path clip_file = dir.path() / "clips" / "word.flac.voc", back = dir.path() / "back.wav";
  ASSERT_EQ(run(built("heshbon-voice"), {"to-wav", clip_file.string(), back.string()}, dir.path() / "err").exit_code,
            0);
  SF_INFO info{};
  SNDFILE* f = sf_open(back.c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr);
  std::vector<short> wav(static_cast<std::size_t>(info.frames));
  sf_readf_short(f, wav.data(), info.frames);
  sf_close(f);
  EXPECT_EQ(info.samplerate, 20000);
  EXPECT_EQ(info.channels, 1);
  const Clip clip = read_clip(clip_file);
  ASSERT_EQ(wav.size(), clip.samples.size());
  for (std::size_t i = 0; i < wav.size(); ++i) ASSERT_EQ(wav[i], (clip.samples[i] - 128) * 256) << i;

  // Played by the program as the praise clip: for its length, at its pitch.
  const fs::path user = dir.path() / "xdg" / "heshbon", events = dir.path() / "events", sound = dir.path() / "run.wav";
  fs::create_directories(user);
  fs::copy_file(clip_file, user / "tov.voc");
  const auto played = run("/usr/bin/env",
                          {"XDG_DATA_HOME=" + (dir.path() / "xdg").string(), built("heshbon").string(), "--headless",
                           "--user-data", "--data", data.string(), "--keys", right_then_wrong_keys(), "--events",
                           events.string(), "--wav", sound.string()},
                          dir.path() / "err");
  ASSERT_EQ(played.exit_code, 0) << played.err;
  const auto lengths = clip_lengths_ms(events);
  ASSERT_EQ(lengths.count("tov.voc"), 1u);
  EXPECT_NEAR(lengths.at("tov.voc"), static_cast<double>(clip.samples.size()) / 20, 15);
  std::string output;
  double start_ms = 0;
  {
    std::ifstream ev(events);
    for (std::string line; std::getline(ev, line);)
      if (line.find(R"("op":"output","file":"tov.voc")") != std::string::npos)
        start_ms = std::stod(line.substr(line.find("\"t\":") + 4));
  }
  SF_INFO run_info{};
  SNDFILE* rf = sf_open(sound.c_str(), SFM_READ, &run_info);
  ASSERT_NE(rf, nullptr);
  std::vector<short> heard(static_cast<std::size_t>(run_info.frames));
  sf_readf_short(rf, heard.data(), run_info.frames);
  sf_close(rf);
  const auto at = [&](double ms) { return static_cast<std::size_t>(ms * run_info.samplerate / 1000); };
  EXPECT_NEAR(frequency(heard, 0, at(start_ms + 100), at(start_ms + 400), run_info.samplerate), kToneHz, 6);
}

TEST(VoiceTool, WhatItCannotUseIsRefusedInOneLineLeavingNoFile) {
  TempDir dir;
  const fs::path text = dir.path() / "notes.wav", silent = dir.path() / "silent.wav", cut = dir.path() / "cut.flac";
  std::ofstream(text) << "not a sound\n";
  write_sound(silent, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1, std::vector<float>(22050, 0.0f));
  // A FLAC file cut after its header.
  const fs::path whole = dir.path() / "whole.flac";
  write_sound(whole, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 22050, 1, word(22050, 0.5, false));
  const auto bytes = read_bytes(whole);
  std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 60);
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  for (const Case& c :
       {Case{{"to-voc", text.string()}, "cannot read it as a sound file"},
        Case{{"to-voc", silent.string()}, "it is silent"}, Case{{"to-voc", cut.string()}, "cannot read it"},
        Case{{"to-voc", (dir.path() / "missing.wav").string()}, "cannot read it"},
        Case{{"to-wav", whole.string()}, "not a voice file"}}) {
    SCOPED_TRACE(c.args[1]);
    const fs::path out = dir.path() / "out" / "tov.voc";
    std::vector<std::string> args = c.args;
    args.push_back(out.string());
    const auto r = run(built("heshbon-voice"), args, dir.path() / "err");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));
  }
  // A wrong command line: exit code 2.
  EXPECT_EQ(run(built("heshbon-voice"), {"to-voc", text.string()}, dir.path() / "err").exit_code, 2);
}

}  // namespace
}  // namespace heshbon::test
