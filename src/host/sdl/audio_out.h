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

  // Opens an output for the port, paused: its block length in samples, or 0 with the
  // reason in *error (what failed: the sound server, or the device). lost runs, on the
  // output's thread, when the sound server's stream is gone; wake, from any thread, ends
  // the program thread's wait.
  std::uint32_t open(RealTimePort& port, Notify lost, Notify wake, std::string* error);
  // The output is gone (the port already off it): closed; a sound server is then tried
  // again now and then (retry).
  void lost();
  // On the program's thread, in its waits: tries a lost sound server again when it is
  // time, on a thread of its own (a server may take long to answer); true once it plays
  // again, the port back on it.
  bool retry();
  // Whether SDL's device `which` is this one.
  bool is(SDL_AudioDeviceID which) const { return id_ != 0 && which == id_; }
  void play();
  void pause() override;
  void resume() override;
  // Returns once the output's thread has rendered for the last time.
  void close();

 private:
  static void SDLCALL callback(void* port, Uint8* stream, int bytes);
  bool open_sound_server(std::string* error);

  RealTimePort* port_ = nullptr;
  Notify lost_;
  Notify wake_;
  bool retrying_ = false;  // a sound server was lost: it is tried again
  std::chrono::steady_clock::time_point next_try_{};
  std::thread trying_;
  std::atomic<bool> tried_{false};   // trying_ has finished
  std::atomic<bool> opened_{false};  // and opened the sound server
  PulseOutput pulse_;
  bool pulse_open_ = false;
  SDL_AudioDeviceID id_ = 0;
};

}  // namespace heshbon::host
