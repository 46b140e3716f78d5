// The browser host. Everything runs on the page's one thread: the program, the audio
// side and the page's events. The program's blocking calls (a key wait, a failed key
// test, a wait for a time) become asynchronous waits (Asyncify): the program's stack is
// put aside, the page handles its events, and the wait resumes when its time has come
// or a key was typed.
//
// The audio side is the page's audio callback (heshbon_render), which the page calls
// while the program waits: it renders the machine's sound and runs its interrupts,
// exactly as a device callback does natively. Browsers start audio only after a user
// gesture; until the first callback, and whenever callbacks stop coming (a suspended
// audio context), the machine follows the wall clock instead, advanced whenever the
// program's waits wake up.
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
#include <optional>
#include <string>
#include <vector>

#include "host/display/palette.h"
#include "host/realtime/stream_clock.h"
#include "host/record/progress_report.h"
#include "host/record/record_line.h"
#include "platform/image_format.h"
#include "platform/machine.h"
#include "platform/output_stage.h"
#include "program/main/pgm.h"
#include "program/sound/voc_reader.h"

namespace heshbon::host {

namespace {

using platform::kSampleRate;

// The page renders the stream in blocks of this many samples.
constexpr std::uint64_t kAudioBlock = 512;
// Stamps lie this far ahead of real time: room for one late block (21 ms).
constexpr std::uint64_t kLatency = 2 * kAudioBlock;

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

// clang-format on

std::string taken_text(char* text) {
  if (text == nullptr) return {};
  std::string out(text);
  std::free(text);
  return out;
}

std::string stored_record() { return taken_text(heshbon_record_text()); }

class WebPort final : public platform::HostPort {
 public:
  using Time = StreamClock::Time;

  // The session is numbered after the last one the stored record holds.
  WebPort()
      : start_ms_(wall_ms()),
        stamp_{record::next_session(record::parse_lines(stored_record())),
               record::local_time_text(std::chrono::system_clock::now()), taken_text(heshbon_child_text())} {
    clock_.set_grid(kFrame);
  }

  void attach(platform::Machine* machine) { machine_ = machine; }
  platform::Machine* machine() { return machine_; }

  // ---- the audio side ----

  void render(std::span<std::int16_t> out) {
    if (machine_ == nullptr) {
      std::fill(out.begin(), out.end(), std::int16_t{0});
      return;
    }
    const Time at = time_now();
    // The stream goes on from where the wall clock left the machine (or from the sound
    // that resumed it, held there).
    if (!clock_.streaming()) run_to_real_time(at);
    held_ = std::nullopt;
    suspended_ = false;
    clock_.block_rendered(machine_->audio_time(), out.size(), at);
    machine_->render(out);
    output_.process(out);
  }

  // ---- the page ----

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
      const Time at = pump();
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
      const Time at = pump();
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
    if (event.is("console")) heshbon_console_line(event.text().c_str());
    if (event.is("voice")) {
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

  // A sound due while the page's audio is suspended on purpose resumes it, which takes a
  // browser up to tens of milliseconds (Firefox about 20 ms, nearly all of the stamps'
  // room): the machine's audio side waits at the sound's stamp for the stream, at most
  // kStale, so that the sound is delayed by the rest, whole, rather than cut at its start.
  void due_at(std::uint64_t t) override {
    if (suspended_ && !clock_.streaming() && !held_) held_ = Hold{t, time_now()};
    heshbon_sound_due();
  }

  // The page suspended its audio on purpose (all was silent): the clock goes to the
  // wall clock from where the stream stood at once, not after kStale.
  void audio_suspended() {
    clock_.to_wall(time_now());
    suspended_ = true;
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

  bool on_audio_side() const { return machine_ != nullptr && machine_->on_audio_side(); }

  Time time_now() const {
    return std::chrono::duration_cast<Time>(std::chrono::duration<double, std::milli>(wall_ms() - start_ms_));
  }

  void run_to_real_time(Time at) {
    std::uint64_t target = clock_.real_now(at);
    if (held_ && at - held_->since > kStale) held_ = std::nullopt;
    if (held_) target = std::min(target, held_->stamp);
    const std::uint64_t from = machine_->audio_time();
    if (target > from) machine_->advance(target - from);
  }

  // With audio whose callbacks have stopped, hands the clock back to the wall from where
  // the stream stood; without audio, runs the machine's interrupts up to real time.
  Time pump() {
    const Time at = time_now();
    if (clock_.streaming() && at - clock_.last_block() > kStale) clock_.to_wall(at);
    if (!clock_.streaming() && machine_ != nullptr) run_to_real_time(at);
    return at;
  }

  // Sleeps until `until` at the latest: the next thing due on the wall clock without
  // audio (nothing but the BIOS's own ticks on a silent machine: none), a look at the
  // callbacks' staleness with audio, or a key from the page.
  void wait(Time at, Time until) {
    Time next = until;
    if (!clock_.streaming()) {
      if (!machine_->silent()) next = std::min(next, clock_.time_of(machine_->next_due_time(kSampleRate)));
    } else {
      next = std::min(next, clock_.last_block() + kStale + Time(1));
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
  platform::OutputStage output_;  // the audio side's: the coupling high-pass and the volume
  StreamClock clock_{kLatency, kAudioBlock};
  std::uint64_t last_failed_key_test_ = 0;
  // The audio suspended on purpose, and the stamp of the sound that resumes it (with
  // when it came), where the audio side waits for the stream.
  struct Hold {
    std::uint64_t stamp;
    Time since;
  };
  bool suspended_ = false;
  std::optional<Hold> held_;
};

namespace {

WebPort* g_port = nullptr;
std::array<std::int16_t, 8192> g_samples{};
std::array<float, 8192> g_float{};
platform::Pixels g_pixels{};
std::vector<std::uint8_t> g_rgba(static_cast<std::size_t>(platform::kScreenWidth) * platform::kScreenHeight * 4);
std::array<int, 4> g_area{};

}  // namespace

}  // namespace heshbon::host

using heshbon::host::g_port;

extern "C" {

// The page's audio callback: renders n samples (at most 8192) and returns them as floats.
EMSCRIPTEN_KEEPALIVE float* heshbon_render(int n) {
  using namespace heshbon::host;
  const auto count = static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(g_samples.size())));
  const std::span<std::int16_t> out(g_samples.data(), count);
  if (g_port != nullptr) {
    g_port->render(out);
  } else {
    std::fill(out.begin(), out.end(), std::int16_t{0});
  }
  for (std::size_t i = 0; i < count; ++i) g_float[i] = static_cast<float>(g_samples[i]) / 32768.0f;
  return g_float.data();
}

// Whether nothing sounds and nothing is queued to (Machine::silent: no tone, no FM note,
// no clip, no tune's timer handler). The page suspends its audio after a while of this.
EMSCRIPTEN_KEEPALIVE int heshbon_silent() {
  using namespace heshbon::host;
  if (g_port == nullptr || g_port->machine() == nullptr) return 1;
  return g_port->machine()->silent() ? 1 : 0;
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

// Checks a file the user picked to replace the bundled data file `name` (lower case)
// before it does: "" when the program can use it, else why not, in a few words. A
// picture (pc*.dat) is one 64x64 image of 2054 bytes; the strip (fl14.pic) holds four
// equal sections that each begin with a whole 399x101 band; a clip (.voc) reads to its
// end without an error.
EMSCRIPTEN_KEEPALIVE const char* heshbon_check_data(const char* name, const std::uint8_t* bytes, int size) {
  namespace image = heshbon::platform::image;
  const std::span<const std::uint8_t> file(bytes, static_cast<std::size_t>(std::max(size, 0)));
  const std::string n(name);
  const auto ends_with = [&n](const char* tail) {
    const std::size_t k = std::strlen(tail);
    return n.size() >= k && n.compare(n.size() - k, k, tail) == 0;
  };
  image::Header header;
  if (n.rfind("pc", 0) == 0 && ends_with(".dat")) {
    if (file.size() != image::size_for(64, 64)) return "not a picture of 2054 bytes";
    if (!image::read_header(file, header) || header.width != 64 || header.height != 64) return "not a 64x64 picture";
    return "";
  }
  if (n == "fl14.pic") {
    constexpr std::size_t kRecord = 128;
    const std::size_t band = image::size_for(399, 101) / kRecord * kRecord;
    const std::size_t section = file.size() / kRecord / 4 * kRecord;
    if (section < band) return "too short for the four bands of the strip";
    for (std::size_t i = 0; i < 4; ++i) {
      if (!image::read_header(file.subspan(i * section), header) || header.width != 399 || header.height != 101)
        return "not the strip's four 399x101 bands";
    }
    return "";
  }
  if (ends_with(".voc")) {
    class Bytes final : public heshbon::kit::ByteSource {
     public:
      explicit Bytes(std::span<const std::uint8_t> data) : data_(data) {}
      std::optional<std::size_t> read(std::span<std::uint8_t> buf, int& /*error*/) override {
        const std::size_t k = std::min(buf.size(), data_.size() - std::min(at_, data_.size()));
        std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(at_), k, buf.begin());
        at_ += k;
        return k;
      }
      bool seek(std::uint64_t offset, int& /*error*/) override {
        at_ = static_cast<std::size_t>(std::min<std::uint64_t>(offset, data_.size()));
        return true;
      }

     private:
      std::span<const std::uint8_t> data_;
      std::size_t at_ = 0;
    };
    Bytes source(file);
    heshbon::kit::VocReader reader;
    if (reader.start(source) != 0) return "not a voice clip";
    std::vector<std::uint8_t> out(4096);
    // A clip that repeats without end is readable once its loop comes round again.
    for (;;) {
      const heshbon::kit::VocPiece piece = reader.next(out);
      if (piece.kind == heshbon::kit::VocPiece::kError) return "a voice clip that cannot be read to its end";
      if (piece.kind == heshbon::kit::VocPiece::kEnd) return "";
      if (piece.in_loop && piece.pass > 0) return "";
    }
  }
  return "";
}

// A recorded word as a voice clip the program plays: n samples (-1 to 1) at the clip
// rate of the bundled clips, as 8-bit unsigned mono in one sound data block. The file
// stays valid until the next call; heshbon_voice_file_size gives its size.
namespace {
std::vector<std::uint8_t> g_voice_file;
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* heshbon_voice_file(const float* samples, int n) {
  namespace kit = heshbon::kit;
  // The bundled clips' time constant: 1000000 / (256 - 206) = 20000 Hz.
  constexpr std::uint8_t kClipTimeConstant = 206;
  // One sound data block holds at most 2^24 - 1 bytes with its two of rate and packing.
  const auto count = static_cast<std::size_t>(std::clamp(n, 0, (1 << 24) - 3));
  std::vector<std::uint8_t>& out = g_voice_file;
  out.assign(kit::kVocSignature, kit::kVocSignature + kit::kVocSignatureSize);
  // The header's size, the format version 1.10 and its check value (~version + 1234h).
  const std::uint16_t version = 0x010A, check = static_cast<std::uint16_t>(~version + 0x1234);
  for (const std::uint16_t w : {std::uint16_t{26}, version, check}) {
    out.push_back(static_cast<std::uint8_t>(w));
    out.push_back(static_cast<std::uint8_t>(w >> 8));
  }
  const std::size_t size = count + 2;
  out.push_back(1);
  for (int shift = 0; shift < 24; shift += 8) out.push_back(static_cast<std::uint8_t>(size >> shift));
  out.push_back(kClipTimeConstant);
  out.push_back(0);  // no packing
  for (std::size_t i = 0; i < count; ++i)
    out.push_back(static_cast<std::uint8_t>(std::clamp(std::lround(128.0 + 127.0 * samples[i]), 0L, 255L)));
  out.push_back(0);  // the terminator
  return out.data();
}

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
    if (!first) {
      heshbon_watch_screen();
      host::heshbon_screen_changed();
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
