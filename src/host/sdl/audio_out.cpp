#include "host/sdl/audio_out.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <span>
#include <utility>

namespace heshbon::host {

namespace {

// Whether a sound server's own output goes first: where SDL would play through a sound
// server (SDL_AUDIODRIVER unset, or naming PulseAudio or PipeWire first). Any other
// driver is SDL's.
bool sound_server_first() {
  const char* drivers = std::getenv("SDL_AUDIODRIVER");
  if (drivers == nullptr || *drivers == '\0') return true;
  std::string first(drivers, std::strcspn(drivers, ","));
  std::transform(first.begin(), first.end(), first.begin(), [](unsigned char c) { return std::tolower(c); });
  return first == "pulseaudio" || first == "pulse" || first == "pipewire";
}

}  // namespace

std::unique_ptr<PulseOutput> AudioOut::open_sound_server(std::string* error, bool* timed_out) {
  RealTimePort* port = port_;
  auto output = std::make_unique<PulseOutput>();
  if (!output->open([port](std::span<std::int16_t> out) { port->render(out); }, lost_, error)) {
    *timed_out = output->timed_out();
    return nullptr;
  }
  return output;
}

void AudioOut::open(RealTimePort& port, Notify lost, Notify wake) {
  port_ = &port;
  lost_ = std::move(lost);
  wake_ = std::move(wake);
  if (sound_server_first()) try_sound_server();
}

void AudioOut::try_sound_server() {
  tried_ = false;
  trying_ = std::thread([this] {
    attempt_ = open_sound_server(&attempt_error_, &attempt_timed_out_);
    tried_ = true;
    if (wake_) wake_();
  });
}

std::optional<std::uint32_t> AudioOut::opened(std::string* error) {
  if (trying_.joinable()) {
    if (!tried_.load()) return std::nullopt;
    trying_.join();
    if (attempt_ != nullptr) {
      pulse_ = std::move(attempt_);
      return pulse_->block_samples();
    }
    // A server that took the connection and did not answer would hold SDL's output to it
    // up without a deadline: no sound then.
    if (attempt_timed_out_) {
      *error = "the sound server: " + attempt_error_;
      return 0;
    }
  }
  // SDL's audio starts only here, so that it does not connect to a sound server beside ours.
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    *error = std::string("the audio device: ") + SDL_GetError();
    return 0;
  }
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(platform::kSampleRate);
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = kSdlBlockSamples;
  want.callback = &AudioOut::callback;
  want.userdata = port_;
  SDL_AudioSpec got{};
  // SDL converts rate, format and channels for the device as needed; the block length
  // is the device's.
  id_ = SDL_OpenAudioDevice(nullptr, 0, &want, &got, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
  if (id_ == 0) {
    *error = std::string("the audio device: ") + SDL_GetError();
    return 0;
  }
  return got.samples;
}

void AudioOut::play() {
  if (pulse_ != nullptr) pulse_->play();
  if (id_ != 0) SDL_PauseAudioDevice(id_, 0);
}

void AudioOut::pause() {
  if (pulse_ != nullptr) pulse_->pause();
  if (id_ != 0) SDL_PauseAudioDevice(id_, 1);
}

void AudioOut::resume() {
  if (pulse_ != nullptr) pulse_->resume();
  if (id_ != 0) SDL_PauseAudioDevice(id_, 0);
}

void AudioOut::lost() {
  // The sound server's output went, or the one a retry had just opened went before it
  // was handed over: either way the server is tried again. Only an output that opened is
  // lost, so a retry's thread is past the server's answer by now, and its join is short.
  retrying_ = retrying_ || pulse_ != nullptr;
  close_outputs();
  next_try_ = std::chrono::steady_clock::now() + kRetryEvery;
}

bool AudioOut::retry() {
  if (!retrying_) return false;
  if (trying_.joinable()) {
    if (!tried_.load()) return false;
    trying_.join();
    if (attempt_ != nullptr) {
      retrying_ = false;
      pulse_ = std::move(attempt_);
      port_->use_audio_device(pulse_->block_samples(), this);
      pulse_->play();
      return true;
    }
    next_try_ = std::chrono::steady_clock::now() + kRetryEvery;
    return false;
  }
  if (std::chrono::steady_clock::now() < next_try_) return false;
  try_sound_server();
  return false;
}

void AudioOut::close_outputs() {
  if (trying_.joinable()) trying_.join();
  attempt_.reset();
  pulse_.reset();
  if (id_ == 0) return;
  SDL_PauseAudioDevice(id_, 1);
  SDL_CloseAudioDevice(id_);
  id_ = 0;
}

void AudioOut::close() {
  retrying_ = false;
  close_outputs();
}

void SDLCALL AudioOut::callback(void* port, Uint8* stream, int bytes) {
  static_cast<RealTimePort*>(port)->render(
      std::span(reinterpret_cast<std::int16_t*>(stream), static_cast<std::size_t>(bytes) / sizeof(std::int16_t)));
}

}  // namespace heshbon::host
