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
// Machine time is kept as the real-time port keeps it: a logical clock of the program
// that stands exactly at the time a wait asked for, caught up with real time after a
// key and whenever it falls more than half the latency behind. Short sleeps end on the
// grid of the page's frames where the stamps' room allows, as the window's do.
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
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "format/voice_clip.h"
#include "host/data_check.h"
#include "host/display/palette.h"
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

// The program's side queued something for the audio side: a page that suspended its
// audio while all was silent resumes it now, ahead of the stamp.
EM_JS(void, heshbon_sound_due, (), { Module.heshbonSoundDue(); });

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

class WebPort final : public platform::HostPort, public platform::AudioTap {
 public:
  using Time = StreamClock::Time;

  // The session is numbered after the last one the stored record holds.
  WebPort()
      : start_ms_(wall_ms()),
        stamp_{record::next_session(record::parse_lines(stored_record())),
               record::local_time_text(std::chrono::system_clock::now()), taken_text(heshbon_child_text())} {
    clock_.set_grid(kFrame);
  }

  void attach(platform::Machine* machine) {
    if (machine_ != nullptr) machine_->set_tap(nullptr);
    machine_ = machine;
    if (machine_ != nullptr) machine_->set_tap(this);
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

  bool type(const std::vector<std::uint8_t>& chars) {
    return machine_ != nullptr && machine_->keyboard().type_raw(chars);
  }

  // ---- HostPort ----

  std::uint64_t now() override {
    if (on_audio_side()) return machine_->time_now();
    return clock_.program_now(time_now(), machine_ != nullptr ? machine_->audio_time() : 0);
  }

  void sleep_until(std::uint64_t t) override {
    // Machine time stands still inside an interrupt handler: it cannot wait.
    if (on_audio_side()) return;
    for (;;) {
      // The program stamps nothing before its sleep ends: the audio side may run up to
      // where its next stamp can lie.
      const Time at = pump(kLatency, std::max(clock_.program_time(), t) + kLatency);
      if (clock_.real_now(at) >= t) break;
      Time until = clock_.sleep_end(t);
      // Real time stands at the end of the last block until the next comes.
      if (clock_.waits_for_block(t, at)) until = at + kWaitForBlock;
      wait(at, until);
    }
    // Exactly t, however late the wake-up: the next stamp lies where the program asked.
    clock_.slept_until(t);
  }

  void wait_for_key() override {
    // Interrupt handlers do not read keys; should one, it finds none.
    if (on_audio_side()) return;
    for (;;) {
      // A key may come at once, and the program's clock then catches up with real time.
      const Time at = pump(kLatency);
      if (machine_->keyboard().waiting()) break;
      wait(at, Time::max());
    }
    clock_.key_came(time_now());
  }

  void key_test_failed() override {
    if (on_audio_side()) return;
    Time at = pump();
    // A loop that only tests the keyboard gives the page the processor every other test,
    // until a key comes or a frame has passed (each wait puts the program's stack aside and
    // back, and a browser's shortest timer lasts 4 ms anyway); one that sleeps between its
    // tests (a glowing cursor) is not woken once more for each.
    if (clock_.real_now(at) < last_failed_key_test_ + kSampleRate / 1000) {
      if (!machine_->keyboard().waiting()) wait(at, at + kKeyTestPause);
      at = pump();
    }
    last_failed_key_test_ = clock_.real_now(at);
    clock_.key_test_failed(at);
  }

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

  void due_at(std::uint64_t /*t*/) override { heshbon_sound_due(); }

  // The page suspended its audio on purpose (all was silent): the clock goes to the
  // wall clock from where the stream stood at once, not after kStale.
  // The page suspends it only while the worklet's sources are silent (or the tab hides).
  void audio_suspended() {
    clock_.to_wall(time_now());
    sources_quiet_ = true;
  }

 private:
  // The sleeps' grid: the page shows the screen once an animation frame (60 a second on
  // most screens), so short sleeps that end within one frame end on one wake-up.
  static constexpr Time kFrame = std::chrono::microseconds(16667);
  // Without callbacks for this long, the audio is taken to have stopped.
  static constexpr Time kStale = std::chrono::milliseconds(250);
  // How long a failed key test that follows another at once waits for a key.
  static constexpr Time kKeyTestPause = std::chrono::milliseconds(16);
  // A sleep past the last block rendered looks again this soon if the next is late.
  static constexpr Time kWaitForBlock = std::chrono::milliseconds(5);
  // How far real time may run on past the worklet's position as last read (the audio
  // context's clock moves on in the audio thread's bursts, a few milliseconds apart).
  static constexpr std::uint64_t kReach = kSampleRate / 10;

  bool on_audio_side() const { return machine_ != nullptr && machine_->on_audio_side(); }

  Time time_now() const {
    return std::chrono::duration_cast<Time>(std::chrono::duration<double, std::milli>(wall_ms() - start_ms_));
  }

  // Takes the worklet's position as real time; with a worklet whose clock has stopped,
  // hands the clock back to the wall from where the stream stood. Then runs the audio
  // side up to real time (where the worklet plays, `lead` ahead of it, and not past
  // `horizon`, where the program's next stamp may lie) and hands what it did to the
  // worklet. Without a wait's own knowledge of the program's next stamp, kLead: the
  // program's clock may stand up to the rest of kLatency behind real time.
  Time pump(std::uint64_t lead = kLead, std::uint64_t horizon = UINT64_MAX) {
    const Time at = time_now();
    const double position = heshbon_stream_position();
    if (position >= 0) {
      const auto p = static_cast<std::uint64_t>(position);
      if (!clock_.streaming() || p != last_position_) clock_.block_rendered(p, kReach, at);
      last_position_ = p;
    } else if (clock_.streaming()) {
      clock_.to_wall(at);
    }
    if (clock_.streaming() && at - clock_.last_block() > kStale) {
      clock_.to_wall(at);
      heshbon_stream_lost();
    }
    if (machine_ != nullptr) {
      const std::uint64_t real = clock_.real_now(at);
      const std::uint64_t target = clock_.streaming() ? std::min(real + lead, std::max(horizon, real + kLead)) : real;
      lead_ = clock_.streaming() ? target - real : 0;
      const std::uint64_t from = machine_->audio_time();
      if (target > from) machine_->advance(target - from);
      hand_over();
    }
    return at;
  }

  void hand_over() {
    if (commands_.empty()) return;
    heshbon_sound_commands(commands_.data(), static_cast<int>(commands_.size() / kCommandWords), bytes_.data(),
                           static_cast<int>(bytes_.size()));
    commands_.clear();
    bytes_.clear();
  }

  // Sleeps until `until` at the latest: the next thing due on the wall clock without
  // audio (nothing but the BIOS's own ticks on a silent machine: none); with audio, the
  // time the next thing due lies as far ahead of the worklet as the last pump ran, and a
  // look at its clock's staleness; or a key from the page.
  void wait(Time at, Time until) {
    Time next = until;
    if (!clock_.streaming()) {
      // The sources that sound are the worklet's (this machine's are never run to judge
      // their silence): silent as the page last heard, and no command since.
      if (!machine_->idle() || !sources_quiet_)
        next = std::min(next, clock_.time_of(machine_->next_due_time(kSampleRate)));
    } else {
      const std::uint64_t due = machine_->next_due_time(kSampleRate);
      const std::uint64_t lead = std::max<std::uint64_t>(lead_, 1);
      next = std::min({next, clock_.time_of(due > lead ? due - lead + 1 : 0), clock_.last_block() + kStale + Time(1)});
    }
    const double ms = next == Time::max()
                          ? kLongestWaitMs
                          : std::chrono::duration<double, std::milli>(std::max(next - at, Time(0))).count();
    // A browser's timer counts whole milliseconds and drops the rest: rounded down, it
    // would wake the program just short of its time, only for it to wait once more.
    heshbon_wait(std::ceil(std::min(ms, kLongestWaitMs)));
  }

  static constexpr double kLongestWaitMs = 1000;

  const double start_ms_;
  const record::SessionStamp stamp_;
  platform::Machine* machine_ = nullptr;
  StreamClock clock_{kLatency, kLead};
  std::uint64_t last_position_ = 0;
  std::uint64_t lead_ = 0;
  bool sources_quiet_ = true;  // no command applied since the page suspended the silent worklet  // how far ahead of
                               // real time the last pump ran the audio side
  // What the audio side applied since the last hand-over (see applied).
  std::vector<double> commands_;
  std::vector<std::uint8_t> bytes_;
  std::uint64_t last_failed_key_test_ = 0;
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

// Whether nothing is queued for the machine's sources and no tune's timer handler is
// installed (Machine::idle). The page suspends its audio after a while of this with the
// worklet silent (its sources are the ones that sound).
EMSCRIPTEN_KEEPALIVE int heshbon_idle() {
  using namespace heshbon::host;
  if (g_port == nullptr || g_port->machine() == nullptr) return 1;
  return g_port->machine()->idle() ? 1 : 0;
}

// The machine time the audio side has run to: where a worklet that starts plays from.
EMSCRIPTEN_KEEPALIVE double heshbon_audio_time() {
  return heshbon::host::g_port != nullptr ? static_cast<double>(heshbon::host::g_port->audio_time()) : 0;
}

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

// Types one keystroke: one byte, or 0 and a scan code (second > 0). False when the
// keyboard buffer is full or the program does not run.
EMSCRIPTEN_KEEPALIVE int heshbon_type(int first, int second) {
  if (g_port == nullptr) return 0;
  std::vector<std::uint8_t> chars{static_cast<std::uint8_t>(first)};
  if (second > 0) chars.push_back(static_cast<std::uint8_t>(second));
  return g_port->type(chars) ? 1 : 0;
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
