// The PC the program runs on: screen, keyboard, speaker, timer, DOS files, random
// numbers and the command line. It behaves the way the program expects a PC to behave
// and knows nothing of windows or test scripts: whatever runs it (a host) connects it to
// the world through HostPort.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/events.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/timer.h"

namespace heshbon::platform {

// Thrown by a host from a blocking call to end the program: the window was closed, a
// test script ran out, a time limit passed. The main block catches it, runs its
// shutdown steps and ends with exit_code.
struct HostStop {
  int exit_code;
  std::string message;
};

// What the machine needs from the host that runs it. The program blocks only in
// these calls, and a host may end the program from any of them by throwing HostStop.
class HostPort {
 public:
  virtual ~HostPort() = default;
  // Machine time, in samples of the 48 kHz audio clock since start.
  virtual std::uint64_t now() = 0;
  // Returns when machine time has reached t.
  virtual void sleep_until(std::uint64_t t) = 0;
  // The program reads a key and the buffer is empty: returns once a key is waiting.
  virtual void wait_for_key() = 0;
  // The program tested for a key and none was waiting: give the processor away briefly.
  virtual void key_test_failed() = 0;
  // Something observable happened (see Event).
  virtual void emit(const Event& event) = 0;
};

// An I/O port device (the sound card plugs in here).
class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual bool port_out(std::uint16_t port, std::uint8_t value) = 0;
  virtual bool port_in(std::uint16_t port, std::uint8_t& value) = 0;
};

struct MachineConfig {
  std::filesystem::path data_dir = ".";
  std::vector<std::string> params;  // the program's command line, without the program name
  std::uint32_t start_bios_ticks = 0;
};

class Machine {
 public:
  Machine(HostPort& host, MachineConfig config);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  HostPort& host() { return host_; }
  Screen& screen() { return screen_; }
  Keyboard& keyboard() { return keyboard_; }
  Timer& timer() { return timer_; }
  DosFiles& files() { return files_; }
  const std::vector<std::string>& params() const { return config_.params; }

  void emit(const Event& e) { host_.emit(e); }

  // Keyboard, as the program uses it.
  std::uint8_t read_key();
  bool key_pressed();

  // Speaker and time.
  void sound(unsigned hz);
  void no_sound();
  unsigned speaker_hz() const { return speaker_hz_; }
  void delay(unsigned ms);
  // Time of day from the BIOS tick count: hours, minutes, seconds, hundredths.
  void time_of_day(int& h, int& m, int& s, int& hundredths);

  // Ports: the timer at 40h-43h, other devices where plugged in.
  void port_out(std::uint16_t port, std::uint8_t value);
  std::uint8_t port_in(std::uint16_t port);
  void plug(PortDevice* device) { devices_.push_back(device); }

  // Interrupt side. Hosts run the interrupts as machine time passes, each at its own
  // time; interrupt handlers run inside fire_next_interrupt.
  std::uint64_t next_interrupt_time() const { return timer_.next_tick_time(); }
  void fire_next_interrupt() { timer_.fire(); }

  // Random numbers: a fixed start (seed 0), re-seeded from the time of day.
  std::uint32_t rand_seed = 0;
  int random(int n);
  void randomize();

  // A voice clip is being played (set by the sound card; hosts read it).
  bool voice_playing() const { return voice_playing_.load(); }
  void set_voice_playing(bool playing) { voice_playing_.store(playing); }

 private:
  HostPort& host_;
  MachineConfig config_;
  Screen screen_;
  Keyboard keyboard_;
  Timer timer_;
  DosFiles files_;
  std::vector<PortDevice*> devices_;
  unsigned speaker_hz_ = 0;
  std::atomic<bool> voice_playing_{false};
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

}  // namespace heshbon::platform
