// The machine's host side in real time, for the window host.
//
// The program runs on the host's own thread (the window's), and its waits are a
// RealTimeLoop's (real_time_loop.h), which decides what happens in them: the port gives
// it the time, the window's input (Waits::take_events), the window's frames and sleeps,
// the audio output's blocks, the output paused and played, and the machine's audio side
// run on the program's thread where no output does.
//
// Of the port, only the audio output's own thread runs beside it, through render() (the
// window's other threads, docs/ARCHITECTURE.md, call nothing of the port but Waits::wake
// through it): it renders each block the output asks for, and notes the block (its first
// sample, its time) and the machine's silence after it, for the loop to read.
//
// Locks, always in this order: render_mutex_ (whoever runs the audio side: the output's
// thread rendering or the program's thread advancing), then mutex_ (what the output's
// thread notes and the flags below), never held while the program runs, the loop
// decides or the host sleeps.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "host/realtime/real_time_loop.h"
#include "host/realtime/stream_clock.h"
#include "platform/machine.h"
#include "platform/output_stage.h"

namespace heshbon::host {

class RealTimePort final : public platform::HostPort, private RealTimeLoop::Platform {
 public:
  using Clock = std::chrono::steady_clock;
  using Time = StreamClock::Time;

  // What the thread that runs the program does in its waits, from the host around it.
  class Waits {
   public:
    virtual ~Waits() = default;
    // Takes what has come in since the last call: keys, a close or the kiosk's leave
    // (stop); as values, for the loop. An output lost or back meanwhile is told to the
    // port (lose_audio_device, use_audio_device), which the loop then hears of.
    virtual RealTimeLoop::Input take_events() = 0;
    // Shows what changed on the screen if a frame is due, or if the program is about to
    // sleep until `until` (a frame or longer: show it now); returns when a frame showing
    // what is left should be, Time::max() for none.
    virtual Time show(Time at, Time until) = 0;
    // Sleeps until `until` at the latest, or until an event or wake() comes.
    virtual void sleep(Time until) = 0;
    // From any thread: ends a sleep, or the next one.
    virtual void wake() = 0;
  };

  // The audio output the port drives: paused while the machine is silent.
  class Stream {
   public:
    virtual ~Stream() = default;
    virtual void pause() = 0;
    virtual void resume() = 0;
  };

  // Stamps lie at least this far ahead (27 ms): with small blocks the program may still
  // compute, or wait for the processor on a busy machine, for 21 ms of it between two
  // calls without a stamp landing late.
  static constexpr std::uint64_t kLeastLatency = 1280;
  // The latency never reaches 100 ms: the card's interrupt scan waits a quarter of a second.
  static constexpr std::uint64_t kMaxLatency = platform::kSampleRate / 10 - 1;
  static constexpr auto kPauseAfter = std::chrono::duration_cast<std::chrono::milliseconds>(RealTimeLoop::kPauseAfter);

  // Machine time 0 is the moment of construction. Console lines go to console; the
  // program's waits take events from, show frames in and sleep in waits.
  RealTimePort(std::FILE* console, Waits& waits);
  ~RealTimePort() override;
  RealTimePort(const RealTimePort&) = delete;
  RealTimePort& operator=(const RealTimePort&) = delete;

  // An audio output with blocks of this many samples will play (through render); until
  // its first block, and without this call, the wall clock drives the machine. stream is
  // paused while the machine is silent. Called before attach, or, once the program runs,
  // from its thread for an output that comes back after a loss (with blocks no longer
  // than the first's).
  void use_audio_device(std::uint32_t block_samples, Stream* stream);
  // The output is gone for good: render gives silence, and at the program's next wait the
  // wall clock drives the machine from where the stream stood. From the program's thread.
  void lose_audio_device();
  // The MachineConfig::audio_latency that suits the clock: twice the device's block, and
  // at least kLeastLatency.
  std::uint64_t audio_latency() const { return loop_.latency(); }

  // The machine the program runs on; set before the program starts and the output plays.
  void attach(platform::Machine& machine);
  // The output's volume, 0 to 100 (default 100); set before the output plays.
  void set_volume(int volume) { output_ = platform::OutputStage(volume); }
  // The program's sleeps may end on the grid of the host's frames (RealTimeLoop::kFrame).
  // Set before the program starts.
  void set_frame_grid(bool on) { loop_.use_frame_grid(on); }
  // The host's time now, on the port's clock.
  Time time_now() const { return Clock::now() - start_; }

  // ---- The audio output's thread ----

  // Renders the next block and notes it for the loop.
  void render(std::span<std::int16_t> out);
  // Before the machine is destroyed: render gives silence from now on.
  void detach();

  // ---- Any thread ----

  // Console lines (events of kind "console") go out whole, from whichever thread.
  void emit(const platform::Event& event) override;
  // The program's judged answers go to on_answer (set before the program starts), if set.
  void answer(const AnswerReport& answer) override {
    if (on_answer) on_answer(answer);
  }
  std::function<void(const AnswerReport&)> on_answer;
  // A command queued (from the program's side or an interrupt handler): a paused stream
  // plays again at the program's next wait, in time for it.
  void due_at(std::uint64_t t) override;

  // ---- The program's thread ----

  std::uint64_t now() override { return loop_.now(); }
  void sleep_until(std::uint64_t t) override { loop_.sleep_until(t); }
  void wait_for_key() override { loop_.wait_for_key(); }
  void key_test_failed() override { loop_.key_test_failed(); }
  // Whether the stream is paused now (the machine silent).
  bool paused() const { return loop_.paused(); }

 private:
  // ---- RealTimeLoop::Platform ----
  Time time() final { return time_now(); }
  RealTimeLoop::Input poll() final;
  RealTimeLoop::Stream stream() final;
  Time present(Time at, Time until) final { return waits_.show(at, until); }
  void sleep(Time until, std::optional<std::uint64_t> blocks) final;
  void play(bool on) final;
  RealTimeLoop::AudioRun run_audio(Time at, std::uint64_t real, std::uint64_t horizon, bool streaming,
                                   std::uint64_t blocks) final;

  // Under mutex_: since when the machine is silent, after the audio side ran at `at`.
  void note_silence_locked(bool silent, Time at);

  std::FILE* console_;
  const Clock::time_point start_;
  Waits& waits_;
  RealTimeLoop loop_;
  platform::Machine* machine_ = nullptr;
  platform::OutputStage output_;  // the audio side's

  std::mutex render_mutex_;
  mutable std::mutex mutex_;
  Stream* stream_ = nullptr;                 // guarded by mutex_
  bool has_stream_ = false;                  // guarded by mutex_: an output plays (or will)
  bool paused_ = false;                      // guarded by mutex_: the stream is paused
  bool detached_ = false;                    // guarded by mutex_: render gives silence
  bool lost_ = false;                        // guarded by mutex_: the output went, for the loop to hear
  bool back_ = false;                        // guarded by mutex_: an output came back, for the loop to hear
  bool sound_due_ = false;                   // guarded by mutex_: a command came, for the loop to hear
  RealTimeLoop::Stream noted_;               // guarded by mutex_: the blocks rendered and the silence
  std::optional<std::uint64_t> wake_after_;  // guarded by mutex_: the program waits for a block after so many

  std::mutex console_mutex_;
};

}  // namespace heshbon::host
