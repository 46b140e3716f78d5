// What a device plugged into the machine sees of it: I/O ports it answers, the DMA
// channels, the machine's time and the audio timeline it submits its sound commands
// to. A device raises its interrupt as an AudioSource (take_interrupt); the machine
// runs the handler on the audio side.
#pragma once

#include <cstdint>

#include "platform/audio.h"
#include "platform/dma.h"

namespace heshbon::platform {

// An I/O port device. Called from the program's thread and from interrupt handlers on
// the audio side. Returns false for a port the device does not answer.
class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual bool port_out(std::uint16_t port, std::uint8_t value) = 0;
  virtual bool port_in(std::uint16_t port, std::uint8_t& value) = 0;
};

class DeviceBus {
 public:
  virtual ~DeviceBus() = default;
  // The DMA channels 0 to 3.
  virtual DmaChannel& dma(int channel) = 0;
  // The machine time of "now": on the audio side the sample being rendered, else the
  // program's time.
  virtual std::uint64_t time_now() = 0;
  // Hands a command to its source: on the audio side at once, else stamped and queued.
  virtual void submit(AudioCommand command) = 0;
};

}  // namespace heshbon::platform
