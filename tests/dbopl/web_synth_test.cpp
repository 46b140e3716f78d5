// The browser page's sound, made in its audio worklet (host/web/synth.h) from the
// commands its machine applied (platform::AudioTap): sample for sample what the machine
// renders itself and the output stage makes of it, as the page played before the worklet
// made the sound. Two machines get the same calls at the same times: one renders in the
// page's former blocks of 512, the other only runs its audio side, and its commands go to
// the synth, rendered in the worklet's quanta of 128.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "host/web/sound_commands.h"
#include "host/web/synth.h"
#include "platform/machine.h"
#include "platform/output_stage.h"

namespace heshbon::host {
namespace {

using platform::kSampleRate;

class Clock final : public platform::HostPort {
 public:
  std::uint64_t now() override { return t; }
  void sleep_until(std::uint64_t /*until*/) override {}
  void wait_for_key() override {}
  void key_test_failed() override {}
  void emit(const platform::Event& /*event*/) override {}
  std::uint64_t t = 0;
};

class Commands final : public platform::AudioTap {
 public:
  void applied(int source, const platform::AudioCommand& c, std::uint64_t at) override {
    encode_command(source, c, at, words, bytes);
  }
  std::vector<double> words;
  std::vector<std::uint8_t> bytes;
};

// The card's FM chip at its ports: a register and its value.
void fm(platform::Machine& m, std::uint8_t reg, std::uint8_t value) {
  m.port_out(0x228, reg);
  m.port_out(0x229, value);
}

void dsp(platform::Machine& m, std::initializer_list<std::uint8_t> bytes) {
  for (const std::uint8_t b : bytes) m.port_out(0x22C, b);
}

// A note on FM channel 0 (a modulated sine held while the key is down), its key on or off.
void note(platform::Machine& m, bool on) {
  if (on) {
    for (const std::uint8_t op : {0x00, 0x03}) {
      fm(m, static_cast<std::uint8_t>(0x20 + op), 0x21);
      fm(m, static_cast<std::uint8_t>(0x40 + op), op == 0 ? 0x18 : 0x00);
      fm(m, static_cast<std::uint8_t>(0x60 + op), 0xF4);
      fm(m, static_cast<std::uint8_t>(0x80 + op), 0x46);
    }
    fm(m, 0xC0, 0x06);
    fm(m, 0xA0, 0x41);
  }
  fm(m, 0xB0, on ? 0x32 : 0x12);
}

// A clip of 3000 bytes (a falling ramp over and over) at 20 kHz through DMA channel 1.
const std::vector<std::uint8_t>& clip() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> b(3000);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(200 - (i * 7) % 140);
    return b;
  }();
  return bytes;
}

void play_clip(platform::Machine& m) {
  m.dma(1).setup(clip());
  const auto last = static_cast<std::uint16_t>(clip().size() - 1);
  dsp(m, {0xD1, 0x40, 206, 0x14, static_cast<std::uint8_t>(last & 0xFF), static_cast<std::uint8_t>(last >> 8)});
}

// What happens at which block of 512 samples.
using Script = std::map<int, std::function<void(platform::Machine&)>>;

struct Case {
  const char* name;
  Script script;
  int blocks;
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

class WebSynth : public testing::TestWithParam<Case> {};

TEST_P(WebSynth, PlaysWhatTheMachineRenders) {
  constexpr std::size_t kBlock = 512, kQuantum = 128;
  Clock clock_a, clock_b;
  platform::Machine a(clock_a, {}), b(clock_b, {});
  Commands commands;
  b.set_tap(&commands);
  platform::OutputStage output;
  Synth synth;
  synth.start(0);
  std::vector<std::int16_t> expected, got;
  bool sounded = false;
  for (int k = 0; k < GetParam().blocks; ++k) {
    // The calls fall inside the block and inside a quantum: each takes effect at its sample.
    clock_a.t = clock_b.t = static_cast<std::uint64_t>(k) * kBlock + 37;
    if (const auto it = GetParam().script.find(k); it != GetParam().script.end()) {
      it->second(a);
      it->second(b);
    }
    std::vector<std::int16_t> block(kBlock);
    a.render(block);
    output.process(block);
    expected.insert(expected.end(), block.begin(), block.end());

    b.advance(kBlock);
    const std::size_t n = commands.words.size() / kCommandWords;
    std::copy(commands.words.begin(), commands.words.end(), synth.event_space(n));
    std::copy(commands.bytes.begin(), commands.bytes.end(), synth.byte_space(commands.bytes.size()));
    synth.push(n);
    commands.words.clear();
    commands.bytes.clear();
    for (std::size_t q = 0; q < kBlock; q += kQuantum) {
      const float* samples = synth.render(kQuantum);
      for (std::size_t i = 0; i < kQuantum; ++i) got.push_back(static_cast<std::int16_t>(samples[i] * 32768.0f));
    }
    sounded = sounded || std::any_of(block.begin(), block.end(), [](std::int16_t s) { return s != 0; });
  }
  ASSERT_TRUE(sounded);
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << "sample " << i;
  EXPECT_EQ(synth.late(), 0u);
  EXPECT_TRUE(synth.silent()) << "silent once all has died away";
}

INSTANTIATE_TEST_SUITE_P(Sources, WebSynth,
                         testing::Values(Case{"speaker",
                                              {{1, [](platform::Machine& m) { m.sound(440); }},
                                               {10, [](platform::Machine& m) { m.sound(1047); }},
                                               {20, [](platform::Machine& m) { m.no_sound(); }}},
                                              220},
                                         Case{"fm",
                                              {{2, [](platform::Machine& m) { note(m, true); }},
                                               {60, [](platform::Machine& m) { note(m, false); }}},
                                              400},
                                         Case{"clip", {{3, [](platform::Machine& m) { play_clip(m); }}}, 220},
                                         Case{"all at once",
                                              {{1,
                                                [](platform::Machine& m) {
                                                  m.sound(523);
                                                  note(m, true);
                                                  play_clip(m);
                                                }},
                                               {30,
                                                [](platform::Machine& m) {
                                                  m.no_sound();
                                                  note(m, false);
                                                }}},
                                              400}),
                         [](const testing::TestParamInfo<Case>& param) {
                           std::string name = param.param.name;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

// A command that reaches the worklet after its sample (the page's thread was late) takes
// effect at once, as a late stamp does in the machine, and is counted; one for a time
// before the worklet's start (the state the sources were left in) takes effect at once
// and is not late.
struct LateCase {
  bool after_a_quantum;  // the command comes once the worklet has played a quantum
  std::uint64_t at;
  std::uint64_t late;
  std::uint64_t latest;
};

class WebSynthLate : public testing::TestWithParam<LateCase> {};

TEST_P(WebSynthLate, ACommandAfterItsSampleSoundsAtOnce) {
  Synth synth;
  synth.start(1000);
  if (GetParam().after_a_quantum) synth.render(128);
  platform::AudioCommand tone;
  tone.a = 440;
  std::vector<double> words;
  std::vector<std::uint8_t> bytes;
  encode_command(0, tone, GetParam().at, words, bytes);
  std::copy(words.begin(), words.end(), synth.event_space(1));
  synth.push(1);
  const float* samples = synth.render(128);
  EXPECT_NE(samples[0], 0.0f);
  EXPECT_EQ(synth.late(), GetParam().late);
  EXPECT_EQ(synth.latest(), GetParam().latest);
  EXPECT_FALSE(synth.silent());
}

INSTANTIATE_TEST_SUITE_P(Times, WebSynthLate,
                         testing::Values(LateCase{true, 1050, 1, 1128 - 1050}, LateCase{false, 900, 0, 0}));

}  // namespace
}  // namespace heshbon::host
