// The window host's audio output, chosen when it opens: the sound server's own stream
// where one runs (one wake-up a block, where SDL's output to the server wakes several
// times a block), else SDL's audio device. Either renders through the real-time port on
// a thread of its own, and pauses while the port finds the machine silent.
#pragma once

#include <SDL_audio.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "host/pulse/pulse_output.h"
#include "host/realtime/real_time_port.h"

namespace heshbon::host {

class AudioOut final : public RealTimePort::Stream {
 public:
  // SDL's device: the machine's own format, in blocks of this many samples (about 11 ms),
  // the least that SDL's drivers keep up with.
  static constexpr int kSdlBlockSamples = 512;

  AudioOut() = default;
  ~AudioOut() override { close(); }
  AudioOut(const AudioOut&) = delete;
  AudioOut& operator=(const AudioOut&) = delete;

  using Notify = std::function<void()>;
  // A sound server that went away is tried again this often.
  static constexpr std::chrono::seconds kRetryEvery{3};

  // Starts opening an output for the port: the sound server's on a thread of its own
  // (a server may take up to its deadline to answer, and the window's thread goes on
  // taking its events meanwhile). lost runs, on the output's thread, when the sound
  // server's stream is gone; wake, from any thread, ends the program thread's wait, and
  // runs when the server has answered.
  void open(RealTimePort& port, Notify lost, Notify wake);
  // Once, after open(), on its thread: nothing while the sound server has not answered;
  // then the output opened, paused: its block length in samples, or 0 with the reason in
  // *error (what failed: the sound server, or the device). SDL's device is opened here,
  // where the sound server is not the one to use or is not there.
  std::optional<std::uint32_t> opened(std::string* error);
  // Whether a thread of the output's waits for the sound server's answer (the first
  // open's, or a retry's): close() would wait for it too.
  bool opening() const { return trying_.joinable() && !tried_.load(); }
  // The output is gone (the port already off it): closed; a sound server is then tried
  // again now and then (retry), also when it was lost while being tried again.
  void lost();
  // On the program's thread, in its waits: tries a lost sound server again when it is
  // time, with a new output opened on a thread of its own (a server may take long to
  // answer), which is handed over only once it opened; true once it plays again, the
  // port back on it.
  bool retry();
  // Whether an output plays for the port (or is paused on its silence).
  bool playing() const { return pulse_ != nullptr || id_ != 0; }
  // Whether SDL's device `which` is this one.
  bool is(SDL_AudioDeviceID which) const { return id_ != 0 && which == id_; }
  void play();
  void pause() override;
  void resume() override;
  // Returns once the output's thread has rendered for the last time.
  void close();

 private:
  static void SDLCALL callback(void* port, Uint8* stream, int bytes);
  // A new output to the sound server, rendering for the port, or none with the reason
  // in *error (and *timed_out: the server took the connection and did not answer).
  std::unique_ptr<PulseOutput> open_sound_server(std::string* error, bool* timed_out);
  // Starts trying_: a new output to the sound server, in attempt_ once tried_.
  void try_sound_server();
  // Ends a retry's thread (its output, if it opened one, is closed) and closes the
  // outputs; whether a sound server is tried again stays as it is.
  void close_outputs();

  RealTimePort* port_ = nullptr;
  Notify lost_;
  Notify wake_;
  bool retrying_ = false;  // a sound server was lost: it is tried again
  std::chrono::steady_clock::time_point next_try_{};
  std::thread trying_;
  std::atomic<bool> tried_{false};        // trying_ has finished
  std::unique_ptr<PulseOutput> attempt_;  // what trying_ opened (read once tried_)
  std::string attempt_error_;             // why it opened none (read once tried_)
  bool attempt_timed_out_ = false;        // the server did not answer (read once tried_)
  std::unique_ptr<PulseOutput> pulse_;    // the sound server's output in use
  SDL_AudioDeviceID id_ = 0;
};

}  // namespace heshbon::host
