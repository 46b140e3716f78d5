// The window host (SDL2): the window's lifecycle and its events. The program runs on this
// thread, the window's, on a machine that keeps real time (RealTimePort): each of its
// waits takes the window's events (keys into the keyboard, a close as a stop), shows the
// screen where it changed once a frame (frames.h), and sleeps in SDL's wait for events
// until its time, the next frame or the next thing due. Beside it only the audio output's
// thread runs (audio_out.h). Without an audio device the program runs silent, its
// interrupts kept in time by its own waits.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/display/window_geometry.h"
#include "host/host.h"
#include "host/realtime/real_time_port.h"
#include "host/record/answers.h"
#include "host/record/settings_of.h"
#include "host/sdl/audio_out.h"
#include "host/sdl/child_picker.h"
#include "host/sdl/frames.h"
#include "host/sdl/kiosk.h"
#include "host/sdl/local_data.h"
#include "host/sdl/window_keys.h"
#include "host/sdl/window_setup.h"
#include "platform/machine.h"

namespace heshbon::host {

namespace {

using Time = RealTimePort::Time;
using platform::kScreenHeight;
using platform::kScreenWidth;

// Frames are shown at most this often.
constexpr auto kFrameInterval = std::chrono::microseconds(16667);
// The window is kept at least as large as the screen at scale 1, where the display is
// that large, else at half that.
constexpr int kMinWindowWidth = kScreenWidth;
constexpr int kMinWindowHeight = kScreenHeight;
// The window's title: the program's name in Hebrew, then in Latin letters (UTF-8).
constexpr const char* kWindowTitle = "\u05D7\u05E9\u05D1\u05D5\u05DF - heshbon";
// The longest sleep in SDL's wait for events, in milliseconds.
constexpr int kLongestWaitMs = 1000;
// How long the data folder has to answer (a share that stopped answering).
constexpr auto kDataAnswerTime = std::chrono::seconds(10);

// Lets SDL try only the video drivers that show a window (it would otherwise fall back
// to its offscreen driver and run with nothing to see). An SDL_VIDEODRIVER set by the
// user wins over this.
void choose_video_drivers() {
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  const char* wayland_display = std::getenv("WAYLAND_DISPLAY");
  // Wayland finds its socket in the runtime folder or by a full path; without either its
  // library only complains on standard error.
  const bool wayland =
      (runtime_dir != nullptr && *runtime_dir != '\0') || (wayland_display != nullptr && wayland_display[0] == '/');
  SDL_SetHint(SDL_HINT_VIDEODRIVER, wayland ? "x11,wayland,KMSDRM" : "x11,KMSDRM");
}

class WindowHost final : public Host, public RealTimePort::Waits {
 public:
  explicit WindowHost(Options options) : options_(std::move(options)) {}
  ~WindowHost() override { close_window(); }

  int run(Program program) override {
    choose_video_drivers();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
      // Said for a parent, not for a developer: which video drivers SDL tried means nothing
      // to them. The display named but not answering is worth naming.
      const char* x_display = std::getenv("DISPLAY");
      const char* wayland_display = std::getenv("WAYLAND_DISPLAY");
      const char* named = x_display != nullptr && *x_display != '\0'               ? x_display
                          : wayland_display != nullptr && *wayland_display != '\0' ? wayland_display
                                                                                   : nullptr;
      const std::string found =
          named != nullptr ? std::string("the display ") + named + " does not answer" : std::string("none was found");
      std::fprintf(stderr,
                   "heshbon needs a graphical desktop, and %s; start it from the desktop "
                   "(for automation without one: heshbon --headless)\n",
                   found.c_str());
      return 1;
    }
    quiet_alsa_messages();
    wake_event_ = SDL_RegisterEvents(2);
    if (wake_event_ != static_cast<Uint32>(-1)) audio_lost_event_ = wake_event_ + 1;
    int code = 1;
    if (open_window()) {
      // The data copied to the computer's own disk meanwhile (see local_data.h).
      local_data_ =
          std::make_unique<LocalData>(user_data_directories(options_), data_directory(options_), [this] { wake(); });
      // Once the data folder has answered, the record chosen first (a choice of child
      // where there is one): none, Esc there.
      const std::optional<int> unanswered = data_answered();
      const std::optional<record::Settings> chosen =
          unanswered ? std::nullopt : choose_record(window_, options_, options_.kiosk);
      code = unanswered.value_or(0);
      if (chosen) {
        record_ = *chosen;
        code = run_program(program);
      }
      // In kiosk mode the program's end starts it again at once, on a new machine with the
      // same record, until a parent leaves; a program stopped on an error is not started
      // again (it would stop again, over and over).
      while (chosen && options_.kiosk && code == 0 && !leaving_) {
        shown_version_ = ~std::uint64_t{0};
        redraw_ = true;
        last_frame_ = Time{0};
        code = run_program(program);
      }
    }
    local_data_.reset();  // its copy's thread calls wake() no more
    close_window();
    SDL_Quit();
    return code;
  }

  // ---- RealTimePort::Waits, on this thread ----

  void take_events() override {
    SDL_Event e;
    while (SDL_PollEvent(&e) != 0) handle(e);
    if (audio_ != nullptr && audio_->retry())
      std::fprintf(stderr, "heshbon: the sound server is back; playing sound again\n");
    if (!closed_ && x11_window_lost()) {
      std::fprintf(stderr, "heshbon: the window was destroyed; ending\n");
      closed_ = true;
      exit_code_ = 1;
      port_->request_stop();
    }
    // Kiosk mode: the parent's keys held long enough.
    if (options_.kiosk && !leaving_ && kiosk_exit_.due(KioskExit::Clock::now())) {
      leaving_ = true;
      port_->request_stop();
    }
  }

  Time show(Time at, Time until) override {
    if (closed_ || frames_ == nullptr) return Time::max();
    if (!redraw_ && machine_->screen().version() == shown_version_) return Time::max();
    // At about the frame rate while the program keeps drawing, and at once before a wait
    // of a frame or longer.
    const Time frame = std::chrono::duration_cast<Time>(kFrameInterval);
    if (at - last_frame_ < frame * 3 / 4 && until - at < frame) return last_frame_ + frame;
    present(at);
    return Time::max();
  }

  void sleep(Time until) override {
    Time left = until - port_->time_now();
    // Awake when the parent's combination will have been held long enough.
    if (const auto deadline = kiosk_exit_.deadline(); deadline && !leaving_)
      left = std::min(left, std::chrono::duration_cast<Time>(*deadline - KioskExit::Clock::now()));
    if (left.count() <= 0) return;
    // Whole milliseconds, rounded up: a wait never ends before its time, and never spins.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    SDL_WaitEventTimeout(nullptr, static_cast<int>(std::min<long long>(ms, kLongestWaitMs)));
  }

  void wake() override {
    if (wake_event_ == static_cast<Uint32>(-1)) return;
    SDL_Event e{};
    e.type = wake_event_;
    SDL_PushEvent(&e);
  }

 private:
  int run_program(Program program) {
    RealTimePort port(stdout, this);
    port.on_answer = answer_recorder(record_);
    platform::MachineConfig config;
    if (!data_copied()) return 0;  // closed while the data's folder did not answer
    // The copy, whole; or first, before the data folder, for the files left out of it;
    // without one, the data folder alone (the user's own files unchecked are not used).
    const LocalData::Result data = local_data_->result();
    config.data_dir = data.folder && data.whole ? *data.folder : data_directory(options_);
    if (data.folder && !data.whole) config.user_data_dirs = {*data.folder};
    config.params = options_.params;
    config.start_bios_ticks = bios_ticks_now();
    config.card = options_.card;
    // The sound server's stream, lost, tells this thread, which takes the port off it.
    AudioOut audio;
    std::string error;
    const std::uint32_t block = audio.open(
        port,
        [this] {
          if (audio_lost_event_ == static_cast<Uint32>(-1)) return;
          SDL_Event e{};
          e.type = audio_lost_event_;
          SDL_PushEvent(&e);
        },
        [this] { wake(); }, &error);
    port.set_wake_interval(kFrameInterval);
    if (block != 0) {
      port.use_audio_device(block, &audio);
    } else {
      std::fprintf(stderr, "heshbon: cannot play sound (%s); running without sound\n", error.c_str());
      config.card.present = false;
    }
    config.audio_latency = port.audio_latency();
    platform::Machine machine(port, config);
    // Bound for the whole run: the audio side's interrupt handlers use the machine until
    // the sound has stopped, after the program's end.
    const platform::MachineScope scope(machine);
    port.attach(machine);
    port.set_volume(options_.mute ? 0 : options_.volume);
    port_ = &port;
    machine_ = &machine;
    audio_ = &audio;
    // The sound stops before the machine goes, however this function is left.
    struct SoundOff {
      AudioOut& audio;
      RealTimePort& port;
      ~SoundOff() {
        audio.close();
        port.detach();
      }
    } sound_off{audio, port};
    if (block != 0) audio.play();
    int code = run_on_this_thread(program);
    if (exit_code_ != 0) code = exit_code_;
    port_ = nullptr;
    machine_ = nullptr;
    audio_ = nullptr;
    return code;
  }

  // Waits for the data folder to answer, the window's events taken meanwhile: nothing to
  // go on, else the exit code (0: the window was closed), its line said. A folder that
  // does not answer in time, or that is not there, ends the program.
  std::optional<int> data_answered() {
    const auto until = std::chrono::steady_clock::now() + kDataAnswerTime;
    while (!local_data_->examined()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        std::fprintf(stderr, "heshbon: the data folder %s does not answer; use --data with a folder on this computer\n",
                     data_directory(options_).c_str());
        return kNoDataExitCode;
      }
      if (closed_by(std::min<long long>(left.count(), kLongestWaitMs))) return 0;
    }
    if (local_data_->data_missing()) return refuse_data_directory(data_directory(options_));
    return std::nullopt;
  }

  // Waits for the data's copy, the window's events taken meanwhile; false if the window
  // was closed first (the copy, stuck on a folder that does not answer, is left behind).
  // Then, once, says what the user should know of it: a file of the user's not used is
  // also named in the window's title, until the first key.
  bool data_copied() {
    while (!local_data_->done())
      if (closed_by(kLongestWaitMs)) return false;
    if (data_said_) return true;
    data_said_ = true;
    const LocalData::Result data = local_data_->result();
    for (const std::string& note : data.notes) std::fprintf(stderr, "%s\n", note.c_str());
    if (!data.refused.empty()) {
      std::string names;
      for (const std::string& n : data.refused) names += (names.empty() ? "" : ", ") + n;
      SDL_SetWindowTitle(window_, (names + " not used: the bundled files instead - " + kWindowTitle).c_str());
      title_noted_ = true;
    }
    return true;
  }

  // Waits up to ms for the window's next event (the copy's thread wakes it when it gets
  // on); whether it asked to close (heeded outside kiosk mode).
  bool closed_by(long long ms) {
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, static_cast<int>(ms)) == 0) return false;
    const bool close = e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE);
    return close && !options_.kiosk;
  }

  static int run_on_this_thread(Program program) {
    try {
      return program();
    } catch (const platform::HostStop& s) {
      return s.exit_code;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "heshbon: the program stopped on an error: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "heshbon: the program stopped on an unknown error\n");
    }
    return 1;
  }

  bool open_window() {
    // The window's surface through the X server's shared memory, without OpenGL: where
    // OpenGL is a software one, scaling the whole screen through it costs milliseconds a
    // frame, and loading it costs start-up time and memory. SDL_FRAMEBUFFER_ACCELERATION
    // set by the user wins over this.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{};
    const int scale = initial_scale(usable.w, usable.h);
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options_.fullscreen || options_.kiosk) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ = SDL_CreateWindow(kWindowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kScreenWidth * scale,
                               kScreenHeight * scale, flags);
    if (window_ == nullptr) return fail("cannot open a window");
    frames_ = open_frames(window_);
    if (frames_ == nullptr) return fail("cannot draw in the window");
    // After the window's surface, which may make the window again without them.
    const bool room = usable.w >= kMinWindowWidth && usable.h >= kMinWindowHeight;
    SDL_SetWindowMinimumSize(window_, room ? kMinWindowWidth : kMinWindowWidth / 2,
                             room ? kMinWindowHeight : kMinWindowHeight / 2);
    set_window_icon(window_);
    if (options_.fullscreen || options_.kiosk) SDL_ShowCursor(SDL_DISABLE);
    SDL_StartTextInput();
    return true;
  }

  static bool fail(const char* what) {
    std::fprintf(stderr, "heshbon: %s (%s)\n", what, SDL_GetError());
    return false;
  }

  void close_window() {
    frames_.reset();  // before its window
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    window_ = nullptr;
  }

  void handle(const SDL_Event& e) {
    if (e.type == wake_event_) return;
    if (e.type == audio_lost_event_) {
      audio_removed();
      return;
    }
    switch (e.type) {
      // Kiosk mode heeds no close (the close button, Alt+F4): a parent leaves with KioskExit's keys.
      case SDL_QUIT:
        if (!options_.kiosk) close_requested();
        break;
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_CLOSE:
            if (!options_.kiosk) close_requested();
            break;
          case SDL_WINDOWEVENT_SHOWN:
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_RESIZED:
          case SDL_WINDOWEVENT_SIZE_CHANGED:
          case SDL_WINDOWEVENT_MAXIMIZED:
          case SDL_WINDOWEVENT_RESTORED: redraw_ = true; break;
          default: break;
        }
        break;
      case SDL_AUDIODEVICEREMOVED:
        if (e.adevice.iscapture == 0 && audio_ != nullptr && audio_->is(e.adevice.which)) audio_removed();
        break;
      case SDL_KEYDOWN: {
        // A key held down is one keystroke: its auto-repeats, and the text input that
        // follows each of them, are dropped.
        repeating_ = e.key.repeat != 0;
        if (title_noted_) SDL_SetWindowTitle(window_, kWindowTitle);
        title_noted_ = false;
        if (options_.kiosk) kiosk_exit_.key(e.key, KioskExit::Clock::now());
        if (closed_ || repeating_) break;
        const KeyAction action = key_down_action(e.key.keysym.sym, e.key.keysym.mod);
        if (action.kind == KeyAction::Kind::kToggleFullscreen) {
          if (!options_.kiosk) toggle_fullscreen();
        } else if (action.kind == KeyAction::Kind::kType) {
          port_->type(action.chars);
        }
        break;
      }
      case SDL_KEYUP:
        repeating_ = false;
        if (options_.kiosk) kiosk_exit_.key(e.key, KioskExit::Clock::now());
        break;
      case SDL_TEXTINPUT:
        if (closed_ || repeating_) break;
        for (const std::uint8_t ch : text_input_chars(e.text.text)) port_->type({ch});
        break;
      default: break;
    }
    // A screen to draw again is shown within a frame, whatever the program waits for.
  }

  // The audio output went (unplugged, or the sound server ended): the program goes on silent.
  // An output a retry had opened and not yet handed over may go too: the program is
  // silent already, and the server is tried again without another line.
  void audio_removed() {
    if (audio_ == nullptr || port_ == nullptr) return;
    const bool playing = audio_->playing();
    if (playing) port_->lose_audio_device();
    audio_->lost();
    if (playing) std::fprintf(stderr, "heshbon: the sound output was lost; running without sound\n");
  }

  void close_requested() {
    if (closed_) return;
    closed_ = true;
    port_->request_stop();
    // The program still runs its shutdown steps; the window goes at once.
    SDL_HideWindow(window_);
  }

  void toggle_fullscreen() {
    const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
    if (SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) == 0)
      SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);
    redraw_ = true;
  }

  // Shows what changed on the screen since the last frame; the whole window after a
  // change of its size or when it needs drawing again. A presenter that fails gives way,
  // once, to SDL's surface.
  void present(Time at) {
    last_frame_ = at;
    // The version first: a change while the changes are taken shows in the next frame.
    shown_version_ = machine_->screen().version();
    const platform::ScreenArea area = machine_->screen().take_changes(pixels_);
    if (frames_->show(pixels_, area, redraw_)) {
      redraw_ = false;
      return;
    }
    frames_ = open_surface_frames(window_);
    if (frames_ != nullptr && frames_->show(pixels_, area, true)) redraw_ = false;
  }

  const Options options_;
  record::Settings record_;  // the record the answers go to
  KioskExit kiosk_exit_;
  std::unique_ptr<LocalData> local_data_;
  bool data_said_ = false;    // the copy's notes said
  bool title_noted_ = false;  // the title names files not used
  bool leaving_ = false;      // kiosk mode: a parent asked to leave
  SDL_Window* window_ = nullptr;
  std::unique_ptr<Frames> frames_;
  Uint32 wake_event_ = static_cast<Uint32>(-1);
  Uint32 audio_lost_event_ = static_cast<Uint32>(-1);
  RealTimePort* port_ = nullptr;
  AudioOut* audio_ = nullptr;
  platform::Machine* machine_ = nullptr;
  platform::Pixels pixels_{};  // the screen as last shown
  Time last_frame_{0};
  std::uint64_t shown_version_ = ~std::uint64_t{0};
  bool redraw_ = true;  // the whole window to draw
  bool closed_ = false;
  bool repeating_ = false;  // the last key-down was an auto-repeat
  int exit_code_ = 0;       // the window's own reason to end with an error
};

}  // namespace

std::unique_ptr<Host> make_window_host(const Options& options) { return std::make_unique<WindowHost>(options); }

}  // namespace heshbon::host
