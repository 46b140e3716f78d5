// The voice converter: a recording in WAV, FLAC or Ogg becomes a clip the program plays,
// its silence cut, its level that of the bundled clips, its pitch kept at the clip rate;
// the clip goes back to WAV sample for sample; a file it cannot use is refused in one line
// and leaves nothing behind, and a crafted file is refused at once, in little memory.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <map>
#include <numbers>

#include "run_tool.h"
#include "sound/voc_files.h"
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

void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A 16-bit mono WAV file whose header declares seconds of sound at rate, made sparse: it
// takes no room on the disk, but a reader sees all of it.
void write_sparse_wav(const fs::path& path, std::uint32_t rate, std::uint32_t seconds) {
  const std::uint32_t data = rate * seconds * 2;
  std::vector<std::uint8_t> h;
  const auto put = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) h.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  const auto tag = [&](const char* t) { h.insert(h.end(), t, t + 4); };
  tag("RIFF");
  put(36 + data, 4);
  tag("WAVE");
  tag("fmt ");
  put(16, 4);
  put(1, 2);
  put(1, 2);
  put(rate, 4);
  put(rate * 2, 4);
  put(2, 2);
  put(16, 2);
  tag("data");
  put(data, 4);
  write_file(path, h);
  fs::resize_file(path, h.size() + data);
}

// The names in a folder, each with its file's size and a hash of its first 64 KiB.
std::map<std::string, std::string> folder_files(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    std::ifstream in(e.path(), std::ios::binary);
    std::string head(1 << 16, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    out[e.path().filename().string()] =
        std::to_string(fs::file_size(e.path())) + " bytes, " + std::to_string(std::hash<std::string>{}(head));
  }
  return out;
}

// The address space the tool may take: what a real clip needs, far below the hundreds of
// megabytes the crafted files below would take if they were read as they claim.
constexpr rlim_t kToolMemory = rlim_t{256} << 20;

TEST(VoiceTool, CraftedFilesAreRefusedAtOnceInOneLineInLittleMemoryLeavingTheOutputAsItWas) {
  TempDir dir;
  const fs::path in = dir.path() / "in", out = dir.path() / "out";
  fs::create_directories(in);
  fs::create_directories(out);
  const auto voice = [&](const char* name, const Voc& v) {
    write_file(in / name, v.bytes);
    return (in / name).string();
  };
  constexpr std::uint8_t kTc20000 = 206, kTc1MHz = 255, kTcSlowest = 0;  // 20000 Hz, 1 MHz, 3906 Hz

  // A silence block repeated without end: 44 bytes.
  const auto endless = voice("endless.voc", Voc().repeat(0xFFFF).silence(0xFFFF, kTcSlowest).end_repeat().end());
  // A loop of silence 65535 times 16.8 s long, then a block at 1 MHz.
  const auto silence_then_fast =
      voice("silence-then-fast.voc",
            Voc().repeat(0xFFFE).silence(0xFFFF, kTcSlowest).end_repeat().sound(kTc1MHz, samples(4000)).end());
  // A block at 1 MHz, repeated: ten minutes of it would be 600 million samples.
  const auto fast_loop = voice("fast-loop.voc", Voc().repeat(0xFFFE).sound(kTc1MHz, samples(4096)).end_repeat().end());
  // A block declaring 16 MiB of sound in a file of 132 bytes.
  Voc declared;
  declared.sound(kTc20000, samples(100));
  declared.bytes[27] = declared.bytes[28] = declared.bytes[29] = 0xFF;
  const auto huge_block = voice("huge-block.voc", declared);
  // 100 samples at 1 Hz: a little block that plays for 100 s.
  const auto slow_block = voice("slow-block.voc", Voc().sound9(1, samples(100)).end());
  // 5 ms of sound played 65535 times: 327 s.
  const auto long_loop = voice("long-loop.voc", Voc().repeat(0xFFFE).sound(kTc20000, samples(100)).end_repeat().end());
  // Loops over 62 markers and one silent microsecond each: short to play, long to read.
  Voc many;
  for (int loop = 0; loop < 20; ++loop) {
    many.repeat(0xFFFE);
    for (int m = 0; m < 62; ++m) many.marker(0);
    many.silence(0, kTc1MHz).end_repeat();
  }
  const auto many_blocks = voice("many-blocks.voc", many.sound(kTc20000, samples(100)).end());
  // A file larger than any clip, made sparse.
  const auto large_file = voice("large.voc", Voc().sound(kTc20000, samples(100)).end());
  fs::resize_file(large_file, std::uint64_t{33} << 20);
  // Ten minutes at 384000 Hz (460 MB, sparse); one second at 768000 Hz.
  write_sparse_wav(in / "ten-minutes.wav", 384000, 600);
  write_sparse_wav(in / "fast.wav", 768000, 1);
  // A real recording and clip, which a mistyped command line would overwrite.
  write_sound(in / "word.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1, word(22050, 0.5, false));
  write_file(in / "clip.voc", Voc().sound(kTc20000, samples(2000)).end().bytes);
  fs::create_symlink(in / "word.wav", out / "word-link.voc");
  fs::create_symlink(in / "clip.voc", out / "clip-link.wav");
  // An earlier clip at the destination, which a failed conversion keeps.
  write_file(out / "tov.voc", {'k', 'e', 'e', 'p'});
  write_file(out / "tov.wav", {'k', 'e', 'e', 'p'});
  const std::string word_wav = (in / "word.wav").string(), clip = (in / "clip.voc").string();
  // A name the file may have but its temporary, beside it, may not: the write fails after
  // the folders for it are made.
  const fs::path unwritable = dir.path() / "new" / "folders" / (std::string(250, 'x') + ".wav");

  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const std::string ovoc = (out / "tov.voc").string(), owav = (out / "tov.wav").string();
  for (const Case& c : {
           Case{{"to-wav", endless, owav}, "repeats without end"},
           Case{{"to-wav", silence_then_fast, owav}, "plays for more than 60 s"},
           Case{{"to-wav", fast_loop, owav}, "1000000 Hz, above 384000"},
           Case{{"to-wav", huge_block, owav}, "malformed"},
           Case{{"to-wav", slow_block, owav}, "plays for more than 60 s"},
           Case{{"to-wav", long_loop, owav}, "plays for more than 60 s"},
           Case{{"to-wav", many_blocks, owav}, "too many short blocks"},
           Case{{"to-wav", large_file, owav}, "larger than 32 MiB"},
           Case{{"to-wav", in.string(), owav}, "Is a directory"},
           Case{{"to-voc", (in / "ten-minutes.wav").string(), ovoc}, "longer than 2 minutes"},
           Case{{"to-voc", (in / "fast.wav").string(), ovoc}, "768000 Hz, above 384000"},
           Case{{"to-voc", word_wav, word_wav}, "is the recording itself"},
           Case{{"to-voc", word_wav, (out / "word-link.voc").string()}, "is the recording itself"},
           Case{{"to-wav", clip, clip}, "is the voice clip itself"},
           Case{{"to-wav", clip, (out / "clip-link.wav").string()}, "is the voice clip itself"},
           Case{{"to-wav", clip, unwritable.string()}, "cannot write"},
       }) {
    SCOPED_TRACE(c.args[1] + " -> " + c.args[2]);
    const auto inputs = folder_files(in), outputs = folder_files(out);
    const auto r = run_bounded(built("heshbon-voice"), c.args, dir.path() / "err", kToolMemory);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(folder_files(in), inputs);
    EXPECT_EQ(folder_files(out), outputs);
    EXPECT_FALSE(fs::exists(dir.path() / "new"));
  }

  // The clip itself converts, and the same recording does to another name.
  EXPECT_EQ(run_bounded(built("heshbon-voice"), {"to-wav", clip, owav}, dir.path() / "err", kToolMemory).exit_code, 0);
  EXPECT_EQ(run_bounded(built("heshbon-voice"), {"to-voc", word_wav, ovoc}, dir.path() / "err", kToolMemory).exit_code,
            0);
  EXPECT_EQ(read_bytes(owav).size(), 44u + 2000u);
}

}  // namespace
}  // namespace heshbon::test
