// Google Benchmark cases for what the program does most: drawing (a 64x64 picture, a
// text of size 5, a whole counting display) and one second of the machine's sound (the
// FM chip playing, everything silent, a voice clip). Measured by hand, never asserted:
//
//   build/bench/heshbon_bench [--benchmark_filter=REGEX]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "host/headless/virtual_time.h"
#include "platform/graph.h"
#include "platform/image_format.h"
#include "platform/machine.h"
#include "program/registers.h"
#include "program/screen/counting.h"
#include "program/sound/kit.h"
#include "program/sound/voice.h"

namespace {

using namespace heshbon;

// Virtual time; with `listen` the sound is rendered as time passes, else only advanced.
class BenchHost final : public platform::HostPort {
 public:
  std::uint64_t now() override { return t; }
  void sleep_until(std::uint64_t until) override {
    if (listen) {
      host::run_machine_to(*machine, until, [](std::span<const std::int16_t>) {});
    } else {
      host::run_machine_to(*machine, until);
    }
    t = std::max(t, until);
  }
  void wait_for_key() override { throw platform::HostStop{3, "no keys"}; }
  void key_test_failed() override { sleep_until(t + platform::ms_to_samples(1)); }
  void emit(const platform::Event&) override {}
  std::uint64_t t = 0;
  bool listen = false;
  platform::Machine* machine = nullptr;
};

struct Bench {
  explicit Bench(bool card = false) {
    config.data_dir = HESHBON_DATA_DIR;
    config.card.present = card;
    machine = std::make_unique<platform::Machine>(host, config);
    host.machine = machine.get();
    scope = std::make_unique<platform::MachineScope>(*machine);
  }
  BenchHost host;
  platform::MachineConfig config;
  std::unique_ptr<platform::Machine> machine;
  std::unique_ptr<platform::MachineScope> scope;
};

std::vector<std::uint8_t> picture() {
  std::ifstream in(std::filesystem::path(HESHBON_DATA_DIR) / "pc7.dat", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void PutImage64x64(benchmark::State& state) {
  Bench b;
  const auto pic = picture();
  for (auto _ : state) PutImage(100, 100, pic, CopyPut);
}
BENCHMARK(PutImage64x64);

void TextOfSize5(benchmark::State& state) {
  Bench b;
  SetTextStyle(DefaultFont, HorizDir, 5);
  for (auto _ : state) OutTextXY(100, 200, "29");
}
BENCHMARK(TextOfSize5);

void CountingDisplay(benchmark::State& state) {
  Bench b;
  const auto pic = picture();
  std::copy_n(pic.begin(), std::min(pic.size(), VSRB.size()), VSRB.begin());
  for (auto _ : state) {
    ClearDevice();
    NMBR = 29;  // two full rows and nine pictures one by one, with their beeps
    SWP = 1;
    NMPIC();
  }
}
BENCHMARK(CountingDisplay)->Unit(benchmark::kMillisecond);

// One second of the machine's sound, rendered.
void render_second(Bench& b, benchmark::State& state) {
  std::vector<std::int16_t> out(platform::kSampleRate);
  for (auto _ : state) {
    b.machine->render(out);
    benchmark::DoNotOptimize(out.data());
  }
}

void MixFmPlaying(benchmark::State& state) {
  Bench b(true);
  // Four held notes of a plain two-operator timbre.
  auto fm = [&](std::uint8_t reg, std::uint8_t value) {
    b.machine->port_out(0x228, reg);
    b.machine->port_out(0x229, value);
  };
  fm(0x01, 0x20);
  for (std::uint8_t ch = 0; ch < 4; ++ch) {
    const std::uint8_t op = ch < 3 ? ch : 8;
    fm(0x20 + op, 0x01);
    fm(0x23 + op, 0x01);
    fm(0x40 + op, 0x10);
    fm(0x43 + op, 0x00);
    fm(0x60 + op, 0xF0);
    fm(0x63 + op, 0xF0);
    fm(0x80 + op, 0x00);  // sustained
    fm(0x83 + op, 0x00);
    fm(0xA0 + ch, static_cast<std::uint8_t>(0x60 + 16 * ch));
    fm(0xB0 + ch, 0x32);
  }
  render_second(b, state);
}
BENCHMARK(MixFmPlaying)->Unit(benchmark::kMillisecond);

void MixSilent(benchmark::State& state) {
  Bench b(true);
  render_second(b, state);
}
BENCHMARK(MixSilent)->Unit(benchmark::kMillisecond);

// A voice clip played the way the program plays it, mixed as it sounds; the time is
// given per second of the clip.
void MixVoiceClip(benchmark::State& state) {
  Bench b(true);
  b.host.listen = true;
  KIT_STARTUP();
  SWRM = '2';
  INIT_VOC();
  if (!SW_VOC) {
    state.SkipWithError("the voice driver did not start");
    return;
  }
  double seconds = 0;
  for (auto _ : state) {
    const std::uint64_t from = b.host.t;
    VC("tov.voc");
    seconds += static_cast<double>(b.host.t - from) / platform::kSampleRate;
  }
  state.counters["clip_seconds"] = benchmark::Counter(seconds, benchmark::Counter::kAvgIterations);
  VOICE_SHUTDOWN();
}
BENCHMARK(MixVoiceClip)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
