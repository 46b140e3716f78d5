// The browser page's sound, made on the audio thread (in the page's audio worklet, as a
// WebAssembly module of its own): the machine's speaker and sound card (its FM chip and
// its voice output), fed the commands that the page's machine applied to its own sources,
// each at its sample (platform::AudioTap). The sources are mixed, clipped and passed
// through the output stage exactly as Machine::render and the page's output did when the
// page's thread rendered the stream itself, so the sound is the same sample for sample;
// but the page's thread only has to hand over what changes, ahead of time, and a stall
// of that thread delays what comes next without silencing what already sounds.
//
// The worklet writes commands into the spaces synth_events and synth_bytes give, hands
// them over with synth_push, and renders with synth_render. A command that comes after
// its sample (the page's thread was late) takes effect at the next sample rendered, as a
// late stamp does in the machine.
#include "host/web/synth.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace heshbon::host {

namespace {

std::unique_ptr<Synth>& current() {
  static std::unique_ptr<Synth> s = std::make_unique<Synth>();
  return s;
}

Synth& synth() { return *current(); }

}  // namespace

}  // namespace heshbon::host

// The worklet's calls. Counts are clamped; n samples at most 1024 a call.
extern "C" {

double* synth_events(int n) { return heshbon::host::synth().event_space(static_cast<std::size_t>(std::max(n, 0))); }

std::uint8_t* synth_bytes(int n) { return heshbon::host::synth().byte_space(static_cast<std::size_t>(std::max(n, 0))); }

void synth_push(int n) { heshbon::host::synth().push(static_cast<std::size_t>(std::max(n, 0))); }

// Sources as at power-on, nothing queued: the page's next machine (kiosk mode) starts
// from nothing, as the machine before it ended.
void synth_reset() { heshbon::host::current() = std::make_unique<heshbon::host::Synth>(); }

void synth_start(double at) { heshbon::host::synth().start(static_cast<std::uint64_t>(std::max(at, 0.0))); }

float* synth_render(int n) { return heshbon::host::synth().render(static_cast<std::size_t>(std::max(n, 0))); }

// Whether the last samples rendered were silence and nothing sounds or waits to.
int synth_silent() { return heshbon::host::synth().silent() ? 1 : 0; }

// How many commands took effect after their sample, since the start.
double synth_late() { return static_cast<double>(heshbon::host::synth().late()); }

// The most samples a command took effect after its sample, since the start.
double synth_latest() { return static_cast<double>(heshbon::host::synth().latest()); }

// The machine time of the next sample rendered.
double synth_position() { return static_cast<double>(heshbon::host::synth().position()); }

}  // extern "C"
