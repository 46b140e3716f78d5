// The window host's audio output, chosen when it opens: the sound server's own stream
// where one runs (one wake-up a block, where SDL's output to the server wakes several
// times a block), else SDL's audio device. Either renders through the real-time port on
// a thread of its own, and pauses while the port finds the machine silent.
#pragma once

#include <SDL_audio.h>

#include <cstdint>
#include <functional>
#include <string>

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

  // Opens an output for the port, paused: its block length in samples, or 0 with the
  // reason in *error (what failed: the sound server, or the device). lost runs, on the
  // output's thread, when the sound server's stream is gone.
  std::uint32_t open(RealTimePort& port, std::function<void()> lost, std::string* error);
  // Whether SDL's device `which` is this one.
  bool is(SDL_AudioDeviceID which) const { return id_ != 0 && which == id_; }
  void play();
  void pause() override;
  void resume() override;
  // Returns once the output's thread has rendered for the last time.
  void close();

 private:
  static void SDLCALL callback(void* port, Uint8* stream, int bytes);

  PulseOutput pulse_;
  bool pulse_open_ = false;
  SDL_AudioDeviceID id_ = 0;
};

}  // namespace heshbon::host
