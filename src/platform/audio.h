// What sounds in the machine, as the audio side renders it. The machine keeps one
// audio clock (samples at kSampleRate since start) and renders its sources sample by
// sample; calls that the program makes from its own thread reach a source as stamped
// commands, applied at their exact sample (see Machine::render).
#pragma once

#include <cstddef>
#include <cstdint>

namespace heshbon::platform {

// The machine's audio clock: samples a second. Machine time is counted in them.
inline constexpr std::uint32_t kSampleRate = 48000;
// The interval timer's input clock: its counts a second.
inline constexpr std::uint32_t kTimerClock = 1193180;

class AudioSource;

// A call into a sound source, stamped with the audio time at which it takes effect.
// What op and the operands mean is the source's own affair.
struct AudioCommand {
  std::uint64_t stamp = 0;
  AudioSource* target = nullptr;
  std::uint32_t op = 0;
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  std::uint32_t c = 0;
  const std::uint8_t* data = nullptr;
};

// A sound source of the machine (the speaker, the sound card). Every member runs on
// the audio side only, one call at a time, so a source needs no lock of its own for
// the state these calls share.
class AudioSource {
 public:
  virtual ~AudioSource() = default;
  // A command for this source has fallen due (commands arrive in stamp order).
  virtual void apply(const AudioCommand& command) = 0;
  // How many of the next samples the source can produce before it raises an
  // interrupt: at least 1, at most limit. The interrupt is raised while producing the
  // last of them, and the machine serves it before the following sample.
  virtual std::uint64_t samples_until_interrupt(std::uint64_t limit) { return limit; }
  // Produces the next n samples, adding them to mix; with mix null only time passes
  // (nobody listens), which a source may use to skip its synthesis.
  virtual void produce(std::int32_t* mix, std::size_t n) = 0;
  // The interrupt line the source has raised since the last call, then cleared; -1
  // when none.
  virtual int take_interrupt() { return -1; }
  // Whether the source makes no sound now and will make none until a command says so
  // (a tone off, no note sounding, no transfer running).
  virtual bool silent() const = 0;
};

}  // namespace heshbon::platform
