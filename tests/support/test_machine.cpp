/*
 * Lets a program run on virtual time: the host callbacks advance the clock, feed queued keystrokes
 * and log events for a test to inspect. The host and the machine refer to each other, the host
 * through a pointer that is set only once both are built. A blocking read and a failed key test
 * take strokes from the front of the same queue, so their order is the order of typing.
 */
#include "support/test_machine.h"

#include <fstream>
#include <random>

#include "host/headless/event_json.h"
#include "host/headless/virtual_time.h"
#include "platform/image_format.h"

namespace heshbon::test {

void TestHost::sleep_until(std::uint64_t until) {
  // The machine's sound and interrupts run up to the new time, as in the headless host.
  if (machine != nullptr) {
    if (record_audio) {
      host::run_machine_to(*machine, until, [this](std::span<const std::int16_t> sound) {
        audio.insert(audio.end(), sound.begin(), sound.end());
      });
    } else {
      host::run_machine_to(*machine, until);
    }
  }
  // Time never runs backwards: at t = 500, a call with 300 leaves 500.
  t = std::max(t, until);
}

void TestHost::wait_for_key() {
  // Ends a run that would otherwise wait for ever.
  if (keys.empty()) throw platform::HostStop{3, "no more keys"};
  machine->keyboard().type_raw(keys.front());
  keys.pop_front();
}

void TestHost::key_test_failed() {
  sleep_until(t + platform::ms_to_samples(1));
  // With polls_before_key = 2, two failed tests only count and the third types a key; with 0 the
  // first does.
  if (++polls_ > polls_before_key && !keys.empty()) {
    polls_ = 0;
    machine->keyboard().type_raw(keys.front());
    keys.pop_front();
  }
}

void TestHost::emit(const platform::Event& e) {
  events.push_back({machine != nullptr ? machine->time_now() : t, std::string(platform::event_kind_name(e.kind())),
                    host::event_fields(e), e.text()});
}

void TestHost::type(const std::string& chars) {
  for (char c : chars) keys.push_back({static_cast<std::uint8_t>(c)});
}

std::vector<std::string> TestHost::lines(const std::string& kind) const {
  std::vector<std::string> out;
  for (const Recorded& r : events)
    if (r.kind == kind) out.push_back(r.kind + r.fields);
  return out;
}

TempDir::TempDir() {
  std::random_device rd;
  path_ = std::filesystem::temp_directory_path() / ("heshbon-test-" + std::to_string(rd()) + std::to_string(rd()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  // The error_code overload reports failure without throwing, since an exception leaving a
  // destructor would terminate the tests.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
  std::ofstream out(path_ / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TestMachine::TestMachine(std::filesystem::path data_dir, std::vector<std::string> params, platform::CardConfig card)
    : machine(host, platform::MachineConfig{std::move(data_dir), std::move(params), 0, card}), scope_(machine) {
  // Null while the machine is being constructed, hence the null checks in sleep_until and emit.
  host.machine = &machine;
}

std::vector<std::uint8_t> solid_picture(std::uint8_t color, int width, int height) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), color);
  return platform::image::encode(width, height, pixels);
}

}  // namespace heshbon::test
