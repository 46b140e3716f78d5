// The real-time hosts' clock, with made-up times: real time from the stream or the wall
// clock and the hand-overs between them, the program's clock and its catching up, and
// sleeps on a frame grid.
#include "host/realtime/stream_clock.h"

#include <gtest/gtest.h>

namespace heshbon::host {
namespace {

using Time = StreamClock::Time;
using namespace std::chrono_literals;

constexpr std::uint64_t kBlock = 384;
constexpr std::uint64_t kLatency = 2 * kBlock;

Time at_sample(std::uint64_t n) { return StreamClock::duration_of(n); }

TEST(StreamClock, SamplesAndDurationsConvertBothWays) {
  for (const std::uint64_t n : {0ull, 1ull, 47ull, 48000ull, 48001ull, 1ull << 40})
    EXPECT_EQ(StreamClock::samples_of(StreamClock::duration_of(n)), n) << n;
  EXPECT_EQ(StreamClock::samples_of(1s), 48000u);
  EXPECT_EQ(StreamClock::samples_of(-1s), 0u);
}

TEST(StreamClock, RealTimeFollowsTheStreamUpToItsLastBlockAndTheWallWithout) {
  StreamClock clock(kLatency, kBlock);
  EXPECT_FALSE(clock.streaming());
  EXPECT_EQ(clock.real_now(at_sample(960)), 960u);
  // The first block: real time is the stream's from then on, however far the wall has gone.
  clock.block_rendered(900, kBlock, at_sample(960));
  EXPECT_TRUE(clock.streaming());
  EXPECT_EQ(clock.real_now(at_sample(1056)), 996u);
  EXPECT_EQ(clock.real_now(at_sample(4800)), 900 + kBlock) << "the stream ran past what was rendered";
  EXPECT_TRUE(clock.waits_for_block(900 + kBlock + 1, at_sample(4800)));
  EXPECT_FALSE(clock.waits_for_block(900 + kBlock, at_sample(4800)));
  EXPECT_EQ(clock.time_of(900 + 240), at_sample(1200));
  // Stalled: the wall clock goes on from where the stream stood, without a step back.
  const std::uint64_t stood = clock.real_now(at_sample(9000));
  clock.to_wall(at_sample(9000));
  EXPECT_FALSE(clock.streaming());
  EXPECT_EQ(clock.real_now(at_sample(9000)), stood);
  EXPECT_EQ(clock.real_now(at_sample(9480)), stood + 480);
}

TEST(StreamClock, TheProgramsClockCatchesUpOnlyWhenItFallsTooFarBehind) {
  StreamClock clock(kLatency, kBlock);
  clock.block_rendered(0, kBlock, at_sample(0));
  clock.slept_until(100);
  // Behind by less than the stamps' room ahead of the stream: it stands.
  clock.block_rendered(kBlock, kBlock, at_sample(kBlock));
  EXPECT_EQ(clock.program_now(at_sample(kBlock + 50), 2 * kBlock), 100u);
  // Further: it takes real time.
  clock.block_rendered(4 * kBlock, kBlock, at_sample(4 * kBlock));
  EXPECT_EQ(clock.program_now(at_sample(4 * kBlock + 10), 5 * kBlock), 4 * kBlock + 10);
  // Never so far behind that a stamp lands before what the audio side has run.
  clock.slept_until(5 * kBlock);
  EXPECT_EQ(clock.program_now(at_sample(5 * kBlock), 7 * kBlock + 5), 7 * kBlock + 5 - kLatency);
  // A key takes real time at once.
  clock.block_rendered(6 * kBlock, kBlock, at_sample(6 * kBlock));
  clock.key_came(at_sample(6 * kBlock + 96));
  EXPECT_EQ(clock.program_time(), 6 * kBlock + 96);
}

// Sleeps end on the grid when its next point is near enough, the clock standing where
// each asked; a failed key test after one counts real time less that lateness.
TEST(StreamClock, SleepsEndOnTheGridWithinTheRoomAndKeyTestsDoNotCountItsLateness) {
  constexpr Time kFrame = 16667us;
  StreamClock clock(2 * kBlock, kBlock);  // without a stream: room for most of a frame
  clock.set_grid(kFrame);
  const std::uint64_t t = StreamClock::samples_of(kFrame) + 300;  // 6 ms after a grid point
  const Time end = clock.sleep_end(t);
  EXPECT_EQ(end, 2 * kFrame);
  clock.slept_until(t);
  EXPECT_EQ(clock.program_time(), t);
  clock.key_test_failed(end);
  EXPECT_EQ(clock.program_time(), t) << "the grid's lateness was counted";
  // Streaming, the room is a block less: a point a frame away is too late.
  clock.block_rendered(0, kBlock, at_sample(0));
  EXPECT_EQ(clock.sleep_end(t), clock.time_of(t));
  // No grid: the time itself.
  StreamClock plain(kLatency, kBlock);
  EXPECT_EQ(plain.sleep_end(t), at_sample(t));
}

TEST(StreamClock, BiosTicksCountFromMidnight) {
  EXPECT_EQ(bios_ticks_at(0), 0u);
  EXPECT_EQ(bios_ticks_at(3600), 65543u);  // 1193180 / 65536 ticks a second
  EXPECT_EQ(bios_ticks_at(-5), 0u);
}

}  // namespace
}  // namespace heshbon::host
