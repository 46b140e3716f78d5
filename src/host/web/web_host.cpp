// The browser host. Everything runs on the page's one thread: the program, the audio
// side and the page's events. The program's blocking calls (a key wait, a failed key
// test, a wait for a time) become asynchronous waits (Asyncify): the program's stack is
// put aside, the page handles its events, and the wait resumes when its time has come
// or a key was typed.
//
// The audio side (the machine's interrupts: the tune's sequencer, the voice driver) runs
// here too, inside the program's waits, a little ahead of the sound; the sound itself is
// made in the page's audio worklet (synth.cpp, a module of its own). What the audio side
// applies to the machine's sources (the speaker's tones, the FM chip's registers, the
// voice processor's transfers) goes there as commands stamped with their samples, and the
// worklet's own speaker, card and output stage play them at those samples. The worklet
// never waits for this thread: a stall here delays what comes next, never what sounds.
// Real time is the worklet's position, read from the audio context's clock at each wake.
// Browsers start audio only after a user gesture; until the worklet plays, and whenever
// its clock stops (a suspended audio context), the machine follows the wall clock
// instead, advanced whenever the program's waits wake up.
//
// Each judged answer goes to the progress record, which the page keeps in its local
// storage as JSON lines, the same lines the window host appends to its file; the
// page's progress view shows the report made from them.
//
// The program's waits are a RealTimeLoop's (real_time_loop.h), as the window's are: its
// policy, its constants and its clock (a logical clock of the program that stands
// exactly at the time a wait asked for, caught up with real time after a key), with this
// port's primitives: the page's clock, its keys, the worklet's position, a timer for a
// sleep, the audio context suspended and resumed, the audio side run ahead of the sound.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "format/voice_clip.h"
#include "host/data_check.h"
#include "host/display/palette.h"
#include "host/realtime/real_time_loop.h"
#include "host/realtime/stream_clock.h"
#include "host/record/progress_report.h"
#include "host/record/record_line.h"
#include "host/web/sound_commands.h"
#include "platform/machine.h"
#include "program/main/pgm.h"

namespace heshbon::host {

namespace {

using platform::kSampleRate;

// The audio side runs this far ahead of the worklet's position (13 ms): its commands
// reach the worklet at least this early, enough for the audio thread's bursts of a few
// render quanta at once and a late wake-up of this thread.
constexpr std::uint64_t kLead = 640;
// Stamps lie this far ahead of real time (27 ms, as in the window): the audio side's lead
// ahead of the worklet, and as much again for the program's clock to stand behind real
// time.
constexpr std::uint64_t kLatency = 2 * kLead;

double wall_ms() { return emscripten_get_now(); }

}  // namespace

// The JavaScript of these functions is left as it is written.
// clang-format off

// Waits until ms have passed (a timer: browsers make short ones last about 4 ms) or the
// page wakes the program (a key was typed). Never a busy wait: a failed key test in a
// loop gives the page the processor each time.
EM_ASYNC_JS(void, heshbon_wait, (double ms), {
  await new Promise(resolve => {
    const done = () => {
      clearTimeout(timer);
      if (Module.heshbonWake === done) Module.heshbonWake = null;
      resolve();
    };
    const timer = setTimeout(done, ms);
    Module.heshbonWake = done;
  });
});

EM_JS(double, heshbon_seconds_since_midnight, (), {
  const d = new Date();
  return d.getHours() * 3600 + d.getMinutes() * 60 + d.getSeconds() + d.getMilliseconds() / 1000;
});

EM_JS(void, heshbon_console_line, (const char* text), { Module.heshbonConsole(UTF8ToString(text)); });

EM_JS(void, heshbon_ended, (int code), { Module.heshbonEnded(code); });

// The progress record's text as the page keeps it (malloc'd, for the caller to free),
// and one more line for it.
EM_JS(char*, heshbon_record_text, (), {
  const text = Module.heshbonRecord.read();
  const size = lengthBytesUTF8(text) + 1;
  const p = _malloc(size);
  if (p) stringToUTF8(text, p, size);
  return p;
});

EM_JS(void, heshbon_record_append, (const char* line), { Module.heshbonRecord.append(UTF8ToString(line)); });

// The name of the child whose record this session keeps (malloc'd, for the caller to
// free): empty for the first record and for a guest.
EM_JS(char*, heshbon_child_text, (), {
  const text = Module.heshbonChild();
  const size = lengthBytesUTF8(text) + 1;
  const p = _malloc(size);
  if (p) stringToUTF8(text, p, size);
  return p;
});

// A voice clip started (op "output", with its file) or ended ("end"), at machine time t
// (samples): the page's tests tell the clip played by its length.
EM_JS(void, heshbon_voice_event, (const char* op, const char* file, double t), {
  Module.heshbonVoice(UTF8ToString(op), UTF8ToString(file), t);
});

// Whether the program starts again after it ended (kiosk mode).
EM_JS(int, heshbon_again, (), { return Module.heshbonAgain() ? 1 : 0; });

// The page draws the screen on its next animation frame; called at the first change
// after each heshbon_frame, so at most once a frame.
EM_JS(void, heshbon_screen_changed, (), { Module.heshbonScreenChanged(); });

// The loop pauses (0) the page's audio while all is silent, and plays it again (1) ahead
// of the next stamp.
EM_JS(void, heshbon_play, (int on), { Module.heshbonPlay(on !== 0); });

// Since when (the page's clock, ms) the worklet is silent, or -1 while it sounds or does
// not play.
EM_JS(double, heshbon_silent_since, (), { return Module.heshbonSilentSince(); });

// The machine time of the worklet's next sample, from the audio context's clock, or -1
// while the worklet does not play (not started, suspended, closed).
EM_JS(double, heshbon_stream_position, (), { return Module.heshbonStreamPosition(); });

// The worklet's clock stopped without the page suspending it: it starts again from the
// machine's time when it runs again.
EM_JS(void, heshbon_stream_lost, (), { Module.heshbonStreamLost(); });

// A new machine runs (kiosk mode): the worklet's sources start as at power-on, from its
// time 0.
EM_JS(void, heshbon_new_machine, (), { Module.heshbonNewMachine(); });

// Hands the commands applied since the last call to the worklet: count commands of six
// numbers each, and the bytes of the transfers among them.
EM_JS(void, heshbon_sound_commands, (const double* words, int count, const std::uint8_t* bytes, int size), {
  Module.heshbonSoundCommands(HEAPF64.subarray(words >> 3, (words >> 3) + 6 * count), HEAPU8.subarray(bytes, bytes + size));
});

// clang-format on

std::string taken_text(char* text) {
  if (text == nullptr) return {};
  std::string out(text);
  std::free(text);
  return out;
}

std::string stored_record() { return taken_text(heshbon_record_text()); }

class WebPort final : public platform::HostPort, public platform::AudioTap, private RealTimeLoop::Platform {
 public:
  using Time = StreamClock::Time;

  // The session is numbered after the last one the stored record holds.
  WebPort()
      : start_ms_(wall_ms()),
        stamp_{record::next_session(record::parse_lines(stored_record())),
               record::local_time_text(std::chrono::system_clock::now()), taken_text(heshbon_child_text())} {
    // The worklet's position moves on by the audio side's lead at most between two looks.
    loop_.use_stream(kLead, kLatency);
    loop_.use_frame_grid(true);
  }

  void attach(platform::Machine* machine) {
    if (machine_ != nullptr) machine_->set_tap(nullptr);
    machine_ = machine;
    if (machine_ != nullptr) {
      machine_->set_tap(this);
      loop_.attach(*machine_);
    }
  }
  platform::Machine* machine() { return machine_; }

  // ---- the audio side ----

  // A command reached a source of the machine: it goes to the worklet's.
  void applied(int source, const platform::AudioCommand& c, std::uint64_t at) override {
    encode_command(source, c, at, commands_, bytes_);
    sources_quiet_ = false;
    const std::size_t size = source == 1 && c.data != nullptr ? platform::SoundCard::data_size(c) : 0;
    bytes_.insert(bytes_.end(), c.data, c.data + size);
  }

  // ---- the page ----

  // The machine time the audio side has run to.
  std::uint64_t audio_time() const { return machine_ != nullptr ? machine_->audio_time() : 0; }

  // A keystroke, for the keyboard at the program's next wait (the page wakes it).
  void type(const std::vector<std::uint8_t>& chars) { keys_.push_back(chars); }

  // ---- HostPort ----

  std::uint64_t now() override { return loop_.now(); }
  void sleep_until(std::uint64_t t) override { loop_.sleep_until(t); }
  void wait_for_key() override { loop_.wait_for_key(); }
  void key_test_failed() override { loop_.key_test_failed(); }

  void emit(const platform::Event& event) override {
    if (event.is(platform::EventKind::kConsole)) heshbon_console_line(event.text().c_str());
    if (event.is(platform::EventKind::kVoice)) {
      std::string op, file;
      for (const platform::Event::Field& f : event.fields()) {
        if (f.key == "op") op = f.text;
        if (f.key == "file") file = f.text;
      }
      if (op == "output" || op == "end") heshbon_voice_event(op.c_str(), file.c_str(), static_cast<double>(now()));
    }
  }

  void answer(const AnswerReport& answer) override {
    const auto ms = static_cast<long long>(wall_ms() - start_ms_);
    heshbon_record_append(record::to_json_line(stamp_.entry(answer, ms)).c_str());
  }

  // A command queued: the loop plays a paused worklet again at the next wait, ahead of
  // the stamp, and the worklet counts as sounding from now.
  void due_at(std::uint64_t /*t*/) override {
    sound_due_ = true;
    last_due_ = time_now();
  }

  // The page suspended its audio (the loop's pause, or a tab hidden): its sources are
  // silent from then on until the next command.
  void audio_suspended() { sources_quiet_ = true; }

 private:
  // How far real time may run on past the worklet's position as last read (the audio
  // context's clock moves on in the audio thread's bursts, a few milliseconds apart).
  static constexpr std::uint64_t kReach = kSampleRate / 10;
  // The page hears of no block of the worklet: a sleep that waits for the next looks
  // again this soon.
  static constexpr Time kLookForBlock = std::chrono::milliseconds(5);
  static constexpr double kLongestWaitMs = 1000;

  Time time_now() const {
    return std::chrono::duration_cast<Time>(std::chrono::duration<double, std::milli>(wall_ms() - start_ms_));
  }

  // ---- RealTimeLoop::Platform ----

  Time time() override { return time_now(); }

  // The keys typed, and the worklet's stream gone (not started, closed, or suspended by
  // the page on its own account: a hidden tab) or back.
  RealTimeLoop::Input poll() override {
    RealTimeLoop::Input input;
    input.keys = std::exchange(keys_, {});
    input.sound_due = std::exchange(sound_due_, false);
    const bool plays = heshbon_stream_position() >= 0;
    if (!plays && !gone_ && !held_) {
      gone_ = true;
      input.stream_lost = true;
    } else if (plays && gone_) {
      gone_ = false;
      input.stream_back = true;
    }
    return input;
  }

  // The worklet's position, read from the audio context's clock: a block each time it
  // moved. A worklet whose clock stopped without the page suspending it starts again.
  RealTimeLoop::Stream stream() override {
    const Time at = time_now();
    const double position = heshbon_stream_position();
    if (position >= 0) {
      const auto p = static_cast<std::uint64_t>(position);
      if (!seen_ || p != noted_.first) {
        ++noted_.blocks;
        noted_.first = p;
        noted_.length = kReach;
        noted_.at = at;
        restarted_ = false;
      } else if (!restarted_ && at - noted_.at > RealTimeLoop::kStall) {
        restarted_ = true;
        heshbon_stream_lost();
      }
    }
    seen_ = position >= 0;
    noted_.silent_since = silent_since();
    return noted_;
  }

  // The page draws the screen on its own animation frames (heshbon_screen_changed).
  Time present(Time, Time) override { return Time::max(); }

  // Waits (a timer: browsers make short ones last about 4 ms) until `until` at the latest,
  // or until the page wakes the program (a key was typed).
  void sleep(Time until, std::optional<std::uint64_t> blocks) override {
    const Time at = time_now();
    if (blocks) until = std::min(until, at + kLookForBlock);
    const double ms = until == Time::max()
                          ? kLongestWaitMs
                          : std::chrono::duration<double, std::milli>(std::max(until - at, Time(0))).count();
    // A browser's timer counts whole milliseconds and drops the rest: rounded down, it
    // would wake the program just short of its time, only for it to wait once more.
    heshbon_wait(std::ceil(std::min(ms, kLongestWaitMs)));
  }

  void play(bool on) override {
    held_ = !on;
    heshbon_play(on ? 1 : 0);
  }

  // Runs the audio side up to real time (where the worklet plays, up to kLatency ahead of
  // it, and not past `horizon` unless by kLead) and hands what it did to the worklet.
  RealTimeLoop::AudioRun run_audio(Time, std::uint64_t real, std::uint64_t horizon, bool streaming,
                                   std::uint64_t) override {
    if (machine_ == nullptr) return {true, Time::max()};
    const std::uint64_t target = streaming ? std::min(real + kLatency, std::max(horizon, real + kLead)) : real;
    const std::uint64_t from = machine_->audio_time();
    if (target > from) machine_->advance(target - from);
    hand_over();
    const std::uint64_t due = machine_->next_due_time(kSampleRate);
    std::uint64_t next = due;
    if (streaming) {
      // The next thing due, as far ahead of the worklet as this run went.
      const std::uint64_t lead = std::max<std::uint64_t>(target - real, 1);
      next = due > lead ? due - lead + 1 : 0;
    } else if (machine_->idle() && sources_quiet_) {
      // The sources that sound are the worklet's (this machine's are never run to judge
      // their silence): silent as the page last heard, and no command since.
      next = ~std::uint64_t{0};
    }
    return {true, silent_since(), next};
  }

  // Since when the worklet is silent with nothing queued for it and no tune's handler
  // installed (Machine::idle), and no command since; Time::max() while it sounds. Paused
  // by the loop, it is silent until a command comes.
  Time silent_since() const {
    if (machine_ == nullptr || !machine_->idle()) return Time::max();
    if (held_) return sources_quiet_ ? last_due_ : Time::max();
    const double since = heshbon_silent_since();
    if (since < 0) return Time::max();
    const Time heard = std::chrono::duration_cast<Time>(std::chrono::duration<double, std::milli>(since - start_ms_));
    return std::max(heard, last_due_);
  }

  void hand_over() {
    if (commands_.empty()) return;
    heshbon_sound_commands(commands_.data(), static_cast<int>(commands_.size() / kCommandWords), bytes_.data(),
                           static_cast<int>(bytes_.size()));
    commands_.clear();
    bytes_.clear();
  }

  const double start_ms_;
  const record::SessionStamp stamp_;
  RealTimeLoop loop_{*this, "the page was closed"};
  platform::Machine* machine_ = nullptr;
  RealTimeLoop::Stream noted_;  // the worklet's position as last seen
  bool seen_ = false;           // the worklet played at the last look
  bool restarted_ = false;      // its clock stood, and the page was asked to start it again
  bool gone_ = false;           // the loop heard the worklet does not play
  bool held_ = false;           // the loop paused it
  bool sources_quiet_ = true;   // no command applied since the page suspended the silent worklet
  bool sound_due_ = false;      // a command queued since the loop last looked
  Time last_due_{0};
  std::vector<std::vector<std::uint8_t>> keys_;
  // What the audio side applied since the last hand-over (see applied).
  std::vector<double> commands_;
  std::vector<std::uint8_t> bytes_;
};

namespace {

WebPort* g_port = nullptr;
platform::Pixels g_pixels{};
std::vector<std::uint8_t> g_rgba(static_cast<std::size_t>(platform::kScreenWidth) * platform::kScreenHeight * 4);
std::array<int, 4> g_area{};

}  // namespace

}  // namespace heshbon::host

using heshbon::host::g_port;

extern "C" {

// The machine time the audio side has run to: where a worklet that starts plays from.
EMSCRIPTEN_KEEPALIVE double heshbon_audio_time() {
  return heshbon::host::g_port != nullptr ? static_cast<double>(heshbon::host::g_port->audio_time()) : 0;
}

// How far ahead of the worklet the audio side runs while it streams, in samples: a
// worklet that starts plays this far behind the audio side.
EMSCRIPTEN_KEEPALIVE double heshbon_audio_latency() { return static_cast<double>(heshbon::host::kLatency); }

// The page suspended its audio context: the program's clock follows the wall clock.
EMSCRIPTEN_KEEPALIVE void heshbon_audio_suspended() {
  if (heshbon::host::g_port != nullptr) heshbon::host::g_port->audio_suspended();
}

// From now on the page hears of the first change to the screen after each
// heshbon_frame (Module.heshbonScreenChanged). False when the program does not run.
EMSCRIPTEN_KEEPALIVE int heshbon_watch_screen() {
  using namespace heshbon::host;
  if (g_port == nullptr || g_port->machine() == nullptr) return 0;
  g_port->machine()->screen().on_change([] { heshbon_screen_changed(); });
  return 1;
}

// The part of the screen that changed since the last call, as RGBA in a 640x480 image
// (the rest of the image as it was), or null when nothing changed; heshbon_frame_area
// then holds the area: x0, y0, x1, y1.
EMSCRIPTEN_KEEPALIVE std::uint8_t* heshbon_frame() {
  using namespace heshbon::host;
  if (g_port == nullptr || g_port->machine() == nullptr) return nullptr;
  const heshbon::platform::ScreenArea area = g_port->machine()->screen().take_changes(g_pixels);
  if (area.empty()) return nullptr;
  g_area = {area.x0, area.y0, area.x1, area.y1};
  const auto& palette = heshbon::host::xrgb_colours();
  for (int y = area.y0; y < area.y1; ++y) {
    for (int x = area.x0; x < area.x1; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * heshbon::platform::kScreenWidth + static_cast<std::size_t>(x);
      const std::uint32_t c = palette[g_pixels[i] & 0x0F];
      g_rgba[4 * i] = static_cast<std::uint8_t>(c >> 16);
      g_rgba[4 * i + 1] = static_cast<std::uint8_t>(c >> 8);
      g_rgba[4 * i + 2] = static_cast<std::uint8_t>(c);
      g_rgba[4 * i + 3] = 0xFF;
    }
  }
  return g_rgba.data();
}

EMSCRIPTEN_KEEPALIVE const int* heshbon_frame_area() { return heshbon::host::g_area.data(); }

// Types one keystroke: one byte, or 0 and a scan code (second > 0), into the keyboard
// at the program's next wait (the page wakes it). False when the program does not run.
EMSCRIPTEN_KEEPALIVE int heshbon_type(int first, int second) {
  if (g_port == nullptr || g_port->machine() == nullptr) return 0;
  std::vector<std::uint8_t> chars{static_cast<std::uint8_t>(first)};
  if (second > 0) chars.push_back(static_cast<std::uint8_t>(second));
  g_port->type(chars);
  return 1;
}

// The report page of one child's record (UTF-8 JSON lines), valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* heshbon_report_page(const char* text) {
  namespace record = heshbon::record;
  static std::string page;
  page = record::html_report(record::summarize(record::parse_lines(text)));
  return page.c_str();
}

namespace {
std::vector<heshbon::record::ChildReport> g_class;
}

// The class page of every child: heshbon_class_add for each (the name, empty for the
// first record, and the record's text), then heshbon_class_page, which returns the page
// (valid until the next call) and forgets the children.
EMSCRIPTEN_KEEPALIVE void heshbon_class_add(const char* name, const char* text) {
  namespace record = heshbon::record;
  g_class.push_back({name, record::summarize(record::parse_lines(text))});
}

EMSCRIPTEN_KEEPALIVE const char* heshbon_class_page() {
  namespace record = heshbon::record;
  static std::string page;
  page = record::class_html_report(g_class, record::today_text());
  g_class.clear();
  return page.c_str();
}

// Each line of a record's text checked as the report reads it, for the page's Import: a
// line out for each line in, the answer as this program writes it, empty for a blank
// line and "!" for a damaged one. Valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* heshbon_check_lines(const char* text) {
  namespace record = heshbon::record;
  static std::string out;
  out.clear();
  std::string_view rest(text);
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos) {
      out += "\n";
    } else if (const auto entry = record::parse_line(line)) {
      out += record::to_json_line(*entry) + "\n";
    } else {
      out += "!\n";
    }
  }
  return out.c_str();
}

// Checks a file the user picked to replace the bundled data file `name` (lower case)
// before it does: "" when the program can use it, else why not, in a few words, by the
// window's own check (host/data_check.h).
EMSCRIPTEN_KEEPALIVE const char* heshbon_check_data(const char* name, const std::uint8_t* bytes, int size) {
  static std::string why;
  why = heshbon::host::check_data_file(
      name, std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(std::max(size, 0))));
  return why.c_str();
}

// A recorded word as a voice clip the program plays, by heshbon-voice's own steps
// (format/voice_clip.h): n samples (-1 to 1) of one channel at rate Hz, the silence at
// both ends cut, the level made the bundled clips', 8-bit unsigned mono at their rate.
// The page decodes its recording at the clip rate itself, the browser's decoder
// resampling it: this build has no resampler of its own. The file stays valid until the
// next call; heshbon_voice_file_size gives its size. Null when no clip was made:
// heshbon_voice_silent() then says whether the recording held no sound, and
// heshbon_voice_error() why else.
namespace {
std::vector<std::uint8_t> g_voice_file;
bool g_voice_silent = false;
std::string g_voice_error;
}  // namespace

EMSCRIPTEN_KEEPALIVE const std::uint8_t* heshbon_voice_clip(const float* samples, int n, int rate) {
  namespace format = heshbon::format;
  format::Sound recording;
  recording.rate = rate;
  recording.samples.assign(samples, samples + std::max(n, 0));
  format::Clip clip = format::make_clip(std::move(recording), nullptr);
  g_voice_silent = clip.fault == format::Clip::kSilent;
  g_voice_error = clip.error;
  g_voice_file = std::move(clip.file);
  return clip.fault == format::Clip::kMade ? g_voice_file.data() : nullptr;
}

EMSCRIPTEN_KEEPALIVE int heshbon_voice_silent() { return g_voice_silent ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE const char* heshbon_voice_error() { return g_voice_error.c_str(); }

EMSCRIPTEN_KEEPALIVE int heshbon_voice_file_size() { return static_cast<int>(g_voice_file.size()); }

}  // extern "C"

int main(int argc, char** argv) {
  using namespace heshbon;
  platform::MachineConfig config;
  config.data_dir = "/data";
  for (int i = 1; i < argc; ++i) config.params.emplace_back(argv[i]);
  config.start_bios_ticks = host::bios_ticks_at(host::heshbon_seconds_since_midnight());
  config.audio_latency = host::kLatency;
  int code = 1;
  // In kiosk mode the program's end starts it again at once, on a new machine and a new
  // session of the same record; a program stopped on an error is not started again.
  for (bool first = true;; first = false) {
    host::WebPort port;
    platform::Machine machine(port, config);
    const platform::MachineScope scope(machine);
    port.attach(&machine);
    g_port = &port;
    // The page watches the first machine's screen once the program waits for the first
    // time; each later one is watched from its start, and drawn whole at once.
    // A later one's time starts again from 0: the worklet plays on from there.
    if (!first) {
      heshbon_watch_screen();
      host::heshbon_screen_changed();
      host::heshbon_new_machine();
    }
    code = 1;
    try {
      code = MAIN_BLOCK();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "heshbon: the program stopped on an error: %s\n", e.what());
    }
    const bool again = code == 0 && host::heshbon_again() != 0;
    // The page shows the last screen and the end while the machine still stands.
    if (!again) host::heshbon_ended(code);
    port.attach(nullptr);
    g_port = nullptr;
    if (!again) break;
    config.start_bios_ticks = host::bios_ticks_at(host::heshbon_seconds_since_midnight());
  }
  return code;
}
