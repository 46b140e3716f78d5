// The headless host: runs the program in virtual time, typing the keys of a script,
// and records frames, events and the sound. DELAY costs no real time, and the same
// script and data give the same frames, events and sound, byte for byte. A run ended by
// SIGTERM, SIGINT or SIGHUP removes its unfinished outputs before it ends by that signal.
#include <signal.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "host/headless/event_json.h"
#include "host/headless/virtual_time.h"
#include "host/host.h"
#include "host/key_script.h"
#include "host/output_file.h"
#include "host/png_io.h"
#include "platform/machine.h"
#include "platform/output_stage.h"

namespace heshbon::host {

namespace {

using platform::Event;
using platform::HostStop;
using platform::ms_to_samples;

// Removes the temporary files of the outputs, then ends the process by the signal itself, so
// that whoever started the run sees what ended it (a shell gives 128 + the signal's number).
extern "C" void end_on_signal(int signal_number) {
  remove_temporary_files();
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  sigaction(signal_number, &plain, nullptr);
  raise(signal_number);  // delivered as the handler returns
}

// The handler above for the signals that ask a run to stop, while the run lasts.
class StopSignals {
 public:
  StopSignals() {
    struct sigaction on_stop {};
    on_stop.sa_handler = end_on_signal;
    sigemptyset(&on_stop.sa_mask);
    for (const int s : kSignals) sigaddset(&on_stop.sa_mask, s);
    // A signal ignored at the start stays ignored (a run started in the background by a
    // shell is not meant to stop at the terminal's Ctrl+C).
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
      sigaction(kSignals[i], nullptr, &before_[i]);
      if (before_[i].sa_handler != SIG_IGN) sigaction(kSignals[i], &on_stop, nullptr);
    }
  }
  ~StopSignals() {
    for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &before_[i], nullptr);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
  struct sigaction before_[std::size(kSignals)]{};
};

class HeadlessHost final : public Host, public platform::HostPort {
 public:
  explicit HeadlessHost(const Options& options) : options_(options) {}

  int run(Program program) override {
    if (!options_.keys_file.empty()) {
      std::string reason;
      if (!script_.open_file(options_.keys_file, reason)) {
        std::fprintf(stderr, "heshbon: cannot read the key script %s: %s\n", options_.keys_file.c_str(),
                     reason.c_str());
        return 2;
      }
    }
    // A bad token anywhere refuses the run before it starts; the script is then read
    // again, a piece at a time, as the keys are typed.
    if (!script_.check()) {
      std::fprintf(stderr, "heshbon: %s\n", script_.error().c_str());
      return 2;
    }
    const StopSignals stop_signals;
    if (!open_outputs()) return 2;
    snaps_ = options_.snaps_ms;
    std::sort(snaps_.begin(), snaps_.end());
    limit_ = ms_to_samples(options_.max_seconds * 1000);

    platform::MachineConfig config;
    config.data_dir = data_directory(options_);
    config.user_data_dirs = user_data_directories(options_);
    config.params = options_.params;
    config.card = options_.card;
    config.audio_latency = 0;  // the sound is rendered as virtual time passes: stamps land exactly
    platform::Machine machine(*this, config);
    machine_ = &machine;
    const platform::MachineScope scope(machine);

    try {
      skip_waits();
    } catch (const HostStop& stop) {
      return stop.exit_code;
    }
    const int code = program();
    emit(Event(platform::EventKind::kExit).num("code", code));
    if (!options_.frames_dir.empty()) save_frame("final.png");
    machine_ = nullptr;
    // Every output is whole under its name or not there at all; a failed one fails the run.
    bool written = !frames_failed_;
    if (events_.is_open() && !events_.commit()) {
      std::fprintf(stderr, "heshbon: cannot write the events file %s: %s\n", options_.events_file.c_str(),
                   events_.error().c_str());
      written = false;
    }
    if (!finish_wav()) written = false;
    return written || code != 0 ? code : 2;
  }

  // ---- HostPort ----

  std::uint64_t now() override { return now_; }

  void sleep_until(std::uint64_t t) override { advance_to(t); }

  void wait_for_key() override {
    for (;;) {
      type_due_type_ahead();
      if (machine_->keyboard().waiting()) return;
      if (current() == nullptr) stop(3, "the key script is used up and the program waits for a key");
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
    const KeyToken* token = current();
    if (token == nullptr) stop(3, "the key script is used up and the program waits for a key");
    if (!token->type_ahead && now_ >= earliest_) type_next();
  }

  void emit(const Event& e) override {
    if (!events_.is_open()) return;
    // Events from interrupt handlers carry the sample at which they ran.
    const std::uint64_t t = machine_ != nullptr ? machine_->time_now() : now_;
    std::string line = "{\"t\":" + format_ms(t) + ",\"ev\":\"";
    line += platform::event_kind_name(e.kind());
    line += '"';
    append_event_fields(line, e);
    line += "}\n";
    events_.write(line);
  }

 private:
  bool open_outputs() {
    if (!options_.events_file.empty() && !options_.wav_file.empty()) {
      std::error_code ec1, ec2;
      if (std::filesystem::weakly_canonical(options_.events_file, ec1) ==
          std::filesystem::weakly_canonical(options_.wav_file, ec2)) {
        std::fprintf(stderr, "heshbon: --events and --wav name the same file %s\n", options_.wav_file.c_str());
        return false;
      }
    }
    if (!options_.frames_dir.empty()) {
      std::error_code ec;
      std::filesystem::create_directories(options_.frames_dir, ec);
      if (!ec && !std::filesystem::is_directory(options_.frames_dir, ec))
        ec = std::make_error_code(std::errc::not_a_directory);
      if (ec) {
        std::fprintf(stderr, "heshbon: cannot make the frames directory %s: %s\n", options_.frames_dir.c_str(),
                     ec.message().c_str());
        return false;
      }
    }
    if (!options_.events_file.empty() && !events_.open(options_.events_file)) {
      std::fprintf(stderr, "heshbon: cannot write the events file %s: %s\n", options_.events_file.c_str(),
                   events_.error().c_str());
      return false;
    }
    if (!options_.wav_file.empty()) {
      if (!wav_.open(options_.wav_file)) {
        std::fprintf(stderr, "heshbon: cannot write the sound file %s: %s\n", options_.wav_file.c_str(),
                     wav_.error().c_str());
        return false;
      }
      write_wav_header(0);  // the sizes are written at the end
    }
    return true;
  }

  // The script's token at its cursor; null when it is used up. A script that fails while
  // it is read (a file changed or unreadable since the run began) ends the run, once.
  const KeyToken* current() {
    const KeyToken* token = script_.peek();
    if (token == nullptr && script_.failed() && !script_failed_) {
      script_failed_ = true;
      stop(2, script_.error().c_str());
    }
    return token;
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
    wav_.seek(0);
    wav_.write(h.data(), h.size());
  }

  bool finish_wav() {
    if (!wav_.is_open()) return true;
    write_wav_header(wav_samples_);
    if (!wav_.commit()) {
      std::fprintf(stderr, "heshbon: cannot write the sound file %s: %s\n", options_.wav_file.c_str(),
                   wav_.error().c_str());
      return false;
    }
    return true;
  }

  // The machine's sound and interrupts run up to t; the sound goes to the WAV file.
  void run_audio_to(std::uint64_t t) {
    if (!wav_.is_open()) {
      run_machine_to(*machine_, t);
      return;
    }
    run_machine_to(*machine_, t, [this](std::span<const std::int16_t> rendered) {
      sound_.assign(rendered.begin(), rendered.end());
      output_.process(sound_);
      wav_bytes_.resize(2 * sound_.size());
      for (std::size_t i = 0; i < sound_.size(); ++i) {
        const auto v = static_cast<std::uint16_t>(sound_[i]);
        wav_bytes_[2 * i] = static_cast<char>(v & 0xFF);
        wav_bytes_[2 * i + 1] = static_cast<char>(v >> 8);
      }
      wav_.write(wav_bytes_.data(), wav_bytes_.size());
      wav_samples_ += sound_.size();
    });
  }

  // Lets virtual time run to t: the sound is rendered and the interrupts run at their own
  // samples, type-ahead keys are typed when due, snapshots are taken.
  void advance_to(std::uint64_t target) {
    for (;;) {
      type_due_type_ahead();
      std::uint64_t step = std::max(target, now_);
      if (snap_index_ < snaps_.size()) step = std::min(step, std::max(now_, ms_to_samples(snaps_[snap_index_])));
      if (const KeyToken* next = current(); next != nullptr && next->type_ahead && earliest_ > now_)
        step = std::min(step, earliest_);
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
    for (const KeyToken* next = current(); next != nullptr && next->type_ahead && now_ >= earliest_; next = current())
      type_next();
  }

  // Types the key at the script's cursor, then moves past any waits that follow it.
  void type_next() {
    ++keys_typed_;
    if (!options_.frames_dir.empty()) {
      char name[16];
      std::snprintf(name, sizeof name, "%04d.png", keys_typed_);
      save_frame(name);
    }
    machine_->keyboard().type_raw(current()->chars);
    script_.next();
    skip_waits();
  }

  void skip_waits() {
    for (const KeyToken* next = current(); next != nullptr && next->kind == KeyToken::kWait; next = current()) {
      earliest_ = std::max(earliest_, now_) + ms_to_samples(next->wait_ms);
      script_.next();
    }
  }

  // After the first frame that cannot be written no more are tried; the run goes on and
  // fails at its end.
  void save_frame(const std::string& name) {
    if (frames_failed_) return;
    platform::Pixels pixels;
    machine_->screen().snapshot(pixels);
    std::string error;
    if (!write_indexed_png(options_.frames_dir / name, platform::kScreenWidth, platform::kScreenHeight, pixels.data(),
                           &error)) {
      std::fprintf(stderr, "heshbon: %s\n", error.c_str());
      frames_failed_ = true;
    }
  }

  const Options& options_;
  platform::Machine* machine_ = nullptr;
  KeyScript script_{options_.keys};
  bool script_failed_ = false;
  std::uint64_t now_ = 0;
  std::uint64_t earliest_ = 0;
  std::uint64_t limit_ = 0;
  int keys_typed_ = 0;
  bool over_limit_ = false;
  std::vector<std::uint64_t> snaps_;
  std::size_t snap_index_ = 0;
  bool frames_failed_ = false;
  OutputFile events_;
  OutputFile wav_;
  std::vector<std::int16_t> sound_;  // a stretch of the sound on its way to the WAV file
  std::vector<char> wav_bytes_;      // and its bytes
  platform::OutputStage output_{options_.mute ? 0 : options_.volume};
  std::uint64_t wav_samples_ = 0;
};

}  // namespace

std::unique_ptr<Host> make_headless_host(const Options& options) { return std::make_unique<HeadlessHost>(options); }

}  // namespace heshbon::host
