// The machine's host side in real time, for the window host.
//
// The program runs on the host's own thread (the window's), and its three waits are
// where everything else happens: each takes what the host has received (the window's
// keys, a close), shows the screen when it changed and a frame is due, runs the machine's
// audio side itself when no stream does (no device, a stream not started yet, one that
// stalled, or one paused while the machine is silent), and then sleeps until the first of
// its wake time, the next frame, the next thing due on the audio side, or an event.
//
// Of the port, only the audio output's own thread runs beside it, through render() (the
// window's other threads, docs/ARCHITECTURE.md, never call the port): it renders each
// block the output asks for, and the port's clock (StreamClock) follows the stream. When
// the machine has been silent for a while the port pauses the stream (neither the process
// nor the sound server wakes for it) and the wall clock takes over; the next command
// queued starts it again, in time for its stamp. A stream that gives no block for a
// quarter of a second (a stalled sound server) hands the machine to the wall clock too,
// until its blocks come again.
//
// Locks, always in this order: render_mutex_ (whoever runs the audio side: the output's
// thread rendering or the program's thread advancing), then mutex_ (the clock and the
// flags below), never held while the program runs or while the host sleeps.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

#include "host/realtime/stream_clock.h"
#include "platform/machine.h"
#include "platform/output_stage.h"

namespace heshbon::host {

class RealTimePort final : public platform::HostPort {
 public:
  using Clock = std::chrono::steady_clock;
  using Time = StreamClock::Time;

  // What the thread that runs the program does in its waits, from the host around it.
  class Waits {
   public:
    virtual ~Waits() = default;
    // Takes what has come in since the last call: keys (RealTimePort::type), a close
    // (request_stop), a lost audio output (lose_audio_device).
    virtual void take_events() = 0;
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

  // The samples of the block the wall clock runs the machine by, without a stream.
  static constexpr std::uint64_t kWallBlock = platform::kSampleRate / 200;  // 5 ms
  // Stamps lie at least this far ahead (27 ms): with small blocks the program may still
  // compute, or wait for the processor on a busy machine, for 21 ms of it between two
  // calls without a stamp landing late.
  static constexpr std::uint64_t kLeastLatency = 1280;
  // The latency never reaches 100 ms: the card's interrupt scan waits a quarter of a second.
  static constexpr std::uint64_t kMaxLatency = platform::kSampleRate / 10 - 1;
  // A stream that gives no block for this long has stalled.
  static constexpr std::chrono::milliseconds kStall{250};
  // A machine silent for this long pauses its stream: long enough that a child answering
  // keeps it, as a stream made anew may wait for an idle sound server's sink to wake.
  static constexpr std::chrono::milliseconds kPauseAfter{3000};

  // Machine time 0 is the moment of construction. Console lines go to console. With no
  // Waits, the port sleeps on a condition variable of its own, woken by type and
  // request_stop from other threads.
  explicit RealTimePort(std::FILE* console = stdout, Waits* waits = nullptr);
  ~RealTimePort() override;
  RealTimePort(const RealTimePort&) = delete;
  RealTimePort& operator=(const RealTimePort&) = delete;

  // An audio output with blocks of this many samples will play (through render); until
  // its first block, and without this call, the wall clock drives the machine. stream,
  // if given, is paused while the machine is silent. Called before attach, or, once the
  // program runs, from its thread for an output that comes back after a loss (with blocks
  // no longer than the first's).
  void use_audio_device(std::uint32_t block_samples, Stream* stream = nullptr);
  // The output is gone for good: the wall clock drives the machine from where the stream
  // stood. From the program's thread (its host's take_events).
  void lose_audio_device();
  // The MachineConfig::audio_latency that suits the clock: twice the device's block, and
  // at least kLeastLatency.
  std::uint64_t audio_latency() const { return clock_.latency(); }

  // The machine the program runs on; set before the program starts and the output plays.
  void attach(platform::Machine& machine);
  // The output's volume, 0 to 100 (default 100); set before the output plays.
  void set_volume(int volume) { output_ = platform::OutputStage(volume); }
  // The program's sleeps may end on a grid of this interval (the host's frames). Set
  // before the program starts.
  void set_wake_interval(Clock::duration interval);
  // The host's time now, on the port's clock.
  Time time_now() const { return Clock::now() - start_; }

  // ---- The audio output's thread ----

  // Renders the next block and moves real time on with it.
  void render(std::span<std::int16_t> out);
  // Before the machine is destroyed: render gives silence from now on.
  void detach();

  // ---- Any thread ----

  // Types one keystroke and wakes the program if it waits; false if the buffer was full.
  bool type(const std::vector<std::uint8_t>& chars);
  // Ends the program: its next blocking call throws HostStop with exit code 0.
  void request_stop();
  bool stop_requested() const { return stop_.load(); }
  // Real time now, in samples.
  std::uint64_t real_now() const;
  // Whether the stream is paused now (the machine silent).
  bool paused() const;
  // Console lines (events of kind "console") go out whole, from whichever thread.
  void emit(const platform::Event& event) override;
  // The program's judged answers go to on_answer (set before the program starts), if set.
  void answer(const AnswerReport& answer) override {
    if (on_answer) on_answer(answer);
  }
  std::function<void(const AnswerReport&)> on_answer;

  // ---- The program's thread ----

  std::uint64_t now() override;
  void sleep_until(std::uint64_t t) override;
  void wait_for_key() override;
  void key_test_failed() override;
  // A command queued: a paused stream plays again at the next wait, in time for it.
  void due_at(std::uint64_t t) override;

 private:
  class OwnWaits;

  // Takes the host's events, hands a stalled stream to the wall clock, pauses a silent
  // one, and runs the audio side up to real time where the wall clock drives it.
  void service(Time at);
  // The next time service() has something to do without an event.
  Time next_service(Time at);
  // Under mutex_, while a stream plays: the same, from the stream's state alone.
  Time next_streaming_service_locked(Time at) const;
  // Sleeps until `until` at the latest, having shown the screen.
  void wait(Time at, Time until);
  // Under mutex_: since when the machine is silent, after the audio side ran at `at`.
  void note_silence_locked(bool silent, Time at);
  // Throws HostStop once, at the first blocking call after a stop was asked for.
  void throw_if_stopping();
  bool on_audio_side() const { return machine_ != nullptr && machine_->on_audio_side(); }

  std::FILE* console_;
  const Clock::time_point start_;
  std::unique_ptr<OwnWaits> own_waits_;
  Waits* waits_;
  Stream* stream_ = nullptr;
  platform::Machine* machine_ = nullptr;
  platform::OutputStage output_;  // the audio side's
  Clock::duration frame_{0};
  bool stop_thrown_ = false;                // program thread only
  std::uint64_t last_failed_key_test_ = 0;  // program thread only: real time then
  std::atomic<bool> stop_{false};

  std::mutex render_mutex_;
  mutable std::mutex mutex_;
  StreamClock clock_{kLeastLatency, kWallBlock};  // guarded by mutex_
  bool has_stream_ = false;                       // guarded by mutex_: an output plays (or will)
  bool paused_ = false;                           // guarded by mutex_: the stream is paused
  bool resume_wanted_ = false;                    // guarded by mutex_: a command came while it was
  bool detached_ = false;                         // guarded by mutex_: render gives silence
  bool sleeper_needs_block_ = false;              // guarded by mutex_: the program waits for the next block
  Time silent_since_ = Time::max();               // guarded by mutex_: since when the machine is silent

  std::mutex console_mutex_;
};

}  // namespace heshbon::host
