// Plays a voice clip the way the program does (the card probe, VC, the shutdown step)
// on the emulated card in virtual time, and reports the clip's length, the time it
// took and the process's peak memory. Run it under /usr/bin/time -v to compare clips:
// the driver streams a clip through its disk buffer, so the peak does not grow with
// the clip.
//
//   voice_clip_bench DIR CLIP          plays DIR/CLIP
//   voice_clip_bench --make FILE BYTES writes a clip of about BYTES bytes at 22 kHz
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "format/voc_reader.h"
#include "host/headless/virtual_time.h"
#include "platform/machine.h"
#include "program/registers.h"
#include "program/sound/kit.h"
#include "program/sound/voice.h"

namespace {

using namespace heshbon;

class VirtualHost final : public platform::HostPort {
 public:
  std::uint64_t now() override { return t; }
  void sleep_until(std::uint64_t until) override {
    host::run_machine_to(*machine, until);
    t = std::max(t, until);
  }
  void wait_for_key() override { throw platform::HostStop{3, "no keys"}; }
  void key_test_failed() override { sleep_until(t + platform::ms_to_samples(1)); }
  void emit(const platform::Event& e) override {
    if (e.is(platform::EventKind::kConsole)) std::printf("%s\n", e.text().c_str());
  }
  std::uint64_t t = 0;
  platform::Machine* machine = nullptr;
};

int make(const char* file, std::uint64_t bytes) {
  std::ofstream out(file, std::ios::binary);
  out.write(format::kVocSignature, format::kVocSignatureSize);
  out.write("\x1A\x00\x0A\x01\x29\x11", 6);  // first block at 26, version 1.10 and its check
  std::vector<char> chunk(1 << 20);
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(128 + 60 * ((i / 25) % 2 ? 1 : -1));
  constexpr std::uint64_t kBlock = 0xFFFFF0;  // a block holds at most 16 MB
  bool first = true;
  for (std::uint64_t left = bytes; left > 0;) {
    const std::uint64_t n = std::min(left, kBlock);
    const std::uint64_t size = first ? n + 2 : n;
    const char head[4] = {static_cast<char>(first ? 1 : 2), static_cast<char>(size), static_cast<char>(size >> 8),
                          static_cast<char>(size >> 16)};
    out.write(head, 4);
    if (first) out.write("\xD3\x00", 2);  // 22222 Hz, 8-bit
    for (std::uint64_t done = 0; done < n;) {
      const std::uint64_t m = std::min<std::uint64_t>(n - done, chunk.size());
      out.write(chunk.data(), static_cast<std::streamsize>(m));
      done += m;
    }
    left -= n;
    first = false;
  }
  out.put(0);
  return out ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--make") return make(argv[2], std::strtoull(argv[3], nullptr, 10));
  if (argc != 3) {
    std::fprintf(stderr, "usage: voice_clip_bench DIR CLIP | --make FILE BYTES\n");
    return 2;
  }
  VirtualHost host;
  platform::MachineConfig config;
  config.data_dir = argv[1];
  platform::Machine machine(host, config);
  host.machine = &machine;
  const platform::MachineScope scope(machine);

  const auto start = std::chrono::steady_clock::now();
  KIT_STARTUP();
  SWRM = '2';
  INIT_VOC();
  if (!SW_VOC) {
    std::fprintf(stderr, "the voice driver did not start\n");
    return 1;
  }
  const std::uint64_t clip_start = host.t;
  VC(argv[2]);
  const std::uint64_t clip_end = host.t;
  VOICE_SHUTDOWN();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("clip %s: %.1f s of sound in %.2f s; peak resident memory %ld KB\n", argv[2],
              static_cast<double>(clip_end - clip_start) / platform::kSampleRate, wall, usage.ru_maxrss);
  return 0;
}
