// The waits of a program that runs in real time, for the real-time hosts (the window and
// the browser page), without threads: the host gives the loop a few primitives (the time
// now, its input, the stream's last block, a frame shown, a sleep, its stream paused or
// played, the audio side run by the program), and the loop decides everything else.
//
// Each of the program's waits (a sleep until a time, a key wait, a failed key test) takes
// the host's input (keys into the keyboard, a close), hands the clock (StreamClock) to the
// wall clock where the stream stalled, was lost or paused, runs the machine's audio side
// itself where no stream does (no device, a stream not started yet, one that stalled, or
// one paused while the machine is silent), pauses the stream once the machine has been
// silent for a while and plays it again at the next command, shows the screen when a
// frame is due, and then sleeps until the first of its own time, the next frame, the next
// thing due on the audio side, or an event.
//
// The host may run its stream on a thread of its own (the window's audio output): the
// loop only reads what that thread did (Platform::stream) and tells it what to do
// (Platform::play, Platform::run_audio); the host keeps its own locks around those.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/realtime/stream_clock.h"
#include "platform/audio.h"
#include "platform/machine.h"

namespace heshbon::host {

class RealTimeLoop {
 public:
  using Time = StreamClock::Time;

  // The host's frames: the screen is shown at most this often, and the program's short
  // sleeps may end on this grid (60 a second, as most screens show).
  static constexpr Time kFrame = std::chrono::microseconds(16667);
  // A stream that gives no block for this long has stalled: the wall clock drives the
  // machine until its blocks come again.
  static constexpr Time kStall = std::chrono::milliseconds(250);
  // A machine silent for this long pauses its stream (neither the process nor the sound
  // server wakes for it). Long enough that a child answering keeps it: a child's answer
  // takes a few seconds between the question's voice and the reply's, and each resume
  // costs the next sound something (a sound server's idle sink may take a while to wake;
  // the page's audio context takes from a few milliseconds to a third of a second to run
  // again, its sound meanwhile played late). The window paused after 3 s, the page after
  // 2 s; the longer of the two keeps both playing through an answer.
  static constexpr Time kPauseAfter = std::chrono::milliseconds(3000);
  // How long a failed key test gives the processor away, unless at least that long has
  // passed since the last one: a loop that only tests the keyboard does not spin, and one
  // that sleeps between its tests (a glowing cursor) is not woken once more for each. A
  // key ends the pause at once in either host (it wakes the sleep), so the key's latency
  // does not depend on it; what does is the pace of a loop that tests back to back, which
  // the window kept at 1 ms (the page at a frame, 16 ms): 1 ms keeps the window's pace,
  // and the page's timers make it at least 4 ms there, still under a frame.
  static constexpr Time kKeyTestPause = std::chrono::milliseconds(1);
  // The samples of the block the wall clock runs the machine by, without a stream (5 ms).
  static constexpr std::uint64_t kWallBlock = platform::kSampleRate / 200;
  // The wall clock runs the machine to the next thing due, at most this far ahead.
  static constexpr std::uint64_t kWallLookAhead = platform::kSampleRate;

  // What came in from the host since it was last asked.
  struct Input {
    std::vector<std::vector<std::uint8_t>> keys;  // keystrokes, for the keyboard
    bool stop = false;                            // the program is to end (a close, the kiosk's leave)
    bool stream_lost = false;                     // the audio output is gone for good
    bool stream_back = false;                     // an output plays again after a loss
    bool sound_due = false;                       // a command was queued (HostPort::due_at) since
  };

  // The stream as its host saw it last: its blocks so far (each one moves real time on),
  // the last one's first sample, length and time, and since when the machine is silent
  // (Time::max() while it sounds), as its audio side ran last.
  struct Stream {
    std::uint64_t blocks = 0;
    std::uint64_t first = 0;
    std::uint64_t length = 0;
    Time at{0};
    Time silent_since = Time::max();
  };

  // What running the audio side left.
  struct AudioRun {
    bool ran = false;                            // false: a block came meanwhile
    Time silent_since = Time::max();             // as in Stream
    std::uint64_t next_due = ~std::uint64_t{0};  // the real time it runs again at, in samples (~0: none)
  };

  // The host's primitives. The loop calls them all on the program's thread.
  class Platform {
   public:
    virtual ~Platform() = default;
    // The time now, since the host's origin.
    virtual Time time() = 0;
    // Takes what came in since the last call.
    virtual Input poll() = 0;
    // The stream's blocks and silence, as it stands now.
    virtual Stream stream() = 0;
    // Shows what changed on the screen if a frame is due, or if the program is about to
    // sleep until `until` (a frame or longer: show it now); returns when a frame showing
    // what is left should be, Time::max() for none.
    virtual Time present(Time at, Time until) = 0;
    // Sleeps until `until` at the latest, or until an event (a key, a close); given
    // blocks, also until the stream's next block after so many (at once if it came).
    virtual void sleep(Time until, std::optional<std::uint64_t> blocks) = 0;
    // Pauses (false) or plays again (true) the stream; played again, its silence starts
    // anew.
    virtual void play(bool on) = 0;
    // Runs the machine's audio side. Without a stream (streaming false): up to real time
    // `real`, unless the stream gave more than `blocks` blocks meanwhile (then it does
    // not run); its silence noted at `at`. With one, whatever the host runs of it ahead
    // of the stream (the window: nothing; the page: a little ahead of real time, not past
    // `horizon`, the machine time before which the program stamps nothing). Returns the
    // real time at which it has something to do again (a silent machine: nothing but the
    // BIOS's own ticks, which the next wait runs up to real time before the program reads
    // the time of day).
    virtual AudioRun run_audio(Time at, std::uint64_t real, std::uint64_t horizon, bool streaming,
                               std::uint64_t blocks) = 0;
  };

  // Stops end the program with HostStop{0, stop_reason}.
  RealTimeLoop(Platform& platform, std::string stop_reason);

  // ---- Before the program starts ----

  // The clock for a stream of blocks of this many samples (latency: twice that, and at
  // least least_latency), or, with 0, for the wall clock alone (least_latency).
  void use_stream(std::uint64_t block, std::uint64_t least_latency);
  // The program's sleeps end on the host's frames (kFrame) where the stamps' room allows.
  void use_frame_grid(bool on) { clock_.set_grid(on ? kFrame : Time{0}); }
  std::uint64_t latency() const { return clock_.latency(); }
  void attach(platform::Machine& machine) { machine_ = &machine; }

  // ---- The program's thread ----

  std::uint64_t now();
  void sleep_until(std::uint64_t t);
  void wait_for_key();
  void key_test_failed();
  // Real time now, in samples.
  std::uint64_t real_now();
  // Whether the stream is paused now (the machine silent).
  bool paused() const { return paused_; }

 private:
  // Takes the host's input, hands a stalled stream to the wall clock, pauses a silent one
  // and plays a paused one again when a sound is due, and runs the audio side (up to real
  // time where the wall clock drives it; the program stamps nothing before horizon).
  void service(Time at, std::uint64_t horizon);
  // Takes the stream's last block, if new, into the clock.
  void take_stream();
  // The next time service() has something to do without an event.
  Time next_service(Time at) const;
  // Sleeps until `until` at the latest, having shown the screen.
  void wait(Time at, Time until, std::optional<std::uint64_t> blocks = std::nullopt);
  void play(bool on);
  // Throws HostStop once, at the first blocking call after a stop came.
  void throw_if_stopping();
  bool on_audio_side() const { return machine_ != nullptr && machine_->on_audio_side(); }

  Platform& platform_;
  const std::string stop_reason_;
  platform::Machine* machine_ = nullptr;
  StreamClock clock_;
  bool has_stream_ = false;   // an output plays, or will
  bool paused_ = false;       // the loop paused it
  std::uint64_t blocks_ = 0;  // the stream's blocks taken into the clock
  Time silent_since_ = Time::max();
  std::uint64_t next_due_ = ~std::uint64_t{0};  // as the audio side ran last
  bool stop_ = false;
  bool stop_thrown_ = false;
  std::uint64_t last_failed_key_test_ = 0;  // real time then
};

}  // namespace heshbon::host
