// The real-time hosts' waits, with made-up times and inputs and no threads: a host whose
// clock moves only when the loop sleeps (to the sleep's end, or to the next input or
// stream block it waits for, whichever is first), and whose stream renders a block every
// block's length while it plays.
#include "host/realtime/real_time_loop.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/machine.h"
#include "support/test_machine.h"

namespace heshbon::host {
namespace {

using namespace std::chrono_literals;
using Time = RealTimeLoop::Time;

// Samples in one rendered block. Rig gives the same figure to use_stream, so the loop and the fake
// stream agree on how long a block lasts.
constexpr std::uint64_t kBlock = 256;

// A scenario fills in the first group of fields and reads the second after the loop has run.
// time(), stream() and sleep() each bring the stream up to the clock first, so the loop is not
// shown a clock that is ahead of the blocks due by then.
class FakeHost final : public RealTimeLoop::Platform {
 public:
  // ---- the script ----
  std::vector<std::pair<Time, RealTimeLoop::Input>> script;  // input that comes at each time, in order
  bool stream_plays = false;                                 // a stream renders blocks
  // Compared with the start of the next block, not with the clock: at 100ms, a block due at 99ms
  // is still rendered and one due at 100ms is not.
  Time stall_at = Time::max();                               // from then on it gives none
  bool sounding = false;                                     // the machine's sources sound

  // ---- what the loop did ----
  Time clock{0};
  int sleeps = 0;
  int pauses = 0;
  int resumes = 0;
  Time paused_at = Time::max();
  // Holds just the runs that run_audio carried out itself. Runs left to the stream add nothing, so
  // the scenarios can tell from its size who drove the audio side.
  std::vector<std::uint64_t> audio_targets;  // where the program's thread ran the audio side to

  Time time() override {
    render_up_to(clock);
    return clock;
  }
  // Folds everything due by now into one Input: keys stay in script order, and a stop or sound_due
  // from any entry is kept. next_ moves past each entry, so it is handed out once.
  RealTimeLoop::Input poll() override {
    RealTimeLoop::Input input;
    while (next_ < script.size() && script[next_].first <= clock) {
      RealTimeLoop::Input& in = script[next_++].second;
      for (auto& key : in.keys) input.keys.push_back(key);
      input.stop = input.stop || in.stop;
      input.sound_due = input.sound_due || in.sound_due;
    }
    return input;
  }
  RealTimeLoop::Stream stream() override {
    render_up_to(clock);
    return noted_;
  }
  Time present(Time, Time) override { return Time::max(); }
  // The earliest of the deadline, the next scripted input and, if a block count is passed and the
  // stream plays, the next block ends the sleep. The count itself is not looked at; its presence
  // is enough to wake for one block.
  void sleep(Time until, std::optional<std::uint64_t> blocks) override {
    ++sleeps;
    Time end = until;
    if (next_ < script.size()) end = std::min(end, script[next_].first);
    if (blocks && playing()) end = std::min(end, next_block_);
    // Without this the clock would jump to Time::max(). Scenarios catches the exception and
    // reports it as a failure, where a real host would hang.
    if (end == Time::max()) throw std::runtime_error("a sleep with nothing to end it");
    // A wait never spins: the loop that sleeps keeps sleeping until something is due.
    if (sleeps > 100000) throw std::runtime_error("the loop spins");
    // A deadline or input already past leaves the clock where it is; it never goes back.
    clock = std::max(clock, end);
    render_up_to(clock);
  }
  void play(bool on) override {
    if (on) {
      ++resumes;
      noted_.silent_since = Time::max();
      // Blocks start afresh from the resume time. If the old value stayed, the next render_up_to
      // would render the whole pause in one burst.
      next_block_ = clock;
    } else {
      ++pauses;
      paused_at = clock;
    }
    paused_ = !on;
  }
  // With streaming set, nothing is run here. Otherwise the caller's block count must match the
  // stream's: a block rendered since the caller looked makes the run fail with false, and neither
  // rendered_ nor audio_targets changes.
  RealTimeLoop::AudioRun run_audio(Time at, std::uint64_t target, std::uint64_t, bool streaming,
                                   std::uint64_t blocks) override {
    if (audio_targets.size() > 100'000) throw std::runtime_error("the loop spins");
    if (streaming) return {true, noted_.silent_since};
    if (blocks != noted_.blocks) return {false, noted_.silent_since};
    audio_targets.push_back(target);
    // The position only rises; a target behind it is recorded but moves nothing back.
    if (target > rendered_) rendered_ = target;
    note_silence(at);
    return {true, noted_.silent_since, ~std::uint64_t{0}};
  }

 private:
  bool playing() const { return stream_plays && !paused_ && next_block_ < stall_at; }
  void render_up_to(Time t) {
    // A block starting exactly at t counts as rendered, so a stream that plays has its first block
    // at time 0. playing() is asked again for each block, which lets stall_at cut a long catch-up
    // short.
    while (playing() && next_block_ <= t) {
      // blocks counts them all, while first, length and at describe the latest one alone.
      ++noted_.blocks;
      noted_.first = rendered_;
      noted_.length = kBlock;
      noted_.at = next_block_;
      rendered_ += kBlock;
      note_silence(next_block_);
      next_block_ += StreamClock::duration_of(kBlock);
    }
  }
  // Keeps the start of the silence, not its latest moment: silent blocks at 0ms and 5ms leave 0ms.
  // Were it moved each time, the silence would never grow long enough to pause the stream.
  void note_silence(Time at) {
    if (sounding) {
      noted_.silent_since = Time::max();
    } else if (noted_.silent_since == Time::max()) {
      noted_.silent_since = at;
    }
  }

  std::size_t next_ = 0;
  bool paused_ = false;
  Time next_block_{0};
  // Shared by the stream and run_audio, so a stream that plays again goes on from the sample the
  // program's thread had reached.
  std::uint64_t rendered_ = 0;
  RealTimeLoop::Stream noted_;
};

// Turns a wall time into the sample count that sleep_until() takes and now() gives.
std::uint64_t samples(Time d) { return StreamClock::samples_of(d); }

RealTimeLoop::Input key(std::uint8_t c) {
  RealTimeLoop::Input input;
  input.keys.push_back({c});
  return input;
}

RealTimeLoop::Input stop() {
  RealTimeLoop::Input input;
  input.stop = true;
  return input;
}

RealTimeLoop::Input sound_due() {
  RealTimeLoop::Input input;
  input.sound_due = true;
  return input;
}

// A loop on a fake host, with or without a stream, and a machine for its keyboard.
struct Rig {
  explicit Rig(bool stream) : loop(host, "closed"), machine(port, platform::MachineConfig{}), scope(machine) {
    host.stream_plays = stream;
    loop.use_stream(stream ? kBlock : 0, 1280);
    loop.attach(machine);
  }
  // Declaration order matters: members are built from the top, so host exists before loop takes it
  // and port before machine does. scope comes last and is destroyed first, while its machine is
  // still there.
  FakeHost host;
  RealTimeLoop loop;
  test::TestHost port;
  platform::Machine machine;
  platform::MachineScope scope;
};

// Each run gets a Rig of its own, so no clock, script or count carries over from one scenario to
// the next.
struct Scenario {
  std::string name;
  bool stream;
  std::function<void(Rig&)> run;
};

const Scenario kScenarios[] = {
    {"a sleep ends at its time, the audio side run up to it without a stream", false,
     [](Rig& r) {
       r.loop.sleep_until(48000);
       EXPECT_EQ(r.host.clock, StreamClock::duration_of(48000));
       EXPECT_EQ(r.loop.now(), 48000u) << "the program's clock stands where it asked";
       ASSERT_FALSE(r.host.audio_targets.empty());
       EXPECT_EQ(r.host.audio_targets.back(), 48000u);
       EXPECT_LE(r.host.sleeps, 2) << "a silent machine's sleep wakes for nothing else";
     }},
    {"a key wait ends when a key comes, the program's clock at its time", false,
     [](Rig& r) {
       r.host.script = {{300ms, key('7')}};
       r.loop.wait_for_key();
       EXPECT_EQ(r.host.clock, 300ms);
       EXPECT_TRUE(r.machine.keyboard().waiting());
       EXPECT_EQ(r.loop.now(), samples(300ms));
     }},
    {"failed key tests back to back give the processor away, after a sleep they do not", true,
     [](Rig& r) {
       for (int i = 0; i < 20; ++i) r.loop.key_test_failed();
       // The bounds leave one pause of slack on either side of the 20 tests.
       EXPECT_GE(r.host.clock, 19 * RealTimeLoop::kKeyTestPause);
       EXPECT_LE(r.host.clock, 21 * RealTimeLoop::kKeyTestPause);
       r.loop.sleep_until(r.loop.now() + 480);
       const int sleeps = r.host.sleeps;
       r.loop.key_test_failed();
       EXPECT_EQ(r.host.sleeps, sleeps) << "a test after a sleep paused";
       // A key ends the pause at once.
       r.host.script = {{r.host.clock, key('1')}};
       r.loop.key_test_failed();
       EXPECT_EQ(r.host.sleeps, sleeps);
       EXPECT_TRUE(r.machine.keyboard().waiting());
     }},
    {"a silent machine pauses its stream, the next command plays it again", true,
     [](Rig& r) {
       // Nothing sounds, so the silence is noted from the first block, at time 0, and the pause is
       // due kPauseAfter later, well inside the 4s.
       r.loop.sleep_until(samples(4s));
       EXPECT_EQ(r.host.pauses, 1);
       EXPECT_TRUE(r.loop.paused());
       EXPECT_GE(r.host.paused_at, RealTimeLoop::kPauseAfter);
       EXPECT_LE(r.host.paused_at, RealTimeLoop::kPauseAfter + 10ms);
       EXPECT_GE(r.host.clock, 4s);
       EXPECT_LE(r.host.clock, 4s + 1ms) << "the wall clock did not take over";
       EXPECT_FALSE(r.host.audio_targets.empty());
       const Time resumed = r.host.clock + 5ms;
       r.host.script = {{resumed, sound_due()}};
       // Sound has to be on by the time the stream resumes, or its first block would start a new
       // silence.
       r.host.sounding = true;
       const std::size_t wall_runs = r.host.audio_targets.size();
       r.loop.sleep_until(r.loop.now() + samples(100ms));
       EXPECT_EQ(r.host.resumes, 1);
       EXPECT_FALSE(r.loop.paused());
       EXPECT_LE(r.host.clock, resumed + 100ms);
       // Playing again, the stream runs the audio side: the program's thread ran it only
       // until the stream's first block.
       EXPECT_LE(r.host.audio_targets.size(), wall_runs + 2);
     }},
    {"a stalled stream hands the machine to the wall clock", true,
     [](Rig& r) {
       r.host.stall_at = 100ms;
       // A silent machine could pause its stream, which also brings in the wall clock; with sound
       // on, only the stall can do it. The check for no pauses below holds this.
       r.host.sounding = true;
       r.loop.sleep_until(samples(1s));
       // Real time stood while the stream stalled, until the wall clock took over.
       EXPECT_GE(r.host.clock, 1s + RealTimeLoop::kStall - 10ms);
       EXPECT_LE(r.host.clock, 1s + RealTimeLoop::kStall + 1ms) << "the sleep waited for the stream";
       ASSERT_FALSE(r.host.audio_targets.empty()) << "the wall clock did not run the audio side";
       EXPECT_EQ(r.host.audio_targets.back(), samples(1s));
       EXPECT_EQ(r.host.pauses, 0);
     }},
    {"a close ends a key wait and a sleep, but lets the shutdown's own waits go on", false,
     [](Rig& r) {
       r.host.script = {{200ms, stop()}};
       EXPECT_THROW(r.loop.wait_for_key(), platform::HostStop);
       EXPECT_EQ(r.host.clock, 200ms);
       // The host has already been told to stop, yet this sleep must run its full 20ms from 200ms
       // to 220ms without throwing. The key wait after it throws again.
       r.loop.sleep_until(r.loop.now() + samples(20ms));
       EXPECT_EQ(r.host.clock, 220ms);
       EXPECT_THROW(r.loop.wait_for_key(), platform::HostStop);
     }},
    {"a close ends a long sleep", true,
     [](Rig& r) {
       r.host.script = {{200ms, stop()}};
       EXPECT_THROW(r.loop.sleep_until(samples(60s)), platform::HostStop);
       EXPECT_EQ(r.host.clock, 200ms);
     }},
};

TEST(RealTimeLoop, Scenarios) {
  for (const Scenario& s : kScenarios) {
    SCOPED_TRACE(s.name);
    Rig rig(s.stream);
    try {
      // Throws from FakeHost's own guards land in the catch below, so one stuck scenario fails by
      // name and the rest still run.
      s.run(rig);
    } catch (const std::runtime_error& e) {
      ADD_FAILURE() << e.what() << " at " << rig.host.clock.count() << " ns";
    }
  }
}

}  // namespace
}  // namespace heshbon::host
