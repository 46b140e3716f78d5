// The window host (SDL2): the window's lifecycle and its events. The window has three
// phases: the list of children (child_picker.h), the wait for the data's copy, and the
// program. One pump takes the window's events in all three, each event first through
// what holds in every phase (a close, the window destroyed, the kiosk's rules and keys,
// kiosk.h), then to the phase. The program runs on this thread, the window's, on a
// machine that keeps real time (RealTimePort): each of its waits takes the window's events
// (keys into the keyboard, a close as a stop), shows the screen where it changed once a
// frame (frames.h), and sleeps in SDL's wait for events until its time, the next frame or
// the next thing due. Beside it run the audio output's thread (audio_out.h), a retry of a
// lost sound server, the data's copy (local_data.h) and the record's writer: their table
// is in docs/ARCHITECTURE.md. Without an audio device the program runs silent, its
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
#include "host/record/recorder.h"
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

class WindowHost final : public Host, public RealTimePort::Waits, private ListEvents {
 public:
  explicit WindowHost(Options options) : options_(std::move(options)) {}
  ~WindowHost() override { close_window(); }

  int run(Program program) override {
    choose_video_drivers();
    // The window's close comes as its own event; SDL's quit is then the system's alone.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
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
      code = 0;
      // Once the data folder has answered (one that does not answer in time, or is not
      // there, ends heshbon), the record chosen (a choice of child where there is one;
      // none: Esc there, or the window's end), then the program. In kiosk mode the
      // program's end starts it again, on a new machine, for the next child: the choice
      // again where there is one, else the same record; until a parent leaves. A program
      // stopped on an error is not started again (it would stop again, over and over).
      const std::optional<int> unanswered = data_answered();
      if (unanswered) code = *unanswered;
      while (!unanswered && !ending_) {
        const std::optional<record::Settings> chosen = choose_record(window_, options_, *this);
        if (!chosen || ending_) break;
        record_ = *chosen;
        code = run_program(program);
        if (!options_.kiosk || code != 0) break;
        shown_version_ = ~std::uint64_t{0};
        redraw_ = true;
        last_frame_ = Time{0};
      }
      if (exit_code_ != 0) code = exit_code_;
    }
    local_data_.reset();  // its copy's thread calls wake() no more
    close_window();
    // Every answer written before heshbon ends, the window gone meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + record::kCloseWait;
    for (const std::shared_ptr<record::Recorder>& recorder : recorders_) recorder->close(deadline);
    recorders_.clear();
    // SDL's end destroys the windows it knows, and waits for an unmapping that a window
    // destroyed by another program never gets: the process ends without it.
    if (!window_gone()) SDL_Quit();
    return code;
  }

  // ---- RealTimePort::Waits, on this thread ----

  RealTimeLoop::Input take_events() override {
    SDL_Event e;
    while (SDL_PollEvent(&e) != 0) {
      if (!take(e)) handle(e);
    }
    after_events();
    if (audio_ != nullptr && audio_->retry())
      std::fprintf(stderr, "heshbon: the sound server is back; playing sound again\n");
    RealTimeLoop::Input input;
    input.keys = std::exchange(keys_, {});
    input.stop = ending_;
    return input;
  }

  Time show(Time at, Time until) override {
    if (ending_ || frames_ == nullptr) return Time::max();
    if (!redraw_ && machine_->screen().version() == shown_version_ && margin_bar() == shown_bar_) return Time::max();
    // At about the frame rate while the program keeps drawing, and at once before a wait
    // of a frame or longer.
    const Time frame = RealTimeLoop::kFrame;
    if (at - last_frame_ < frame * 3 / 4 && until - at < frame) return last_frame_ + frame;
    present(at);
    return Time::max();
  }

  void sleep(Time until) override {
    const Time left = until - port_->time_now();
    if (left.count() <= 0) return;
    wait_for_events(std::chrono::duration_cast<std::chrono::steady_clock::duration>(left));
  }

  void wake() override {
    if (wake_event_ == static_cast<Uint32>(-1)) return;
    SDL_Event e{};
    e.type = wake_event_;
    SDL_PushEvent(&e);
  }

 private:
  int run_program(Program program) {
    forget_written_records();
    RealTimePort port(stdout, *this);
    // The record's writer finishes on its own time: a kiosk goes on to the next child at
    // once, and heshbon's end waits for it once the window is gone (see run).
    std::shared_ptr<record::Recorder> recorder;
    port.on_answer = answer_recorder(record_, &recorder);
    if (recorder != nullptr) recorders_.push_back(recorder);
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
    // The server answers the open on a thread of the output's, the window taking its
    // events meanwhile; the program starts once it has (sound from the start, or none).
    AudioOut audio;
    audio.open(
        port,
        [this] {
          if (audio_lost_event_ == static_cast<Uint32>(-1)) return;
          SDL_Event e{};
          e.type = audio_lost_event_;
          SDL_PushEvent(&e);
        },
        [this] { wake(); });
    // The keys typed meanwhile are the program's.
    std::vector<SDL_Event> early;
    sound_opening_ = true;
    audio_lost_early_ = false;
    events_until([&audio] { return !audio.opening(); }, &early);
    sound_opening_ = false;
    // Ended meanwhile: nothing to run (an output's thread left waiting for a server whose
    // window is gone is waited for as the output closes).
    if (ending_) return 0;
    std::string error;
    const std::uint32_t block = audio.opened(&error).value_or(0);
    port.set_frame_grid(true);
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
    // An output lost before it was handed over is lost now that it plays for the port.
    if (audio_lost_early_) audio_removed();
    for (const SDL_Event& e : early) handle(e);
    if (block != 0) audio.play();
    int code = run_on_this_thread(program);
    if (exit_code_ != 0) code = exit_code_;
    port_ = nullptr;
    machine_ = nullptr;
    audio_ = nullptr;
    if (recorder != nullptr) recorder->finish();
    // A retry of the sound server still waiting for its answer: the window takes its
    // events until it has one, as the output's close would wait for it.
    events_until([&audio] { return !audio.opening(); });
    return code;
  }

  // Takes the window's events until done() (whoever changes it wakes this thread), or
  // until the window is gone; the events beyond what holds in every phase go into *kept,
  // if given, else they are nobody's.
  template <typename Done>
  void events_until(Done done, std::vector<SDL_Event>* kept = nullptr) {
    while (!done()) {
      SDL_Event e;
      while (SDL_PollEvent(&e) != 0) {
        if (!take(e) && kept != nullptr) kept->push_back(e);
      }
      after_events();
      if (done() || window_gone()) return;
      wait_for_events(std::chrono::milliseconds(kLongestWaitMs));
    }
  }

  // The records of earlier runs whose writers have written all go (a kiosk runs for days).
  void forget_written_records() {
    std::erase_if(recorders_, [](const std::shared_ptr<record::Recorder>& recorder) {
      if (!recorder->finished()) return false;
      recorder->close(std::chrono::steady_clock::now());
      return true;
    });
  }

  // Waits for the data folder to answer, the window's events taken meanwhile: nothing to
  // go on, else the exit code (0: heshbon is to end, closed or left), its line said. A folder that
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
      if (events_until_ending(std::chrono::milliseconds(std::min<long long>(left.count(), kLongestWaitMs)))) return 0;
    }
    if (local_data_->data_missing()) return refuse_data_directory(data_directory(options_));
    return std::nullopt;
  }

  // Waits for the data's copy, the window's events taken meanwhile (keys then are
  // nobody's); false if heshbon is to end first (the copy, stuck on a folder that does
  // not answer, is left behind).
  // Then, once, says what the user should know of it: a file of the user's not used is
  // also named in the window's title, until the first key.
  bool data_copied() {
    while (!local_data_->done())
      if (events_until_ending(std::chrono::milliseconds(kLongestWaitMs))) return false;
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

  // Takes the window's events waiting, then sleeps up to `longest` for the next (the
  // copy's thread wakes it when it gets on); whether heshbon is to end.
  bool events_until_ending(std::chrono::steady_clock::duration longest) {
    SDL_Event e;
    while (SDL_PollEvent(&e) != 0) take(e);
    after_events();
    if (ending_) return true;
    wait_for_events(longest);
    return ending_;
  }

  // ---- the pump: what holds in every phase ----

  // Takes what holds in every phase from the event: true if that is all there is to it.
  bool take(const SDL_Event& e) {
    note_window_event(e);
    if (e.type == SDL_SYSWMEVENT || e.type == wake_event_) return true;
    if (e.type == audio_lost_event_) {
      audio_removed();
      return true;
    }
    switch (e.type) {
      // SDL's quit comes only from the system's signals (see run).
      case SDL_QUIT: request(LeaveRequest::kSystemQuit); return true;
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_CLOSE: request(LeaveRequest::kClose); return true;
          // Kiosk mode: the window is brought back once the events waiting are taken.
          case SDL_WINDOWEVENT_FOCUS_LOST:
          case SDL_WINDOWEVENT_HIDDEN:
          case SDL_WINDOWEVENT_MINIMIZED:
            if (options_.kiosk) to_front_ = true;
            break;
          default: break;
        }
        return false;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        if (options_.kiosk) kiosk_exit_.key(e.key, KioskExit::Clock::now());
        return false;
      default: return false;
    }
  }

  // After the events waiting were taken: the window gone, the parent's keys held long
  // enough, the hold's progress in the title, the window brought back to the front.
  void after_events() {
    if (!ending_ && window_gone()) {
      std::fprintf(stderr, "heshbon: the window was destroyed; ending\n");
      end(1);
    }
    if (!options_.kiosk || window_gone()) return;
    const auto now = KioskExit::Clock::now();
    if (kiosk_exit_.due(now)) request(LeaveRequest::kHeldKeys);
    // The title shows the hold's progress (the list shows it at its foot, the program's
    // window in its margin).
    if (const std::optional<int> held = kiosk_exit_.steps(now); held != title_steps_) {
      title_steps_ = held;
      const std::string title = held ? std::string(kWindowTitle) + " \u00B7 " + kiosk_exit_.line(now) : kWindowTitle;
      SDL_SetWindowTitle(window_, title.c_str());
    }
    if (to_front_ && !ending_) {
      to_front_ = false;
      bring_to_front(window_);
    }
  }

  // Sleeps in SDL's wait for events, at most `longest` and kLongestWaitMs; awake for the
  // next step of the parent's hold. Whether an event is waiting.
  bool wait_for_events(std::chrono::steady_clock::duration longest) {
    const auto now = KioskExit::Clock::now();
    if (const auto step = kiosk_exit_.next_step(now); step && !ending_) longest = std::min(longest, *step - now);
    if (longest.count() <= 0) return false;
    // Whole milliseconds, rounded up: a wait never ends before its time, and never spins.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(longest).count();
    return SDL_WaitEventTimeout(nullptr, static_cast<int>(std::min<long long>(ms, kLongestWaitMs))) != 0;
  }

  // A request to end heshbon, heeded where the kiosk's rules let it.
  void request(LeaveRequest request) {
    if (!ends_heshbon(options_.kiosk, request)) return;
    end(0);
    // Closed, the window goes at once; the program still runs its shutdown steps.
    if (request == LeaveRequest::kClose && !window_gone()) SDL_HideWindow(window_);
  }

  // Heshbon ends: the program, if it runs, stops at its next wait (take_events says so).
  void end(int exit_code) {
    if (ending_) return;
    ending_ = true;
    exit_code_ = exit_code;
  }

  // ---- ListEvents, for the list of children ----

  bool next(SDL_Event& e) override {
    for (;;) {
      bool got = false;
      while (!got && SDL_PollEvent(&e) != 0) got = !take(e);
      after_events();
      if (ending_) return false;
      if (got) return true;
      // Awake without an event (the hold's next step, say): the list looks at its foot.
      if (!wait_for_events(std::chrono::milliseconds(kLongestWaitMs))) {
        e = SDL_Event{};
        e.type = SDL_USEREVENT;
        return true;
      }
    }
  }

  bool leave_on_esc() override { return ends_heshbon(options_.kiosk, LeaveRequest::kEscAtList); }

  std::string footer() override { return options_.kiosk ? kiosk_exit_.line(KioskExit::Clock::now()) : std::string(); }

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
    watch_window(window_);
    if (options_.fullscreen || options_.kiosk) {
      SDL_ShowCursor(SDL_DISABLE);
      cover_screen(window_);
    }
    if (options_.kiosk) hold_screen_and_keyboard(window_);
    SDL_StartTextInput();
    return true;
  }

  static bool fail(const char* what) {
    std::fprintf(stderr, "heshbon: %s (%s)\n", what, SDL_GetError());
    return false;
  }

  void close_window() {
    frames_.reset();  // before its window
    if (window_ != nullptr && !window_gone()) SDL_DestroyWindow(window_);
    window_ = nullptr;
  }

  // The program's phase: the events the pump leaves to it.
  void handle(const SDL_Event& e) {
    switch (e.type) {
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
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
        if (ending_ || repeating_) break;
        const KeyAction action = key_down_action(e.key.keysym.sym, e.key.keysym.mod);
        if (action.kind == KeyAction::Kind::kToggleFullscreen) {
          if (!options_.kiosk) toggle_fullscreen();
        } else if (action.kind == KeyAction::Kind::kType) {
          keys_.push_back(action.chars);
        }
        break;
      }
      case SDL_KEYUP: repeating_ = false; break;
      case SDL_TEXTINPUT:
        if (ending_ || repeating_) break;
        for (const std::uint8_t ch : text_input_chars(e.text.text)) keys_.push_back({ch});
        break;
      default: break;
    }
    // A screen to draw again is shown within a frame, whatever the program waits for.
  }

  // The audio output went (unplugged, or the sound server ended): the program goes on silent.
  // An output a retry had opened and not yet handed over may go too: the program is
  // silent already, and the server is tried again without another line.
  void audio_removed() {
    // The output being opened: it goes once it plays for the port.
    if (sound_opening_) audio_lost_early_ = true;
    if (audio_ == nullptr || port_ == nullptr) return;
    const bool playing = audio_->playing();
    if (playing) port_->lose_audio_device();
    audio_->lost();
    if (playing) std::fprintf(stderr, "heshbon: the sound output was lost; running without sound\n");
  }

  void toggle_fullscreen() {
    const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
    if (SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) == 0) {
      SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);
      if (!full) cover_screen(window_);
    }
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
    shown_bar_ = margin_bar();
    if (frames_->show(pixels_, area, redraw_, shown_bar_)) {
      redraw_ = false;
      return;
    }
    frames_ = open_surface_frames(window_);
    if (frames_ != nullptr && frames_->show(pixels_, area, true, shown_bar_)) redraw_ = false;
  }

  // Kiosk mode: the parent's hold, beside the program's screen where the window has a
  // margin (the screen itself is left as the program draws it).
  MarginBar margin_bar() const {
    if (!options_.kiosk) return {};
    const std::optional<int> held = kiosk_exit_.steps(KioskExit::Clock::now());
    return held ? MarginBar{*held, KioskExit::kSteps} : MarginBar{};
  }

  const Options options_;
  record::Settings record_;  // the record the answers go to
  KioskExit kiosk_exit_;
  std::unique_ptr<LocalData> local_data_;
  // The records of this run and earlier ones, until their writers have written all.
  std::vector<std::shared_ptr<record::Recorder>> recorders_;
  bool data_said_ = false;          // the copy's notes said
  bool title_noted_ = false;        // the title names files not used
  bool ending_ = false;             // heshbon ends: closed, destroyed, or a parent left
  bool to_front_ = false;           // kiosk mode: the window to bring back to the front
  std::optional<int> title_steps_;  // the hold's progress the title shows
  SDL_Window* window_ = nullptr;
  std::unique_ptr<Frames> frames_;
  Uint32 wake_event_ = static_cast<Uint32>(-1);
  Uint32 audio_lost_event_ = static_cast<Uint32>(-1);
  RealTimePort* port_ = nullptr;
  AudioOut* audio_ = nullptr;
  bool sound_opening_ = false;     // the output is being opened
  bool audio_lost_early_ = false;  // and was lost before it played for the port
  platform::Machine* machine_ = nullptr;
  // The keys typed since the program's last take_events.
  std::vector<std::vector<std::uint8_t>> keys_;
  platform::Pixels pixels_{};  // the screen as last shown
  Time last_frame_{0};
  std::uint64_t shown_version_ = ~std::uint64_t{0};
  MarginBar shown_bar_;     // the margin's bar as last shown
  bool redraw_ = true;      // the whole window to draw
  bool repeating_ = false;  // the last key-down was an auto-repeat
  int exit_code_ = 0;       // the window's own exit code, where it ends heshbon with an error
};

}  // namespace

std::unique_ptr<Host> make_window_host(const Options& options) { return std::make_unique<WindowHost>(options); }

}  // namespace heshbon::host
