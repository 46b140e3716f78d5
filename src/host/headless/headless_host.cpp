// The headless host: runs the program in virtual time, typing the keys of a script,
// and records frames, events and the sound. DELAY costs no real time, and the same
// script and data give the same frames, events and sound, byte for byte.
#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/key_script.h"
#include "host/png_io.h"
#include "platform/machine.h"
#include "platform/output_stage.h"

namespace heshbon::host {

namespace {

using platform::Event;
using platform::HostStop;
using platform::ms_to_samples;

class HeadlessHost final : public Host, public platform::HostPort {
 public:
  explicit HeadlessHost(const Options& options) : options_(options) {}

  int run(Program program) override {
    std::string error;
    const auto tokens = parse_key_script(options_.keys, &error);
    if (!tokens) {
      std::fprintf(stderr, "heshbon: %s\n", error.c_str());
      return 2;
    }
    script_ = *tokens;
    if (!open_outputs()) return 2;
    snaps_ = options_.snaps_ms;
    std::sort(snaps_.begin(), snaps_.end());
    limit_ = ms_to_samples(options_.max_seconds * 1000);

    platform::MachineConfig config;
    config.data_dir = data_directory(options_);
    config.params = options_.params;
    config.card = options_.card;
    config.audio_latency = 0;  // the sound is rendered as virtual time passes: stamps land exactly
    platform::Machine machine(*this, config);
    machine_ = &machine;
    const platform::MachineScope scope(machine);

    skip_waits();
    const int code = program();
    emit(Event("exit").num("code", code));
    if (!options_.frames_dir.empty()) save_frame("final.png");
    machine_ = nullptr;
    if (events_.is_open()) events_.flush();
    if (!finish_wav()) return code == 0 ? 2 : code;
    return code;
  }

  // ---- HostPort ----

  std::uint64_t now() override { return now_; }

  void sleep_until(std::uint64_t t) override { advance_to(t); }

  void wait_for_key() override {
    for (;;) {
      type_due_type_ahead();
      if (machine_->keyboard().waiting()) return;
      if (pos_ >= script_.size()) stop(3, "the key script is used up and the program waits for a key");
      if (now_ < earliest_) {
        advance_to(earliest_);
        continue;
      }
      if (machine_->voice_playing()) {
        advance_to(now_ + ms_to_samples(1));
        continue;
      }
      type_next();
    }
  }

  void key_test_failed() override {
    advance_to(now_ + ms_to_samples(1));
    type_due_type_ahead();
    if (machine_->keyboard().waiting() || machine_->voice_playing()) return;
    if (pos_ >= script_.size()) stop(3, "the key script is used up and the program waits for a key");
    if (!script_[pos_].type_ahead && now_ >= earliest_) type_next();
  }

  void emit(const Event& e) override {
    if (!events_.is_open()) return;
    // Events from interrupt handlers carry the sample at which they ran.
    const std::uint64_t t = machine_ != nullptr ? machine_->time_now() : now_;
    events_ << "{\"t\":" << format_ms(t) << ",\"ev\":\"" << e.kind() << '"' << e.fields() << "}\n";
  }

 private:
  bool open_outputs() {
    if (!options_.events_file.empty()) {
      events_.open(options_.events_file, std::ios::binary | std::ios::trunc);
      if (!events_) {
        std::fprintf(stderr, "heshbon: cannot write the events file %s\n", options_.events_file.c_str());
        return false;
      }
    }
    if (!options_.wav_file.empty()) {
      wav_.open(options_.wav_file, std::ios::binary | std::ios::trunc);
      if (!wav_) {
        std::fprintf(stderr, "heshbon: cannot write the sound file %s\n", options_.wav_file.c_str());
        return false;
      }
      write_wav_header(0);  // the sizes are written at the end
    }
    if (!options_.frames_dir.empty()) {
      std::error_code ec;
      std::filesystem::create_directories(options_.frames_dir, ec);
      if (!std::filesystem::is_directory(options_.frames_dir, ec)) {
        std::fprintf(stderr, "heshbon: cannot make the frames directory %s\n", options_.frames_dir.c_str());
        return false;
      }
    }
    return true;
  }

  static std::string format_ms(std::uint64_t t) {
    const std::uint64_t per_ms = ms_to_samples(1);
    char buf[40];
    if (t % per_ms == 0) {
      std::snprintf(buf, sizeof buf, "%" PRIu64, t / per_ms);
    } else {
      std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(t) / static_cast<double>(per_ms));
    }
    return buf;
  }

  [[noreturn]] void stop(int code, const char* message) {
    std::fprintf(stderr, "heshbon: %s\n", message);
    throw HostStop{code, message};
  }

  // 16-bit mono PCM at the machine's sample rate.
  void write_wav_header(std::uint64_t samples) {
    const auto data_bytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(samples * 2, 0xFFFFFFFFu - 36));
    std::array<std::uint8_t, 44> h{};
    auto put = [&h](std::size_t at, std::uint32_t v, int bytes) {
      for (int i = 0; i < bytes; ++i) h[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    auto tag = [&h](std::size_t at, const char* s) {
      for (int i = 0; i < 4; ++i) h[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(s[i]);
    };
    tag(0, "RIFF");
    put(4, 36 + data_bytes, 4);
    tag(8, "WAVE");
    tag(12, "fmt ");
    put(16, 16, 4);
    put(20, 1, 2);  // PCM
    put(22, 1, 2);  // mono
    put(24, platform::kSampleRate, 4);
    put(28, platform::kSampleRate * 2, 4);
    put(32, 2, 2);
    put(34, 16, 2);
    tag(36, "data");
    put(40, data_bytes, 4);
    wav_.seekp(0);
    wav_.write(reinterpret_cast<const char*>(h.data()), static_cast<std::streamsize>(h.size()));
  }

  bool finish_wav() {
    if (!wav_.is_open()) return true;
    write_wav_header(wav_samples_);
    wav_.close();
    if (!wav_) {
      std::fprintf(stderr, "heshbon: could not write the sound file %s\n", options_.wav_file.c_str());
      return false;
    }
    return true;
  }

  // The machine's sound and interrupts run up to t; the sound goes to the WAV file.
  void run_audio_to(std::uint64_t t) {
    while (machine_->audio_time() < t) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(t - machine_->audio_time(), audio_.size()));
      if (!wav_.is_open()) {
        machine_->advance(n);
        continue;
      }
      machine_->render(std::span(audio_).first(n));
      output_.process(std::span(audio_).first(n));
      std::array<char, 2 * kAudioChunk> bytes;
      for (std::size_t i = 0; i < n; ++i) {
        const auto v = static_cast<std::uint16_t>(audio_[i]);
        bytes[2 * i] = static_cast<char>(v & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(v >> 8);
      }
      wav_.write(bytes.data(), static_cast<std::streamsize>(2 * n));
      wav_samples_ += n;
    }
  }

  // Lets virtual time run to t: the sound is rendered and the interrupts run at their own
  // samples, type-ahead keys are typed when due, snapshots are taken.
  void advance_to(std::uint64_t target) {
    for (;;) {
      type_due_type_ahead();
      std::uint64_t step = std::max(target, now_);
      if (snap_index_ < snaps_.size()) step = std::min(step, std::max(now_, ms_to_samples(snaps_[snap_index_])));
      if (pos_ < script_.size() && script_[pos_].type_ahead && earliest_ > now_) step = std::min(step, earliest_);
      // Past the limit once: the program's shutdown steps may still let time pass.
      if (step > limit_ && !over_limit_) {
        over_limit_ = true;
        run_audio_to(limit_);
        now_ = limit_;
        stop(4, "the run is longer than --max-seconds allows");
      }
      run_audio_to(step);
      now_ = step;
      take_snaps();
      if (now_ >= target) {
        type_due_type_ahead();
        return;
      }
    }
  }

  void take_snaps() {
    while (snap_index_ < snaps_.size() && ms_to_samples(snaps_[snap_index_]) <= now_) {
      save_frame("t" + std::to_string(snaps_[snap_index_]) + ".png");
      ++snap_index_;
    }
  }

  void type_due_type_ahead() {
    while (pos_ < script_.size() && script_[pos_].type_ahead && now_ >= earliest_) type_next();
  }

  // Types the key at the script's cursor, then moves past any waits that follow it.
  void type_next() {
    ++keys_typed_;
    if (!options_.frames_dir.empty()) {
      char name[16];
      std::snprintf(name, sizeof name, "%04d.png", keys_typed_);
      save_frame(name);
    }
    machine_->keyboard().type_raw(script_[pos_].chars);
    ++pos_;
    skip_waits();
  }

  void skip_waits() {
    while (pos_ < script_.size() && script_[pos_].kind == KeyToken::kWait) {
      earliest_ = std::max(earliest_, now_) + ms_to_samples(script_[pos_].wait_ms);
      ++pos_;
    }
  }

  void save_frame(const std::string& name) {
    platform::Pixels pixels;
    machine_->screen().snapshot(pixels);
    std::string error;
    if (!write_indexed_png(options_.frames_dir / name, platform::kScreenWidth, platform::kScreenHeight, pixels.data(),
                           &error))
      std::fprintf(stderr, "heshbon: %s\n", error.c_str());
  }

  const Options& options_;
  platform::Machine* machine_ = nullptr;
  std::vector<KeyToken> script_;
  std::size_t pos_ = 0;
  std::uint64_t now_ = 0;
  std::uint64_t earliest_ = 0;
  std::uint64_t limit_ = 0;
  int keys_typed_ = 0;
  bool over_limit_ = false;
  std::vector<std::uint64_t> snaps_;
  std::size_t snap_index_ = 0;
  std::ofstream events_;
  static constexpr std::size_t kAudioChunk = 4096;
  std::array<std::int16_t, kAudioChunk> audio_{};
  std::ofstream wav_;
  platform::OutputStage output_{options_.mute ? 0 : options_.volume};
  std::uint64_t wav_samples_ = 0;
};

}  // namespace

std::unique_ptr<Host> make_headless_host(const Options& options) { return std::make_unique<HeadlessHost>(options); }

}  // namespace heshbon::host
