// The PC the program runs on: screen, keyboard, speaker, timer, DOS files, the sound
// card, random numbers and the command line. It behaves the way the program expects a
// PC to behave and knows nothing of windows or test scripts: whatever runs it (a host)
// connects it to the world through HostPort and drives its sound through render().
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/bus.h"
#include "platform/card_config.h"
#include "platform/dma.h"
#include "platform/dos.h"
#include "platform/events.h"
#include "platform/keyboard.h"
#include "platform/report.h"
#include "platform/screen.h"
#include "platform/speaker.h"
#include "platform/timer.h"

namespace heshbon::platform {

class SoundCard;

// Sees every command the audio side applies to a source, at its sample and just before the
// source does: a host that makes the sound somewhere else (the browser page's audio
// worklet, with sources of its own) passes them on and runs the machine with advance().
class AudioTap {
 public:
  virtual ~AudioTap() = default;
  // `source`: 0 the speaker, 1 the sound card (see SoundCard::data_size for a command
  // that points at memory). Called inside render() and advance().
  virtual void applied(int source, const AudioCommand& command, std::uint64_t at) = 0;
};

// What the machine needs from the host that runs it. The program blocks only in
// sleep_until(), wait_for_key() and key_test_failed(), and these three are the only
// calls that may throw: a host ends the program by throwing HostStop from one of them
// (the main block catches it, runs the shutdown steps, which may block again, and
// returns its exit code). now(), emit(), answer() and due_at() never throw. This is the one
// place the rule is written; the docs refer to it.
class HostPort {
 public:
  virtual ~HostPort() = default;
  // Machine time on the program's side, in samples of the 48 kHz audio clock since start.
  virtual std::uint64_t now() = 0;
  // Returns when machine time has reached t.
  virtual void sleep_until(std::uint64_t t) = 0;
  // The program reads a key and the buffer is empty: returns once a key is waiting.
  virtual void wait_for_key() = 0;
  // The program tested for a key and none was waiting: give the processor away briefly.
  virtual void key_test_failed() = 0;
  // Something observable happened (see Event). Also called from the audio side (from
  // interrupt handlers inside Machine::render): a host that renders on a thread of its
  // own must make this safe to call from there.
  virtual void emit(const Event& event) = 0;
  // The program judged an answer (from the program's side only; the answer's keys are
  // already readable text, see answer_text). A host that keeps a record takes it here.
  virtual void answer(const AnswerReport& /*answer*/) {}
  // The program's side made a change that falls due on the audio side at machine time t
  // (a command queued, the timer reprogrammed). A host that sleeps until the next thing
  // due (Machine::next_due_time), or has paused its stream, learns here that t may come
  // earlier (the window's port plays a paused stream again at the program's next wait).
  virtual void due_at(std::uint64_t /*t*/) {}
};

struct MachineConfig {
  std::filesystem::path data_dir = ".";
  std::vector<std::string> params;  // the program's command line, without the program name
  std::uint32_t start_bios_ticks = 0;
  CardConfig card{};  // the sound card, if present
  // Samples from a call on the program's side to its effect in the sound (see render).
  std::uint64_t audio_latency = 0;
  // Folders looked in before data_dir, in order, file by file: a file found in one of
  // them is opened in place of the one in data_dir (a user's own clip or picture).
  std::vector<std::filesystem::path> user_data_dirs{};
};

class Machine final : public DeviceBus {
 public:
  Machine(HostPort& host, MachineConfig config);
  ~Machine() override;
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  HostPort& host() { return host_; }
  Screen& screen() { return screen_; }
  Keyboard& keyboard() { return keyboard_; }
  Timer& timer() { return timer_; }
  DosFiles& files() { return files_; }
  const std::vector<std::string>& params() const { return config_.params; }
  const MachineConfig& config() const { return config_; }

  void emit(const Event& e) { host_.emit(e); }

  // Keyboard, as the program uses it.
  std::uint8_t read_key();
  bool key_pressed();

  // Speaker and time.
  void sound(unsigned hz);
  void no_sound();
  unsigned speaker_hz() const { return speaker_hz_.load(); }
  void delay(unsigned ms);
  // A short hardware wait: returns once timer 0 has counted the given number of its
  // clocks. Reports nothing; the timer's setting is not changed.
  void wait_timer_clocks(std::uint32_t clocks);
  // Time of day from the BIOS tick count: hours, minutes, seconds, hundredths.
  void time_of_day(int& h, int& m, int& s, int& hundredths);

  // Ports: the timer at 40h-43h, other devices where plugged in.
  void port_out(std::uint16_t port, std::uint8_t value);
  std::uint8_t port_in(std::uint16_t port);
  void plug(PortDevice* device) { devices_.push_back(device); }

  // Interrupt lines 1 to 7 (vectors 09h to 0Fh) for devices such as the sound card;
  // line 0 is the timer, whose interrupt runs the user timer-tick vector (1Ch).
  InterruptHandler irq_vector(int line) const;
  void set_irq_vector(int line, InterruptHandler handler);

  // The DMA channels 0 to 3.
  DmaChannel& dma(int channel) override { return dma_[static_cast<std::size_t>(channel & 3)]; }

  // ---- The audio timeline ----
  //
  // Machine time runs with the audio sample clock. Everything that sounds (the
  // speaker, the card's FM chip and voice processor) and every interrupt (the timer's,
  // the card's) lives on the audio side, advanced by render() one sample at a time: at
  // each sample it first applies the stamped commands that have fallen due, runs the
  // interrupts due (timer 0 at 1193180 / divisor Hz, the card at the end of each
  // transfer), and then produces the sample. Interrupt handlers run inside render(),
  // on the calling thread; what they do to the sound (SOUND, FM registers, DSP
  // commands) takes effect at their very sample.
  //
  // A call from the program's side (SOUND, NOSOUND, port writes to the card, timer
  // writes) is stamped with host().now() + config().audio_latency and takes effect at
  // exactly that sample of the stream, never rounded to an audio buffer. A stamp the
  // stream has already passed takes effect at the next sample rendered.
  //
  // How a host drives it:
  // - Call render() (or advance()) from one thread at a time, with consecutive spans:
  //   the stream has no gaps. Never call it while holding a lock the program's side
  //   may take, and never from inside the program's calls except from its blocking
  //   calls, as the headless host and the real-time port's waits do (below).
  // - Headless (virtual time): audio_latency 0. Whenever machine time moves on (in
  //   sleep_until, in a key wait), render or advance up to the new host().now() before
  //   returning to the program: every stamp then lands exactly, and every interrupt
  //   due up to that time has run when the program goes on.
  // - Real time (a window with an audio device): render from the device's callback;
  //   host().now() is the program's position in the same clock, for example the first
  //   sample of the buffer the callback last rendered plus the time since that callback,
  //   in samples, capped at the buffer's length. Set audio_latency to at least the
  //   callback's buffer length (twice that leaves room for a late callback): stamps
  //   then always lie ahead of the stream and land exactly. Keep audio_latency below
  //   100 ms: the card's interrupt scan waits at most a quarter of a second for the
  //   card's answer. With no audio device (or while the stream is paused), call
  //   advance() up to real time from the program's own waits, sleeping until the next
  //   thing due (next_due_time); HostPort::due_at tells when the program's side makes
  //   something fall due sooner.
  // - Before the machine is destroyed, stop calling render().
  //
  // The state shared between the two sides (the command queue, the timer, the
  // keyboard, the DOS handles, the DMA channels, the card's ports) is behind short
  // locks or atomics; render() holds none of them while it runs an interrupt handler.

  // Renders the next out.size() samples (mono, 16-bit) and advances audio time by as
  // many. After it returns, every command stamped and every interrupt due up to
  // audio_time() has taken effect.
  void render(std::span<std::int16_t> out);
  // Like render, for samples that nobody listens to (the synthesis may be skipped).
  void advance(std::uint64_t samples);
  // Samples rendered so far: the audio side's time.
  std::uint64_t audio_time() const { return audio_time_.load(); }
  // The machine time, after audio_time() and at most `limit` samples after it, of the next
  // thing due on the audio side: a queued command, the timer's interrupt or a source's.
  // Called between renders, from the thread that renders.
  std::uint64_t next_due_time(std::uint64_t limit);
  // Whether nothing sounds and nothing is queued to: every source silent, no command
  // waiting, no timer-tick handler of the program's installed. Called between renders,
  // from the thread that renders.
  bool silent();
  // Whether no command waits and no timer-tick handler of the program's is installed:
  // silent() but for the sources themselves.
  bool idle();
  // Hands every command applied from now on to `tap` as well (null: none).
  void set_tap(AudioTap* tap) { tap_ = tap; }

  // True on the thread that is inside render(), while it is there.
  bool on_audio_side() const;
  // The machine time of "now": on the audio side the sample being rendered, else host().now().
  std::uint64_t time_now() override;
  // The stream time at which a call made now takes effect.
  std::uint64_t stamp();
  // Hands a command to its source: on the audio side at once, else stamped and queued.
  void submit(AudioCommand command) override;

  // Interrupt side. Hosts run the interrupts through render(); these two remain for
  // tools that step the timer by hand.
  std::uint64_t next_interrupt_time() const { return timer_.next_tick_time(); }
  void fire_next_interrupt() { timer_.fire(); }

  // Random numbers: a fixed start (seed 0), re-seeded from the time of day.
  std::uint32_t rand_seed = 0;
  int random(int n);
  void randomize();

  // A voice clip is being played (set by the voice driver while a clip sounds and is
  // not paused; hosts read it).
  bool voice_playing() const { return voice_playing_.load(); }
  void set_voice_playing(bool playing) { voice_playing_.store(playing); }

 private:
  void run_audio(std::int16_t* out, std::uint64_t n);
  // The machine time, after `at` and at most `end`, of the next thing due on the audio
  // side: a queued command, the timer's interrupt or a source's.
  std::uint64_t due_after(std::uint64_t at, std::uint64_t end);
  void run_due();
  bool pop_due(AudioCommand& command);
  void apply(const AudioCommand& command);

  HostPort& host_;
  MachineConfig config_;
  Screen screen_;
  Keyboard keyboard_;
  Timer timer_;
  DosFiles files_;
  std::vector<PortDevice*> devices_;
  std::atomic<unsigned> speaker_hz_{0};
  std::atomic<bool> voice_playing_{false};
  std::array<std::atomic<InterruptHandler>, 8> irq_vectors_;
  std::array<DmaChannel, 4> dma_;

  Speaker speaker_;
  std::unique_ptr<SoundCard> card_;
  std::vector<AudioSource*> sources_;
  std::mutex queue_mutex_;
  std::deque<AudioCommand> queue_;
  std::atomic<std::uint64_t> audio_time_{0};
  std::uint64_t rendering_at_ = 0;  // audio side: the sample being rendered
  AudioTap* tap_ = nullptr;
};

// The machine the program runs on. Hosts and tests bind one with MachineScope.
Machine& machine();
bool has_machine();

class MachineScope {
 public:
  explicit MachineScope(Machine& m);
  ~MachineScope();
  MachineScope(const MachineScope&) = delete;
  MachineScope& operator=(const MachineScope&) = delete;

 private:
  Machine* previous_;
};

// The default handler of the device interrupt lines: returns at once.
void bios_device_irq();

}  // namespace heshbon::platform
