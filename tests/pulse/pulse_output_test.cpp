// The sound server's output against a PulseAudio server of the test's own: its only sink
// a null sink in the stream's own format (so that the stream reaches the sink's monitor
// unchanged), its socket in the test's folder. What the output renders is recorded from
// the monitor (parec) and found there sample for sample; a server that is not there, or
// does not answer, is an error within the output's timeout; a server that dies is one
// loss.
#include "host/pulse/pulse_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "support/run_heshbon.h"
#include "support/test_machine.h"

extern char** environ;

namespace heshbon::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using host::PulseOutput;

bool have_command(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The test's samples: every stretch of a few of them occurs once, so that a sample lost,
// doubled or changed on the way shows. None is 0, the sink's silence.
std::int16_t pattern(std::uint32_t n) {
  std::uint32_t x = n * 2654435761u;
  x ^= x >> 15;
  const std::uint16_t v = static_cast<std::uint16_t>(x & 0xFFFF);
  return static_cast<std::int16_t>(v == 0 ? 1 : v);
}

// A process started with the test's environment, its output and its messages into files;
// ended (and waited for) with the object.
class Process {
 public:
  Process(const std::vector<std::string>& argv, const fs::path& out, const fs::path& err) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawnp(&pid_, args[0], &files, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&files);
  }
  ~Process() { end(SIGTERM); }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool started() const { return pid_ > 0; }
  void end(int signal) {
    if (pid_ <= 0) return;
    kill(pid_, signal);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

class PulseOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"pulseaudio", "pactl", "parec"})
      if (!have_command(tool)) GTEST_SKIP() << tool << " is missing (scripts/setup.sh test installs it)";
    // The server and its clients keep everything in the test's folder, away from the
    // user's own server and its settings.
    const fs::path runtime = dir_.path() / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    setenv("HOME", dir_.path().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + socket_path().string()).c_str(), 1);
  }

  fs::path socket_path() const { return dir_.path() / "pulse.sock"; }

  // Starts the server; false (with a failure) if it does not answer within 10 s.
  bool start_server() {
    server_.emplace(
        std::vector<std::string>{"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--log-target=stderr",
                                 "-L", "module-native-protocol-unix socket=" + socket_path().string(), "-L",
                                 "module-null-sink sink_name=test format=s16le rate=48000 channels=1"},
        dir_.path() / "server.out", dir_.path() / "server.log");
    for (const auto until = Clock::now() + 10s; Clock::now() < until; std::this_thread::sleep_for(50ms))
      if (std::system("pactl info >/dev/null 2>&1") == 0) return true;
    ADD_FAILURE() << "the sound server did not start: " << read_text(dir_.path() / "server.log");
    return false;
  }

  TempDir dir_;
  std::optional<Process> server_;
};

// Everything the output renders from play() on reaches the sink, in order and unchanged;
// nothing is rendered before play(), while the output's lock is held, or after close().
TEST_F(PulseOutputTest, WhatItRendersReachesTheSinkIntact) {
  ASSERT_TRUE(start_server());
  const fs::path recording = dir_.path() / "monitor.raw";
  // In small pieces, so that little of the recording is still on its way at the end.
  Process parec(
      {"parec", "-d", "test.monitor", "--raw", "--format=s16le", "--rate=48000", "--channels=1", "--latency-msec=20"},
      recording, dir_.path() / "parec.log");
  ASSERT_TRUE(parec.started());
  bool recording_started = false;
  for (const auto until = Clock::now() + 10s; !recording_started && Clock::now() < until;
       std::this_thread::sleep_for(50ms))
    recording_started = std::system("pactl list short source-outputs | grep -q .") == 0;
  ASSERT_TRUE(recording_started) << read_text(dir_.path() / "parec.log");

  std::atomic<std::uint32_t> rendered{0};
  PulseOutput output;
  std::string error;
  ASSERT_TRUE(output.open(
      [&](std::span<std::int16_t> out) {
        std::uint32_t n = rendered.load();
        for (std::int16_t& s : out) s = pattern(n++);
        rendered.store(n);
      },
      [] { ADD_FAILURE() << "the stream was lost"; }, &error))
      << error;
  EXPECT_EQ(output.block_samples(), PulseOutput::kBlockSamples);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(rendered.load(), 0u) << "rendered before play()";

  output.play();
  // An idle null sink sleeps up to two seconds before it takes up the stream.
  for (const auto until = Clock::now() + 10s; rendered.load() < 4 * PulseOutput::kBlockSamples && Clock::now() < until;)
    std::this_thread::sleep_for(20ms);
  ASSERT_GE(rendered.load(), 4 * PulseOutput::kBlockSamples) << "the server asks for no more";
  // From here on the stream flows steadily (the sink catches up on its sleep at first,
  // running the stream's buffer dry once).
  const std::uint32_t steady = rendered.load() + PulseOutput::kBlockSamples;
  {
    const std::lock_guard lock(output);
    const std::uint32_t before = rendered.load();
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(rendered.load(), before) << "rendered while the lock was held";
  }
  std::this_thread::sleep_for(1s);
  output.close();
  const std::uint32_t total = rendered.load();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(rendered.load(), total) << "rendered after close()";
  // The monitor plays on a little after the stream has gone.
  std::this_thread::sleep_for(300ms);
  parec.end(SIGINT);

  const std::string bytes = read_text(recording);
  std::vector<std::int16_t> got(bytes.size() / 2);
  std::memcpy(got.data(), bytes.data(), got.size() * 2);
  // Where the stream's thread was late (a loaded machine, a sanitizer; the lock held
  // above makes it late once for sure), the server ran the stream dry and the sink played
  // silence meanwhile; the server's clock went on, so the stream goes on a little further
  // than it was (what is written for the time already played is dropped), never earlier.
  // What must hold: every sample arrives in order and unchanged, but for at most the
  // stretch the sink was silent (and a block) at each such place.
  constexpr std::size_t kKey = 16;
  auto continues_at = [&](std::size_t i, std::uint32_t n) {
    for (std::size_t k = 0; k < kKey; ++k)
      if (i + k >= got.size() || got[i + k] != pattern(n + static_cast<std::uint32_t>(k))) return false;
    return true;
  };
  // The first of the samples rendered once the stream flowed that the recording shows:
  // the one at `steady`, or, where the stream ran dry just then (the lock above held the
  // stream's thread for 150 ms), one up to that long further on.
  constexpr std::uint32_t kFirstRoom = platform::kSampleRate / 5;
  std::unordered_map<std::int16_t, std::vector<std::uint32_t>> at_value;
  for (std::uint32_t n = steady; n < steady + kFirstRoom && n < total; ++n) at_value[pattern(n)].push_back(n);
  std::size_t start = got.size();
  std::uint32_t first = steady;
  for (std::size_t i = 0; i + kKey <= got.size() && start == got.size(); ++i) {
    const auto found = at_value.find(got[i]);
    if (found == at_value.end()) continue;
    for (const std::uint32_t n : found->second)
      if (start == got.size() && continues_at(i, n)) {
        start = i;
        first = n;
      }
  }
  ASSERT_LT(start, got.size()) << "the samples rendered are not in the " << got.size() << " recorded";
  std::uint32_t next = first;  // the rendered sample the recording should show next
  std::uint32_t lost = first - steady;
  std::size_t silent = 0, pending = 0, dry = 0;
  for (std::size_t i = start; i < got.size() && next < total; ++i) {
    if (got[i] == 0) {
      ++pending;
      continue;
    }
    if (got[i] != pattern(next)) {
      if (pending == 0) break;  // changed, doubled or out of order: not where the stream ran dry
      std::uint32_t m = next + 1;
      const std::uint32_t last = next + static_cast<std::uint32_t>(pending) + PulseOutput::kBlockSamples;
      while (m <= last && !continues_at(i, m)) ++m;
      if (m > last) break;
      lost += m - next;
      next = m;
      ++dry;
    }
    ++next;
    silent += pending;  // silence with sound after it: the stream ran dry, not its end
    pending = 0;
  }
  const std::uint32_t intact = next - steady - lost;
  std::printf("[ measured ] the stream ran dry %zu times: %zu samples of the sink's silence, %u samples dropped\n", dry,
              silent, lost);
  // All of it, but for what the server held when the stream was closed (its buffer, at
  // most about two blocks and the sink's latency).
  EXPECT_GE(next + 3 * PulseOutput::kBlockSamples, total)
      << "the recording breaks off after " << next - steady << " of " << total - steady << " samples";
  EXPECT_GT(intact, platform::kSampleRate / 2) << "less than half a second of sound arrived";
}

// Without a server (no socket), or with one that takes the connection and never answers,
// open() fails with a reason, within about its timeout.
TEST_F(PulseOutputTest, NoServerIsAnErrorWithinTheTimeout) {
  for (const bool listening : {false, true}) {
    SCOPED_TRACE(listening ? "a socket that never answers" : "no socket");
    int fd = -1;
    if (listening) {
      fd = socket(AF_UNIX, SOCK_STREAM, 0);
      ASSERT_GE(fd, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, socket_path().c_str(), sizeof address.sun_path - 1);
      ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
      ASSERT_EQ(listen(fd, 4), 0);
    }
    PulseOutput output;
    std::string error;
    const auto t0 = Clock::now();
    EXPECT_FALSE(output.open([](std::span<std::int16_t>) {}, [] {}, &error, 500ms));
    EXPECT_LT(Clock::now() - t0, 5s);
    EXPECT_FALSE(error.empty());
    if (fd >= 0) {
      close(fd);
      fs::remove(socket_path());
    }
  }
}

// An output that renders silence, counting its renders and its losses.
struct CountingOutput {
  std::mutex mutex;
  int renders = 0, losses = 0, renders_after_loss = 0;  // guarded by mutex
  PulseOutput output;

  bool open(std::string* error) {
    return output.open(
        [this](std::span<std::int16_t> out) {
          std::fill(out.begin(), out.end(), std::int16_t{0});
          const std::lock_guard lock(mutex);
          ++renders;
          if (losses > 0) ++renders_after_loss;
        },
        [this] {
          const std::lock_guard lock(mutex);
          ++losses;
        },
        error);
  }
  int count(const int& n) {
    const std::lock_guard lock(mutex);
    return n;
  }
  // Whether at least n renders have come within 10 s.
  bool renders_reach(int n) {
    for (const auto until = Clock::now() + 10s; count(renders) < n && Clock::now() < until;)
      std::this_thread::sleep_for(20ms);
    return count(renders) >= n;
  }
  bool lost_within_10s() {
    for (const auto until = Clock::now() + 10s; count(losses) == 0 && Clock::now() < until;)
      std::this_thread::sleep_for(20ms);
    return count(losses) > 0;
  }
};

// The server dies while the stream plays: the loss is told once, and nothing renders after it.
TEST_F(PulseOutputTest, AServerThatDiesIsOneLoss) {
  ASSERT_TRUE(start_server());
  CountingOutput out;
  std::string error;
  ASSERT_TRUE(out.open(&error)) << error;
  out.output.play();
  ASSERT_TRUE(out.renders_reach(3));
  server_->end(SIGKILL);
  out.lost_within_10s();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(out.count(out.losses), 1);
  EXPECT_EQ(out.count(out.renders_after_loss), 0);
  out.output.close();
}

// Paused, the stream leaves the server (which then wakes for it no more) and nothing
// renders; resumed, a new one plays. A server that dies while the stream is paused is
// one loss, and a resume after it renders nothing.
TEST_F(PulseOutputTest, APausedStreamLeavesTheServerAndAResumedOnePlays) {
  ASSERT_TRUE(start_server());
  CountingOutput out;
  std::string error;
  ASSERT_TRUE(out.open(&error)) << error;
  auto streams = [] { return std::system("pactl list short sink-inputs | grep -q .") == 0; };
  out.output.play();
  ASSERT_TRUE(out.renders_reach(3));
  out.output.pause();
  bool gone = false;
  for (const auto until = Clock::now() + 10s; !gone && Clock::now() < until; std::this_thread::sleep_for(50ms))
    gone = !streams();
  EXPECT_TRUE(gone) << "the paused stream is still on the server";
  const int paused_at = out.count(out.renders);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(out.count(out.renders), paused_at) << "rendered while paused";
  out.output.resume();
  EXPECT_TRUE(out.renders_reach(paused_at + 3)) << "the resumed stream does not play";
  EXPECT_TRUE(streams());
  out.output.pause();
  server_->end(SIGKILL);
  out.lost_within_10s();
  EXPECT_EQ(out.count(out.losses), 1);
  const int lost_at = out.count(out.renders);
  out.output.resume();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(out.count(out.renders), lost_at);
  EXPECT_EQ(out.count(out.losses), 1);
  out.output.close();
}

}  // namespace
}  // namespace heshbon::test
