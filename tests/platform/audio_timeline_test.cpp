// The audio timeline: stamped calls land at their exact samples, interrupts run at
// theirs, and a host may render from a thread of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/crt.h"
#include "platform/machine.h"
#include "platform/system.h"
#include "support/test_machine.h"

namespace heshbon {
namespace {

using platform::CardConfig;
using platform::ms_to_samples;
using platform::Speaker;

constexpr CardConfig kNoCard{false};

// The first and one past the last non-zero sample.
std::pair<std::size_t, std::size_t> sounding(const std::vector<std::int16_t>& a) {
  std::size_t first = a.size(), last = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != 0) {
      first = std::min(first, i);
      last = i + 1;
    }
  return {first, last};
}

TEST(AudioTimeline, SpeakerSquareWaveHasItsPeriodAndStartsAndStopsOnItsSamples) {
  test::TestMachine m(".", {}, kNoCard);
  m.host.record_audio = true;
  Delay(10);
  Sound(1000);  // 48 samples a period: 24 high, 24 low
  Delay(3);
  NoSound();
  Delay(2);
  const auto& a = m.host.audio;
  ASSERT_EQ(a.size(), ms_to_samples(15));
  // Silent but for the tone's own samples; it starts high on its first. Its changes of
  // level are band-limited steps: eight samples after each it holds the square's level.
  constexpr int kA = Speaker::kAmplitude;
  EXPECT_EQ(a[480], kA);
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (i < 480 || i >= 480 + 144) {
      ASSERT_EQ(a[i], 0) << "sample " << i;
    } else if ((i - 480) % 24 >= 8) {
      ASSERT_NEAR(a[i], (i - 480) % 48 < 24 ? kA : -kA, kA / 8) << "sample " << i;
    }
  }
}

TEST(AudioTimeline, StampedTonesKeepTheirLengthToTheSample) {
  struct Case {
    std::uint64_t latency;
    unsigned ms;
  };
  for (const Case c : {Case{0, 30}, Case{0, 7}, Case{777, 30}}) {
    test::TestHost host;
    platform::MachineConfig config;
    config.card = kNoCard;
    config.audio_latency = c.latency;
    platform::Machine machine(host, config);
    const platform::MachineScope scope(machine);
    host.machine = &machine;
    host.record_audio = true;
    Delay(5);
    Sound(440);
    Delay(c.ms);
    NoSound();
    Delay(5);
    Delay(static_cast<unsigned>(c.latency / 48 + 1));
    const auto [first, last] = sounding(host.audio);
    EXPECT_EQ(first, ms_to_samples(5) + c.latency) << c.latency;
    EXPECT_EQ(last - first, ms_to_samples(c.ms)) << c.ms;
  }
}

// The user timer tick records when it runs and plays a tone from the 2nd tick to the 4th.
std::vector<std::uint64_t> g_ticks;
void tick_handler() {
  g_ticks.push_back(platform::machine().time_now());
  if (g_ticks.size() == 2) Sound(1000);
  if (g_ticks.size() == 4) NoSound();
}

TEST(AudioTimeline, TimerInterruptsRunAtTheirSamplesAndTheirSoundsLandThere) {
  test::TestMachine m(".", {}, kNoCard);
  m.host.record_audio = true;
  g_ticks.clear();
  SetIntVec(0x1C, tick_handler);
  constexpr std::uint32_t kDivisor = 11932;  // about 100 Hz
  PortOut(0x43, 0x36);
  PortOut(0x40, kDivisor & 0xFF);
  PortOut(0x40, kDivisor >> 8);
  Delay(45);
  ASSERT_EQ(g_ticks.size(), 4u);
  for (std::size_t k = 0; k < g_ticks.size(); ++k)
    EXPECT_EQ(g_ticks[k], platform::clocks_to_samples((k + 1) * kDivisor)) << k;
  const auto [first, last] = sounding(m.host.audio);
  EXPECT_EQ(first, g_ticks[1]);
  EXPECT_EQ(last, g_ticks[3]);
  EXPECT_EQ(m.machine.timer().bios_ticks(), 4u);
}

TEST(AudioTimeline, ACallTheStreamHasPassedTakesEffectAtTheNextSample) {
  test::TestMachine m(".", {}, kNoCard);
  std::vector<std::int16_t> out(100);
  m.machine.render(out);  // the stream is ahead of the program's time (0)
  Sound(1000);
  m.machine.render(out);
  EXPECT_EQ(out[0], Speaker::kAmplitude);
}

// A host that renders on a thread of its own, with the program's time following the
// rendered stream, as a window host with an audio device does.
class ThreadedHost final : public platform::HostPort {
 public:
  std::uint64_t now() override { return machine->audio_time(); }
  void sleep_until(std::uint64_t t) override {
    while (machine->audio_time() < t) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  void wait_for_key() override {}
  void key_test_failed() override {}
  void emit(const platform::Event&) override {}
  platform::Machine* machine = nullptr;
};

std::atomic<int> g_threaded_ticks{0};
void threaded_tick() {
  ++g_threaded_ticks;
  Sound(300 + g_threaded_ticks.load() % 7 * 10);
}

TEST(AudioTimeline, RendersOnAThreadOfItsOwnWhileTheProgramCallsIn) {
  ThreadedHost host;
  platform::MachineConfig config;
  config.audio_latency = 512;
  platform::Machine machine(host, config);
  host.machine = &machine;
  const platform::MachineScope scope(machine);
  std::atomic<bool> done{false};
  std::atomic<std::size_t> loud{0};
  std::thread audio([&] {
    std::vector<std::int16_t> buf(256);
    while (!done.load()) {
      machine.render(buf);
      for (std::int16_t v : buf) loud += v != 0;
    }
  });
  g_threaded_ticks = 0;
  SetIntVec(0x1C, threaded_tick);
  PortOut(0x43, 0x36);
  PortOut(0x40, 0x00);
  PortOut(0x40, 0x10);  // 4096: about 290 ticks a second
  for (int i = 0; i < 20; ++i) {
    Sound(200 + 20 * i);
    PortOut(0x228, 0xB0);  // FM registers, through the card's lock
    PortOut(0x229, i & 1 ? 0x31 : 0x11);
    Delay(5);
  }
  NoSound();
  Delay(20);
  done = true;
  audio.join();
  SetIntVec(0x1C, platform::bios_user_tick);
  EXPECT_GT(g_threaded_ticks.load(), 10);
  EXPECT_GT(loud.load(), 0u);
}

}  // namespace
}  // namespace heshbon
