// The voice driver when the sound renders on a thread of its own, as in the window
// host: the card's interrupt (and the driver's refills) run there while the program's
// thread probes, plays, pauses and stops.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine.h"
#include "program/registers.h"
#include "program/sound/kit.h"
#include "program/sound/voice.h"
#include "sound/voc_files.h"
#include "support/test_machine.h"

namespace heshbon {
namespace {

using test::kTc8000;
using test::samples;
using test::Voc;

// The program's time follows the rendered stream; keys are typed when the program
// has polled for them a number of times.
class ThreadedHost final : public platform::HostPort {
 public:
  std::uint64_t now() override { return machine->audio_time(); }
  void sleep_until(std::uint64_t t) override {
    while (machine->audio_time() < t) std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  void wait_for_key() override {
    std::lock_guard lock(mutex);
    if (keys.empty()) throw platform::HostStop{3, "no more keys"};
    machine->keyboard().type_char(keys.front());
    keys.pop_front();
  }
  void key_test_failed() override {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    std::lock_guard lock(mutex);
    if (++polls > 50 && !keys.empty()) {
      polls = 0;
      machine->keyboard().type_char(keys.front());
      keys.pop_front();
    }
  }
  void emit(const platform::Event& e) override {
    std::lock_guard lock(mutex);
    if (e.kind() == platform::EventKind::kConsole) console.push_back(e.text());
  }
  platform::Machine* machine = nullptr;
  std::mutex mutex;
  std::deque<std::uint8_t> keys;
  std::vector<std::string> console;
  int polls = 0;
};

TEST(VoiceThreaded, TheDriverPlaysPausesBreaksAndStopsWhileTheSoundRendersElsewhere) {
  test::TempDir dir;
  dir.write("tov.voc", Voc()
                           .sound(kTc8000, samples(4000))
                           .repeat(0xFFFF)
                           .sound(kTc8000, samples(800))
                           .end_repeat()
                           .sound(kTc8000, samples(4000))
                           .end()
                           .bytes);
  ThreadedHost host;
  platform::MachineConfig config;
  config.data_dir = dir.path();
  config.audio_latency = 512;
  platform::Machine machine(host, config);
  host.machine = &machine;
  const platform::MachineScope scope(machine);
  std::atomic<bool> done{false};
  std::thread audio([&] {
    std::vector<std::int16_t> buf(256);
    while (!done.load()) {
      machine.render(buf);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });

  KIT_STARTUP();
  SWRM = '2';
  SW_VOC = false;
  INIT_VOC();
  EXPECT_TRUE(SW_VOC);
  {
    std::lock_guard lock(host.mutex);
    host.keys = {' ', 'x', '\t'};
  }
  VC("tov.voc");  // paused, resumed, the endless loop left after its pass, played to the end
  {
    std::lock_guard lock(host.mutex);
    host.keys = {27};
  }
  VC("tov.voc");  // stopped
  VOICE_SHUTDOWN();
  done = true;
  audio.join();
  EXPECT_EQ(_CT_VOICE_STATUS.load(), 0);
  EXPECT_EQ(machine.files().open_count(), 0u);
  std::lock_guard lock(host.mutex);
  EXPECT_EQ(host.console, (std::vector<std::string>{"     Pause ....", "     Press any key to continue ....",
                                                    "     Break-out takes place after the current loop finishes ....",
                                                    "     Voice Stopped ...."}));
}

}  // namespace
}  // namespace heshbon
