// Virtual time: machine time moves only when the host says so, and whenever it moves
// the machine's audio side runs up to the new time first. Every command stamped and
// every interrupt due up to then has run when the program goes on, so a run in virtual
// time is the same, sample for sample, however its waits fall. The headless host and
// the tests' machine both drive their machines through this.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "platform/machine.h"

namespace heshbon::host {

// Receives the sound of each stretch of virtual time, in order and without gaps.
using SoundSink = std::function<void(std::span<const std::int16_t>)>;

// Runs the machine's audio side from where it stands up to machine time t (nothing when
// it is there already). With a sink the sound is rendered and handed to it in chunks;
// without one time only passes, and the sources may skip their synthesis.
void run_machine_to(platform::Machine& machine, std::uint64_t t, const SoundSink& sink = {});

}  // namespace heshbon::host
