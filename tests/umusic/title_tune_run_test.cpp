// The title tune in whole headless runs of the program: where it sounds (the card's FM
// synthesizer, the speaker), on which ticks its notes fall, how the first main-menu key
// stops it and every later key repeats the release, and what the run's sound holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/speaker.h"
#include "platform/timer.h"
#include "support/run_heshbon.h"
#include "support/test_machine.h"

namespace heshbon {
namespace {

using platform::clocks_to_samples;
using platform::samples_to_clocks;

constexpr std::uint64_t kTuneDivisor = 32767;  // twice the standard rate
constexpr std::uint64_t kTicksPerPass = 768;

struct Event {
  std::uint64_t t = 0;  // machine time in samples
  std::string line;     // the event without its time: {"ev":...}
};

bool has(const std::string& line, const std::string& part) { return line.find(part) != std::string::npos; }

struct TuneRun {
  int exit_code = -1;
  std::string err;
  std::vector<Event> events;
  std::vector<std::int16_t> sound;  // the WAV file's samples

  // The index of the first event from `from` on whose line holds part; events.size() if none.
  std::size_t find(const std::string& part, std::size_t from = 0) const {
    for (std::size_t i = from; i < events.size(); ++i)
      if (has(events[i].line, part)) return i;
    return events.size();
  }
  std::vector<Event> with(const std::string& part, std::size_t from = 0, std::size_t to = SIZE_MAX) const {
    std::vector<Event> out;
    for (std::size_t i = from; i < std::min(to, events.size()); ++i)
      if (has(events[i].line, part)) out.push_back(events[i]);
    return out;
  }
  std::vector<std::string> lines(std::size_t from, std::size_t to) const {
    std::vector<std::string> out;
    for (std::size_t i = from; i < std::min(to, events.size()); ++i) out.push_back(events[i].line);
    return out;
  }
  // The machine time of the k-th timer interrupt after the tune set the timer (k from 1).
  std::uint64_t tick(std::uint64_t k) const {
    const std::size_t set = find(R"("ev":"timer","divisor":32767)");
    if (set == events.size()) return 0;
    return clocks_to_samples(samples_to_clocks(events[set].t) + k * kTuneDivisor);
  }
};

// One headless run with no data files (the tune needs none), sound mode '2' first.
TuneRun run(const std::string& keys, const std::vector<std::string>& options = {},
            const std::vector<std::string>& params = {}, bool wav = false) {
  const test::TempDir dir;
  const auto events = dir.path() / "events.jsonl";
  const auto sound = dir.path() / "sound.wav";
  std::vector<std::string> args = {"--headless", "--data",   dir.path().string(), "--keys",
                                   keys,         "--events", events.string()};
  if (wav) args.insert(args.end(), {"--wav", sound.string()});
  args.insert(args.end(), options.begin(), options.end());
  if (!params.empty()) {
    args.push_back("--");
    args.insert(args.end(), params.begin(), params.end());
  }
  const test::RunResult r = test::run_heshbon(args);
  TuneRun out;
  out.exit_code = r.exit_code;
  out.err = r.err;
  for (const std::string& line : test::read_lines(events)) {
    const auto ev = line.find("\"ev\"");
    if (line.rfind("{\"t\":", 0) != 0 || ev == std::string::npos) continue;
    // Times are in milliseconds to three places, enough to tell every sample apart.
    const double ms = std::stod(line.substr(5));
    const auto t = std::llround(ms * static_cast<double>(platform::ms_to_samples(1)));
    out.events.push_back({static_cast<std::uint64_t>(t), "{" + line.substr(ev)});
  }
  if (wav) {
    std::ifstream in(sound, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    for (std::size_t i = 44; i + 1 < bytes.size(); i += 2)
      out.sound.push_back(static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                                    (static_cast<std::uint8_t>(bytes[i + 1]) << 8)));
  }
  return out;
}

std::string program(int ch, int prog) {
  return R"({"ev":"fm","op":"program","ch":)" + std::to_string(ch) + R"(,"prog":)" + std::to_string(prog) + "}";
}
std::string note(const char* op, int ch, int n, int vel) {
  return R"({"ev":"fm","op":")" + std::string(op) + R"(","ch":)" + std::to_string(ch) + R"(,"note":)" +
         std::to_string(n) + R"(,"vel":)" + std::to_string(vel) + "}";
}
std::string tone(int hz) { return R"({"ev":"speaker","hz":)" + std::to_string(hz) + "}"; }
std::string divisor(int d) { return R"({"ev":"timer","divisor":)" + std::to_string(d) + "}"; }
std::string vector_to(const char* handler) {
  return R"({"ev":"vector","int":"1c","handler":")" + std::string(handler) + R"("})";
}
std::string card(const char* op, const char* port, int result) {
  return R"({"ev":"card","op":")" + std::string(op) + R"(","port":")" + port + R"(","result":)" +
         std::to_string(result) + "}";
}
const std::string kDelay1200 = R"({"ev":"delay","ms":1200})";

// The tune's start-up: from the title's pause to the tune's timer setting.
std::vector<std::string> start_up(const TuneRun& r) {
  const std::size_t from = r.find(kDelay1200) + 1, to = r.find(R"("divisor":32767)");
  std::vector<std::string> out;
  for (const std::string& l : r.lines(from, to))
    if (l != divisor(0)) out.push_back(l);  // the card's checks time their FM test with timer 0
  return out;
}

TEST(TitleTuneRun, OnTheCardEveryVoiceStartsOnTheFirstTickAndAllStartAgainAfter768) {
  // The second pass begins 768 ticks (21.1 s) after the first, some 22.3 s into the run.
  const TuneRun r = run("2 +23000 <Esc>");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(start_up(r),
            (std::vector<std::string>{card("scan_card", "220", 6), R"({"ev":"fm","op":"init"})",
                                      R"({"ev":"fm","op":"instrument"})", divisor(65535), vector_to("tune")}));
  const std::size_t set = r.find(R"("divisor":32767)");
  ASSERT_LT(set, r.events.size());
  ASSERT_EQ(r.lines(set + 1, set + 2), std::vector<std::string>{R"({"ev":"delay","ms":300})"});

  // The first tick: each voice's instrument, then its first note, transposed up 12.
  const std::vector<std::string> first_tick = {
      program(0, 0), note("note_on", 0, 67, 96), program(1, 10), note("note_on", 1, 67, 112),
      program(2, 2), note("note_on", 2, 60, 80), program(3, 39), note("note_on", 3, 64, 48)};
  EXPECT_EQ(r.lines(set + 2, set + 10), first_tick);
  for (std::size_t i = set + 2; i < set + 10; ++i) EXPECT_EQ(r.events[i].t, r.tick(1)) << r.events[i].line;

  // Voice 1's notes last 24 ticks each: its note-ons mark every 24th tick, through the
  // whole pass and into the next.
  const auto voice1 = r.with(R"("op":"note_on","ch":1,)");
  ASSERT_GE(voice1.size(), 33u);
  for (std::uint64_t k = 0; k <= 32; ++k) EXPECT_EQ(voice1[k].t, r.tick(1 + 24 * k)) << "note " << k;

  // After 768 ticks the instruments are set again, on the tick that starts the second pass.
  const auto programs = r.with(R"("op":"program")");
  ASSERT_EQ(programs.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(programs[i].line, first_tick[2 * (i % 4)]);
    EXPECT_EQ(programs[i].t, r.tick(i < 4 ? 1 : 1 + kTicksPerPass)) << i;
  }
}

TEST(TitleTuneRun, TheFirstMainMenuKeyStopsTheTuneAndEveryLaterKeyRepeatsTheRelease) {
  const TuneRun r = run("2 +3000 x <Esc>");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::size_t x = r.find(R"({"ev":"key","code":120})"), esc = r.find(R"({"ev":"key","code":27})");
  ASSERT_LT(esc, r.events.size());
  ASSERT_LT(x, esc);

  // The notes sounding when the key came, on channels 0 to 3.
  std::map<int, std::string> sounding;
  for (const Event& e : r.with(R"("op":"note_on")", 0, x))
    for (int ch = 0; ch < 4; ++ch)
      if (has(e.line, R"("ch":)" + std::to_string(ch) + ",")) sounding[ch] = e.line;
  ASSERT_EQ(sounding.size(), 4u);
  std::vector<std::string> offs;
  for (const auto& [ch, on] : sounding) {
    std::string off = on;
    off.replace(off.find("note_on"), 7, "note_off");
    offs.push_back(off);
  }
  // END_MANGINA: the notes off, the standard rate. FINISH_MUSIC: the saved vector, the
  // notes off again, the synthesizer released, the standard rate, the voice processor reset.
  std::vector<std::string> release = offs;
  release.insert(release.end(), {divisor(65535), vector_to("saved")});
  release.insert(release.end(), offs.begin(), offs.end());
  release.insert(release.end(), {R"({"ev":"fm","op":"music_off"})", R"({"ev":"fm","op":"reset"})", divisor(65535),
                                 card("dsp_reset", "220", 0)});

  EXPECT_EQ(r.lines(x + 1, esc), release);
  EXPECT_EQ(r.lines(esc + 1, esc + 1 + release.size()), release);
  EXPECT_TRUE(r.with(R"("op":"note_on")", x).empty());  // silent from the first key on
}

TEST(TitleTuneRun, WithSlashSTheMelodyAlonePlaysOnTheSpeakerOnEveryTick) {
  const TuneRun r = run("2 +4000 x <Esc>", {}, {"/S"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.with(R"("ev":"fm")").empty());  // no init, no instruments, no notes
  EXPECT_EQ(start_up(r), (std::vector<std::string>{card("scan_card", "220", 6), divisor(65535), vector_to("tune")}));

  const std::size_t x = r.find(R"({"ev":"key","code":120})");
  const auto tones = r.with(R"("ev":"speaker")", 0, x);
  ASSERT_GT(tones.size(), 65u);
  // Voice 0 an octave up: 67 (784 Hz) for 56 ticks, 64 (659 Hz) for 8, then 72 (1047 Hz);
  // the tone is set on every tick.
  for (std::size_t k = 0; k < tones.size(); ++k) EXPECT_EQ(tones[k].t, r.tick(k + 1)) << k;
  for (std::size_t k = 0; k <= 64; ++k) EXPECT_EQ(tones[k].line, tone(k < 56 ? 784 : k < 64 ? 659 : 1047)) << k;
  // The key silences the speaker; FINISH_MUSIC leaves the card alone.
  const std::vector<std::string> release = {tone(0), divisor(65535), vector_to("saved"), tone(0)};
  const std::size_t esc = r.find(R"({"ev":"key","code":27})");
  EXPECT_EQ(r.lines(x + 1, esc), release);
  EXPECT_EQ(r.lines(esc + 1, esc + 1 + release.size()), release);
}

TEST(TitleTuneRun, TheCardPortParameterChoosesThePortWithoutAScan) {
  struct Case {
    const char* param;
    const char* card_option;
    const char* probed;
    bool fm;
  };
  const Case cases[] = {
      {"/B250", "250", "250", true},
      {"/b240extra", "240", "240", true},
      {"/B270", "220", "220", true},   // not a port of the switch: 220h
      {"/B250", "220", "250", false},  // nothing answers there: the speaker at once
  };
  for (const Case& c : cases) {
    const TuneRun r = run("2 <Esc>", {"--card", c.card_option}, {c.param});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> expected = {card("check", c.probed, c.fm ? 6 : 0)};
    if (c.fm) expected.insert(expected.end(), {R"({"ev":"fm","op":"init"})", R"({"ev":"fm","op":"instrument"})"});
    expected.insert(expected.end(), {divisor(65535), vector_to("tune")});
    EXPECT_EQ(start_up(r), expected) << c.param << " " << c.card_option;
    // The release resets the voice processor at the port the tune used, only when it played on FM.
    const auto resets = r.with(R"("op":"dsp_reset")");
    EXPECT_EQ(resets.size(), c.fm ? 1u : 0u) << c.param;
    if (!resets.empty()) {
      EXPECT_EQ(resets.front().line, card("dsp_reset", c.probed, 0)) << c.param;
    }
    EXPECT_EQ(r.find(R"("ev":"speaker")") < r.events.size(), !c.fm) << c.param;
  }
}

TEST(TitleTuneRun, ACardWithoutFmDelaysTheTuneBy65ChecksThenItPlaysOnTheSpeaker) {
  const TuneRun r = run("2 +3000 <Esc>", {"--card", "220,7,nofm"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> expected = {card("scan_card", "220", 4)};
  for (int i = 0; i < 65; ++i) expected.insert(expected.end(), {R"({"ev":"delay","ms":10})", card("check", "220", 4)});
  expected.insert(expected.end(), {divisor(65535), vector_to("tune")});
  EXPECT_EQ(start_up(r), expected);
  EXPECT_TRUE(r.with(R"("ev":"fm")").empty());
  // The checks take at least their 650 ms of waiting; the tune then starts on its first tick.
  const std::size_t pause = r.find(kDelay1200), set = r.find(R"("divisor":32767)");
  ASSERT_LT(set, r.events.size());
  EXPECT_GE(r.events[set].t, r.events[pause].t + platform::ms_to_samples(1200 + 650));
  const auto tones = r.with(R"("ev":"speaker")");
  ASSERT_FALSE(tones.empty());
  EXPECT_EQ(tones.front().line, tone(784));
  EXPECT_EQ(tones.front().t, r.tick(1));
}

// The root mean square of the samples [from, to).
double rms(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(s[i]) * s[i];
  return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

TEST(TitleTuneRun, TheRunsSoundHoldsTheTuneFromItsFirstTickToTheFirstMainMenuKey) {
  const TuneRun r = run("2 +3000 x +1000 <Esc>", {}, {}, true);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::uint64_t start = r.tick(1), key = r.events[r.find(R"({"ev":"key","code":120})")].t;
  ASSERT_GT(start, 0u);
  ASSERT_GT(key, start);
  ASSERT_GE(r.sound.size(), key + platform::ms_to_samples(1000));
  const std::size_t window = platform::ms_to_samples(10);
  // Nothing sounds before the first tick; the first note starts on it.
  for (std::size_t w = 0; w + window <= start; w += window) EXPECT_LT(rms(r.sound, w, w + window), 10.0) << w;
  EXPECT_TRUE(std::all_of(r.sound.begin(), r.sound.begin() + static_cast<std::ptrdiff_t>(start),
                          [](std::int16_t v) { return std::abs(v) < 10; }));
  EXPECT_GT(rms(r.sound, start, start + platform::ms_to_samples(2)), 10.0);
  // Every 10 ms from there to the key hold the tune.
  for (std::size_t w = start; w + window <= key; w += window) EXPECT_GT(rms(r.sound, w, w + window), 100.0) << w;
  // After the key the synthesizer falls silent: what the output's high-pass leaves of the
  // release's offset dies away within a tenth of a second, and half a second on the
  // sound is zero.
  for (std::size_t w = key + platform::ms_to_samples(100); w + window <= r.sound.size(); w += window)
    EXPECT_LT(rms(r.sound, w, w + window), 10.0) << w;
  EXPECT_TRUE(std::all_of(r.sound.begin() + static_cast<std::ptrdiff_t>(key + platform::ms_to_samples(500)),
                          r.sound.end(), [](std::int16_t v) { return v == 0; }));
}

// The samples at which the speaker's square wave changes sign inside a tone, from `from`
// to `to` (a tone's start from silence is not one of them: its first half period starts
// on its sample, the later edges lie where the band-limited steps cross zero).
std::vector<std::size_t> edges(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to) {
  std::vector<std::size_t> out;
  for (std::size_t i = std::max<std::size_t>(from, 1); i < to && i < s.size(); ++i)
    if (s[i - 1] != 0 && s[i] != 0 && (s[i] > 0) != (s[i - 1] > 0)) out.push_back(i);
  return out;
}

TEST(TitleTuneRun, OnTheSpeakerTheSquareWaveChangesFrequencyOnTheTicks) {
  const TuneRun r = run("2 +4000 <Esc>", {}, {"/S"}, true);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // 784 Hz from tick 1, 659 Hz from tick 57, 1047 Hz from tick 65 to 72.
  const std::uint64_t t784 = r.tick(1), t659 = r.tick(57), t1047 = r.tick(65), t_end = r.tick(73);
  ASSERT_GT(t784, 0u);
  ASSERT_GE(r.sound.size(), t_end);
  EXPECT_TRUE(std::all_of(r.sound.begin(), r.sound.begin() + static_cast<std::ptrdiff_t>(t784),
                          [](std::int16_t v) { return v == 0; }));
  EXPECT_EQ(r.sound[t784], platform::Speaker::kAmplitude);  // the tone starts high on the first tick

  // Each half period lies between two sign changes: 30.6 samples at 784 Hz, 36.4 at
  // 659 Hz, 22.9 at 1047 Hz. A half period wholly inside a tone's ticks has its length.
  struct Span {
    std::uint64_t from, to;
    std::size_t shortest, longest;
  };
  const Span spans[] = {{t784, t659, 30, 31}, {t659, t1047, 36, 37}, {t1047, t_end, 22, 23}};
  const auto e = edges(r.sound, t784, t_end);
  ASSERT_GT(e.size(), 100u);
  for (std::size_t i = 0; i + 1 < e.size(); ++i) {
    for (const Span& s : spans) {
      if (e[i] < s.from || e[i + 1] > s.to) continue;
      EXPECT_GE(e[i + 1] - e[i], s.shortest) << "at sample " << e[i];
      EXPECT_LE(e[i + 1] - e[i], s.longest) << "at sample " << e[i];
    }
  }
}

}  // namespace
}  // namespace heshbon
