// The window host's real-time side: blocking calls of the program thread, keys and stop
// requests from another thread, the timer interrupts inside the program's waits as real
// time passes without a stream, and the program's tones in a stream rendered as an audio
// device would, through a pause of the stream while the machine is silent.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/realtime/real_time_port.h"
#include "platform/machine.h"
#include "support/test_machine.h"
#include "thread_waits.h"
#include "window_tones.h"

namespace heshbon::host {
namespace {

using namespace std::chrono_literals;
using platform::ms_to_samples;
using SteadyClock = std::chrono::steady_clock;

class RealTimeMachine : public ::testing::Test {
 protected:
  RealTimeMachine() : machine_(port_, platform::MachineConfig{}), scope_(machine_) {
    waits_.port = &port_;
    port_.attach(machine_);
  }

  // Runs f on another thread after a short pause, as the window's thread would.
  void later(std::function<void()> f) {
    other_ = std::thread([f = std::move(f)] {
      std::this_thread::sleep_for(30ms);
      f();
    });
  }
  void TearDown() override {
    if (other_.joinable()) other_.join();
  }

  test::ThreadWaits waits_;
  RealTimePort port_{nullptr, waits_};
  platform::Machine machine_;
  platform::MachineScope scope_;
  std::thread other_;
};

TEST_F(RealTimeMachine, ReadKeyWaitsForKeysTypedOnAnotherThread) {
  later([this] {
    waits_.type({'7'});
    waits_.type({0, platform::scan::kUp});
  });
  EXPECT_EQ(machine_.read_key(), '7');
  // A key is a real-time event: the program's clock has caught up with the wait.
  EXPECT_GE(port_.now(), ms_to_samples(30));
  EXPECT_EQ(machine_.read_key(), 0);
  EXPECT_EQ(machine_.read_key(), platform::scan::kUp);
}

TEST_F(RealTimeMachine, StopEndsAWaitingReadButLetsTheShutdownWait) {
  later([this] { waits_.stop(); });
  try {
    machine_.read_key();
    FAIL() << "read_key returned after the stop";
  } catch (const platform::HostStop& s) {
    EXPECT_EQ(s.exit_code, 0);
  }
  // The shutdown steps may still wait and test for keys ...
  const std::uint64_t t = port_.now() + ms_to_samples(20);
  EXPECT_NO_THROW(port_.sleep_until(t));
  EXPECT_GE(port_.now(), t);
  EXPECT_FALSE(machine_.key_pressed());
  // ... but a key can no longer come.
  EXPECT_THROW(machine_.read_key(), platform::HostStop);
}

TEST_F(RealTimeMachine, StopWakesALongSleep) {
  const auto start = SteadyClock::now();
  later([this] { waits_.stop(); });
  EXPECT_THROW(machine_.delay(60'000), platform::HostStop);
  EXPECT_LT(SteadyClock::now() - start, 30s);
}

TEST_F(RealTimeMachine, StopEndsAPollingLoop) {
  later([this] { waits_.stop(); });
  auto poll = [this] {
    while (!machine_.key_pressed()) {
    }
  };
  EXPECT_THROW(poll(), platform::HostStop);
}

std::atomic<int> g_ticks{0};
std::atomic<int> g_depth{0};
std::atomic<int> g_max_depth{0};
std::atomic<bool> g_off_program_thread{false};
std::thread::id g_program_thread;

void counting_tick() {
  ++g_ticks;
  const int depth = ++g_depth;
  g_max_depth = std::max(g_max_depth.load(), depth);
  if (std::this_thread::get_id() != g_program_thread) g_off_program_thread = true;
  // A handler that asks for the time (as port writes do) gets its own sample and no tick inside itself.
  platform::machine().host().now();
  --g_depth;
}

// Without a stream the program's own waits run the machine's audio side, the timer's
// interrupts at their times.
TEST_F(RealTimeMachine, TheWaitsRunTheTimerInterruptsAsRealTimePasses) {
  g_ticks = g_max_depth = 0;
  g_off_program_thread = false;
  g_program_thread = std::this_thread::get_id();
  machine_.timer().set_user_tick_vector(counting_tick);
  const std::uint32_t bios0 = machine_.timer().bios_ticks();
  const std::uint64_t t = port_.now() + ms_to_samples(200);
  machine_.delay(200);
  EXPECT_GE(port_.now(), t);
  EXPECT_GT(machine_.next_interrupt_time(), t) << "an interrupt due before the end of the sleep did not run";
  // The standard rate of about 18.2 ticks a second: at least 3 in 200 ms.
  EXPECT_GE(g_ticks, 3);
  EXPECT_EQ(machine_.timer().bios_ticks() - bios0, static_cast<std::uint32_t>(g_ticks));
  EXPECT_EQ(g_max_depth, 1);
  EXPECT_FALSE(g_off_program_thread) << "an interrupt ran on another thread";
}

// A wait sleeps until the next tick (55 ms at the standard rate); the timer set faster
// from the program's side ticks at the new rate at once.
TEST_F(RealTimeMachine, ATimerSetFasterTicksAtOnceAtItsNewRate) {
  g_ticks = g_max_depth = 0;
  g_program_thread = std::this_thread::get_id();
  machine_.timer().set_user_tick_vector(counting_tick);
  // Just after a tick, so that the next one at the standard rate is 55 ms away.
  port_.sleep_until(machine_.next_interrupt_time() + 1);
  std::this_thread::sleep_for(2ms);
  const int before = g_ticks;
  machine_.port_out(0x43, 0x36);
  machine_.port_out(0x40, 1193 & 0xFF);  // 1000 ticks a second
  machine_.port_out(0x40, 1193 >> 8);
  machine_.delay(40);
  // From 27 ms on (the stamp's latency), a tick every millisecond.
  EXPECT_GE(g_ticks - before, 10);
}

TEST_F(RealTimeMachine, FailedKeyTestsGiveTheProcessorAway) {
  const auto start = SteadyClock::now();
  for (int i = 0; i < 20; ++i) ASSERT_FALSE(machine_.key_pressed());
  EXPECT_GE(SteadyClock::now() - start, 19ms);
}

// An audio device's callback, on a thread of its own: a buffer every buffer's length of
// wall time, all of it kept, with the machine time of each buffer's first sample. Paused,
// it renders nothing until resumed.
class FakeDevice final : public RealTimePort::Stream {
 public:
  FakeDevice(RealTimePort& port, std::size_t buffer) : port_(port), buffer_(buffer) {
    port_.use_audio_device(static_cast<std::uint32_t>(buffer), this);
  }
  ~FakeDevice() override { stop(); }
  void attach(const platform::Machine& machine) { machine_ = &machine; }
  void play() {
    thread_ = std::thread([this] {
      const auto period = std::chrono::microseconds(buffer_ * 1'000'000 / platform::kSampleRate);
      auto next = SteadyClock::now();
      std::vector<std::int16_t> out(buffer_);
      std::unique_lock lock(mutex_);
      while (!stop_) {
        if (paused_) {
          resumed_.wait(lock, [this] { return stop_ || !paused_; });
          next = SteadyClock::now();
          continue;
        }
        lock.unlock();
        const std::uint64_t first = machine_->audio_time();
        port_.render(out);
        lock.lock();
        firsts_.push_back({samples_.size(), first});
        samples_.insert(samples_.end(), out.begin(), out.end());
        next += period;
        lock.unlock();
        std::this_thread::sleep_until(next);
        lock.lock();
      }
    });
  }
  void pause() override {
    const std::lock_guard lock(mutex_);
    paused_ = true;
    ++pauses_;
  }
  void resume() override {
    {
      const std::lock_guard lock(mutex_);
      paused_ = false;
    }
    resumed_.notify_all();
  }
  int pauses() {
    const std::lock_guard lock(mutex_);
    return pauses_;
  }
  // Returns once the callback has run for the last time.
  const std::vector<std::int16_t>& stop() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    resumed_.notify_all();
    if (thread_.joinable()) thread_.join();
    return samples_;
  }
  // The machine time of the kept sample at index i (after stop).
  std::uint64_t machine_time_of(std::size_t i) const {
    auto it =
        std::upper_bound(firsts_.begin(), firsts_.end(), i,
                         [](std::size_t v, const std::pair<std::size_t, std::uint64_t>& f) { return v < f.first; });
    if (it == firsts_.begin()) return 0;
    --it;
    return it->second + (i - it->first);
  }

 private:
  RealTimePort& port_;
  std::size_t buffer_;
  const platform::Machine* machine_ = nullptr;
  std::mutex mutex_;
  std::condition_variable resumed_;
  bool stop_ = false;
  bool paused_ = false;
  int pauses_ = 0;
  std::thread thread_;
  std::vector<std::int16_t> samples_;
  std::vector<std::pair<std::size_t, std::uint64_t>> firsts_;  // index of a buffer's first sample, its machine time
};

// A machine without the card on a real-time port that a fake device plays, from
// construction on; the device stops before the machine goes.
struct PlayingMachine {
  explicit PlayingMachine(std::size_t buffer, std::chrono::microseconds wake_interval = 0us, int volume = 100)
      : device(port, buffer), machine(port, config_for(port)), scope(machine) {
    waits.port = &port;
    port.set_volume(volume);
    port.set_frame_grid(wake_interval.count() > 0);
    port.attach(machine);
    device.attach(machine);
    device.play();
  }
  ~PlayingMachine() { device.stop(); }
  static platform::MachineConfig config_for(const RealTimePort& port) {
    platform::MachineConfig config;
    config.card.present = false;
    config.audio_latency = port.audio_latency();
    return config;
  }

  test::ThreadWaits waits;
  RealTimePort port{nullptr, waits};
  FakeDevice device;
  platform::Machine machine;
  platform::MachineScope scope;
};

TEST(RealTimeSound, TheVolumeScalesTheStreamAndZeroSilencesIt) {
  for (const int volume : {50, 0}) {
    PlayingMachine rig(512, 0us, volume);
    platform::Machine& machine = rig.machine;
    machine.sound(440);
    machine.delay(100);
    machine.no_sound();
    machine.delay(30);
    const std::vector<std::int16_t> s = rig.device.stop();
    // The tone's level (RMS over the samples at which it sounds; not the output's
    // high-pass fading after it).
    double sum2 = 0;
    std::size_t n = 0;
    for (const std::int16_t v : s) {
      if (std::abs(v) < 100) continue;
      sum2 += static_cast<double>(v) * v;
      ++n;
    }
    if (volume == 0) {
      EXPECT_EQ(n, 0u);
    } else {
      ASSERT_GT(n, platform::ms_to_samples(90));
      EXPECT_NEAR(std::sqrt(sum2 / static_cast<double>(n)), platform::Speaker::kAmplitude * volume / 100.0,
                  platform::Speaker::kAmplitude * volume / 100.0 * 0.06);
    }
  }
}

// With and without sleeps ending on a frame grid, with the sound server's small blocks
// and with large ones.
struct DeviceCase {
  std::size_t buffer;
  std::chrono::microseconds wake_interval;
};
constexpr DeviceCase kDeviceCases[] = {{512, 0us}, {256, 16667us}, {2048, 16667us}};

// Tones and pauses as long as the program's delays, to the sample, however the wake-ups
// fall against the buffers; after a long computation (the program's clock falls far
// behind) the next tone still lands whole in the stream.
// False where the machine was too loaded for the stamps' room: a command was queued only
// after the stream had played past its stamp (the test's thread or the stream's was held
// up longer than the latency), so it cannot land exactly, and the lengths say nothing.
bool tone_lengths_case(const DeviceCase& c) {
  PlayingMachine rig(c.buffer, c.wake_interval);
  platform::Machine& machine = rig.machine;
  EXPECT_EQ(rig.port.audio_latency(), std::max<std::uint64_t>(2 * c.buffer, RealTimePort::kLeastLatency));
  // The stamp lies at least at now() + latency; the stream's position, read after the
  // call, at or before that means it was in time.
  bool in_time = true;
  auto stamped = [&](auto&& command) {
    const std::uint64_t stamp = rig.port.now() + rig.port.audio_latency();
    command();
    in_time = in_time && machine.audio_time() <= stamp;
  };
  const unsigned kTone = 25, kPause = 50;
  for (int i = 0; i < 6; ++i) {
    if (i == 3) std::this_thread::sleep_for(80ms);  // computing without a call to the machine
    stamped([&] { machine.sound(404 + 4 * i); });
    machine.delay(kTone);
    stamped([&] { machine.no_sound(); });
    machine.delay(kPause);
  }
  machine.delay(30);  // the last stamps fall due
  if (!in_time) return false;
  const std::vector<test::Tone> tones = test::speaker_tones(rig.device.stop());
  EXPECT_EQ(tones.size(), 6u);
  if (tones.size() != 6) return true;
  for (std::size_t i = 0; i < tones.size(); ++i) {
    EXPECT_EQ(tones[i].length(), ms_to_samples(kTone)) << "tone " << i;
    EXPECT_NEAR(tones[i].hz, 404 + 4 * i, 30) << "tone " << i;
    if (i > 0 && i != 3) {
      EXPECT_EQ(tones[i].first - tones[i - 1].end, ms_to_samples(kPause)) << "pause " << i;
    }
  }
  EXPECT_GT(tones[3].first - tones[2].end, ms_to_samples(kPause + 60)) << "the computation took no time in the stream";
  return true;
}

TEST(RealTimeSound, ToneLengthsInTheStreamAreThoseOfTheDelays) {
  for (const DeviceCase& c : kDeviceCases) {
    SCOPED_TRACE(testing::Message() << "buffer " << c.buffer << ", grid " << c.wake_interval.count() << " us");
    // A loaded machine may hold a thread up past the room once; a second try that is
    // held up too says the machine cannot show it now.
    if (!tone_lengths_case(c) && !tone_lengths_case(c))
      GTEST_SKIP() << "the machine is too loaded for the stamps' room (buffer " << c.buffer << ")";
  }
}

// A glowing cursor: five short delays, then a key test, over and over. Its rounds keep
// their length in the program's clock, whether the delays end one by one or several on
// one wake-up of the grid (a failed key test counts neither a late wake-up nor a pause).
TEST(RealTimeSound, KeyTestsBetweenShortDelaysKeepTheRoundsLength) {
  for (const DeviceCase& c : kDeviceCases) {
    SCOPED_TRACE(testing::Message() << "buffer " << c.buffer << ", grid " << c.wake_interval.count() << " us");
    PlayingMachine rig(c.buffer, c.wake_interval);
    platform::Machine& machine = rig.machine;
    machine.delay(30);
    const std::uint64_t start = rig.port.now();
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
      for (int i = 0; i < 5; ++i) machine.delay(10);
      ASSERT_FALSE(machine.key_pressed());
    }
    // Each round's key test may add the time it took to wake from the last delay (well
    // under a millisecond on a quiet machine); a grid's lateness counted would add half a
    // frame a round, a pause a millisecond.
    const std::uint64_t took = rig.port.now() - start;
    EXPECT_GE(took, ms_to_samples(kRounds * 50));
    EXPECT_LT(took, ms_to_samples(kRounds * 50 + kRounds * 4));
  }
}

// A machine silent for a while pauses its stream; the next tone plays it again and lands
// whole at its very stamp, and the tune's timer keeps real time meanwhile.
TEST(RealTimeSound, ASilentMachinePausesItsStreamAndTheNextToneLandsAtItsStamp) {
  PlayingMachine rig(256, 16667us);
  platform::Machine& machine = rig.machine;
  const std::uint32_t bios0 = machine.timer().bios_ticks();
  machine.delay(static_cast<unsigned>(RealTimePort::kPauseAfter.count()) + 300);
  ASSERT_TRUE(rig.port.paused());
  EXPECT_EQ(rig.device.pauses(), 1);
  // About 18.2 ticks a second went on while the stream stood.
  EXPECT_GE(machine.timer().bios_ticks() - bios0, 20u);
  const std::uint64_t stamp = rig.port.now() + rig.port.audio_latency();
  machine.sound(440);
  bool in_time = machine.audio_time() <= stamp;
  machine.delay(25);
  const std::uint64_t end_stamp = rig.port.now() + rig.port.audio_latency();
  machine.no_sound();
  in_time = in_time && machine.audio_time() <= end_stamp;
  machine.delay(60);
  EXPECT_FALSE(rig.port.paused());
  // As in the tone lengths' test: a thread held up past the stamps' room says nothing.
  if (!in_time) GTEST_SKIP() << "the machine is too loaded for the stamps' room";
  const std::vector<test::Tone> tones = test::speaker_tones(rig.device.stop());
  ASSERT_EQ(tones.size(), 1u);
  EXPECT_EQ(tones[0].length(), ms_to_samples(25));
  EXPECT_NEAR(static_cast<double>(rig.device.machine_time_of(tones[0].first)), static_cast<double>(stamp), 2);
}

TEST(RealTimePort, WritesConsoleLinesAsTheyAreAndNothingElse) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  test::ThreadWaits waits;
  RealTimePort port(out, waits);
  port.emit(platform::Event(platform::EventKind::kSpeaker).num("hz", 440));
  port.emit(platform::Event(platform::EventKind::kConsole).str("text", "voc \x80\x9A"));
  port.emit(platform::Event(platform::EventKind::kConsole).str("text", ""));
  std::rewind(out);
  std::string text;
  for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
  std::fclose(out);
  EXPECT_EQ(text, "voc \x80\x9A\n\n");
}

TEST(RealTimePort, BiosTicksCountFromMidnight) {
  test::TestHost host;
  for (const double seconds : {0.0, 12 * 3600.0 + 34 * 60 + 56.5, 86399.9}) {
    platform::Machine m(host, platform::MachineConfig{".", {}, bios_ticks_at(seconds)});
    int h = 0, min = 0, s = 0, c = 0;
    m.time_of_day(h, min, s, c);
    // Within one tick (55 ms).
    EXPECT_NEAR(h * 3600 + min * 60 + s + c / 100.0, seconds, 0.06) << seconds;
  }
  EXPECT_LT(bios_ticks_now(), bios_ticks_at(86400));
}

}  // namespace
}  // namespace heshbon::host
