#include "platform/machine.h"

namespace heshbon::platform {

namespace {
Machine* g_machine = nullptr;
}

Machine& machine() { return *g_machine; }
bool has_machine() { return g_machine != nullptr; }

MachineScope::MachineScope(Machine& m) : previous_(g_machine) { g_machine = &m; }
MachineScope::~MachineScope() { g_machine = previous_; }

Machine::Machine(HostPort& host, MachineConfig config)
    : host_(host), config_(std::move(config)), timer_(config_.start_bios_ticks), files_(config_.data_dir) {}

Machine::~Machine() = default;

std::uint8_t Machine::read_key() {
  while (!keyboard_.waiting()) host_.wait_for_key();
  const std::uint8_t ch = keyboard_.take();
  emit(Event("key").num("code", ch));
  return ch;
}

bool Machine::key_pressed() {
  if (keyboard_.waiting()) return true;
  host_.key_test_failed();
  return false;
}

void Machine::sound(unsigned hz) {
  speaker_hz_ = hz;
  emit(Event("speaker").num("hz", hz));
}

void Machine::no_sound() {
  speaker_hz_ = 0;
  emit(Event("speaker").num("hz", 0));
}

void Machine::delay(unsigned ms) {
  emit(Event("delay").num("ms", ms));
  host_.sleep_until(host_.now() + ms_to_samples(ms));
}

void Machine::time_of_day(int& h, int& m, int& s, int& hundredths) {
  // The BIOS counts 1193180/65536 ticks a second; DOS turns the count into a clock time.
  const std::uint64_t centis = static_cast<std::uint64_t>(timer_.bios_ticks()) * 65536 * 100 / kTimerClock;
  hundredths = static_cast<int>(centis % 100);
  s = static_cast<int>(centis / 100 % 60);
  m = static_cast<int>(centis / 6000 % 60);
  h = static_cast<int>(centis / 360000 % 24);
}

void Machine::port_out(std::uint16_t port, std::uint8_t value) {
  if (port == 0x40 || port == 0x43) {
    timer_.port_write(port, value, host_.now());
    if (timer_.take_reprogrammed()) emit(Event("timer").num("divisor", timer_.divisor() & 0xFFFF));
    return;
  }
  for (PortDevice* d : devices_)
    if (d->port_out(port, value)) return;
}

std::uint8_t Machine::port_in(std::uint16_t port) {
  std::uint8_t v = 0xFF;  // nothing answers on an empty port
  for (PortDevice* d : devices_)
    if (d->port_in(port, v)) return v;
  return 0xFF;
}

int Machine::random(int n) {
  rand_seed = rand_seed * 134775813u + 1u;
  if (n <= 0) return 0;
  return static_cast<int>((static_cast<std::uint64_t>(rand_seed) * static_cast<std::uint32_t>(n)) >> 32);
}

void Machine::randomize() {
  int h, m, s, c;
  time_of_day(h, m, s, c);
  rand_seed = (static_cast<std::uint32_t>(h) << 24) | (static_cast<std::uint32_t>(m) << 16) |
              (static_cast<std::uint32_t>(s) << 8) | static_cast<std::uint32_t>(c);
}

}  // namespace heshbon::platform
