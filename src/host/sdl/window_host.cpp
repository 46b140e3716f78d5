// The window host (SDL2). The program runs on a thread of its own, on a machine that
// keeps real time (RealTimePort); the audio device's callback renders the machine's
// sound and runs its interrupts; the main thread owns the window: it turns the
// window's keys into keystrokes, shows the screen whenever it changed, and, when the
// window is closed, asks the program to stop and waits for its shutdown steps. The
// screen is drawn only where it changed: a waiting program costs next to nothing, with or
// without a GPU. On X11 the frames go through shared memory of the host's own, and the
// program's thread shows what it drew just before each of its waits (the window's thread
// then wakes only for the window's events); elsewhere the window's thread draws into
// SDL's window surface. Without
// an audio device the program runs silent, its interrupts kept in time by the port's
// clock thread.
#include <SDL.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <utility>

#include "host/host.h"
#include "host/pulse/pulse_output.h"
#include "host/realtime/real_time_port.h"
#include "host/realtime/screen_scaler.h"
#include "host/realtime/window_geometry.h"
#include "host/record/answers.h"
#include "host/record/settings_of.h"
#include "host/sdl/window_keys.h"
#include "host/sdl/window_setup.h"
#include "host/x11/shm_frame.h"
#include "platform/machine.h"

namespace heshbon::host {

namespace {

using Clock = std::chrono::steady_clock;
using platform::kScreenHeight;
using platform::kScreenWidth;

// The SDL subsystems the window host starts and stops, in this one place: the window's,
// which it cannot run without, and sound, which it can.
constexpr Uint32 kSdlSubsystems = SDL_INIT_VIDEO;
constexpr Uint32 kSdlSound = SDL_INIT_AUDIO;
// SDL's audio device: the machine's own format, in buffers of about 43 ms (a sound server
// wakes SDL's output several times a buffer); the latency (twice the buffer) stays under
// 100 ms.
constexpr int kAudioBufferSamples = 2048;
// Frames are shown at most this often.
constexpr auto kFrameInterval = std::chrono::microseconds(16667);
// The window is kept at least as large as the screen at scale 1, where the display is
// that large, else at half that.
constexpr int kMinWindowWidth = kScreenWidth;
constexpr int kMinWindowHeight = kScreenHeight;
// The window's title: the program's name in Hebrew, then in Latin letters (UTF-8).
constexpr const char* kWindowTitle = "\u05D7\u05E9\u05D1\u05D5\u05DF - heshbon";
// With nothing to do the event loop still looks at the program's state this often.
constexpr int kIdleWaitMs = 250;
// For this long after a change of the screen the event loop looks for the next one once
// a frame by itself, so that a screen that keeps changing (a glowing cursor) does not
// wake it through the X server each time.
constexpr auto kWatchAfterChange = std::chrono::milliseconds(200);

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

// Whether a sound server's own output goes first: where SDL would play through a sound
// server (SDL_AUDIODRIVER unset, or naming PulseAudio or PipeWire first). Any other
// driver is SDL's.
bool sound_server_first() {
  const char* drivers = std::getenv("SDL_AUDIODRIVER");
  if (drivers == nullptr || *drivers == '\0') return true;
  std::string first(drivers, std::strcspn(drivers, ","));
  std::transform(first.begin(), first.end(), first.begin(), [](unsigned char c) { return std::tolower(c); });
  return first == "pulseaudio" || first == "pulse" || first == "pipewire";
}

// The audio output, playing what the port renders: the sound server's stream where there
// is one (it wakes the process once a block, where SDL's output to it wakes it several
// times a buffer), else SDL's audio device. Opened paused.
class AudioDevice {
 public:
  AudioDevice() = default;
  ~AudioDevice() { close(); }
  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;

  // The buffer length in samples, or 0 with the reason in *error. lost runs, on the
  // output's thread, when the sound server's stream is gone.
  std::uint32_t open(RealTimePort& port, PulseOutput::Lost lost, std::string* error) {
    if (sound_server_first()) {
      std::string unused;
      if (pulse_.open([&port](std::span<std::int16_t> out) { port.render(out); }, std::move(lost), &unused)) {
        pulse_open_ = true;
        return pulse_.block_samples();
      }
    }
    // SDL's audio starts only here, so that it does not connect to a sound server beside ours.
    if (SDL_InitSubSystem(kSdlSound) != 0) {
      *error = SDL_GetError();
      return 0;
    }
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(platform::kSampleRate);
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = kAudioBufferSamples;
    want.callback = &AudioDevice::callback;
    want.userdata = &port;
    SDL_AudioSpec got{};
    // SDL converts rate, format and channels for the device as needed; the buffer length
    // is the device's.
    id_ = SDL_OpenAudioDevice(nullptr, 0, &want, &got, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (id_ == 0) {
      *error = SDL_GetError();
      return 0;
    }
    return got.samples;
  }
  // Whether SDL's device `which` is this one.
  bool is(SDL_AudioDeviceID which) const { return id_ != 0 && which == id_; }
  void play() {
    if (pulse_open_) pulse_.play();
    if (id_ != 0) SDL_PauseAudioDevice(id_, 0);
  }
  // Runs f while the callback does not run.
  template <typename F>
  void while_silent(F f) {
    if (pulse_open_) {
      const std::lock_guard lock(pulse_);
      f();
    } else if (id_ != 0) {
      SDL_LockAudioDevice(id_);
      f();
      SDL_UnlockAudioDevice(id_);
    }
  }
  // Returns once the callback has run for the last time.
  void close() {
    pulse_.close();
    pulse_open_ = false;
    if (id_ == 0) return;
    SDL_PauseAudioDevice(id_, 1);
    SDL_CloseAudioDevice(id_);
    id_ = 0;
  }

 private:
  static void SDLCALL callback(void* port, Uint8* stream, int bytes) {
    static_cast<RealTimePort*>(port)->render(
        std::span(reinterpret_cast<std::int16_t*>(stream), static_cast<std::size_t>(bytes) / sizeof(std::int16_t)));
  }

  PulseOutput pulse_;
  bool pulse_open_ = false;
  SDL_AudioDeviceID id_ = 0;
};

class WindowHost final : public Host {
 public:
  explicit WindowHost(Options options) : options_(std::move(options)) {}
  ~WindowHost() override { close_window(); }

  int run(Program program) override {
    choose_video_drivers();
    if (SDL_Init(kSdlSubsystems) != 0) {
      std::fprintf(stderr, "heshbon: no display to open a window on (%s); use --headless to run without one\n",
                   SDL_GetError());
      return 1;
    }
    quiet_alsa_messages();
    wake_event_ = SDL_RegisterEvents(1);
    const int code = open_window() ? run_program(program) : 1;
    close_window();
    SDL_Quit();
    return code;
  }

 private:
  int run_program(Program program) {
    RealTimePort port;
    port.on_answer = answer_recorder(record::settings_of(options_));
    AudioDevice audio;
    platform::MachineConfig config;
    config.data_dir = data_directory(options_);
    config.params = options_.params;
    config.start_bios_ticks = bios_ticks_now();
    config.card = options_.card;
    std::string error;
    // The sound server's stream, lost, tells the event loop, which takes the port off it.
    audio_lost_event_ = SDL_RegisterEvents(1);
    const std::uint32_t buffer = audio.open(
        port,
        [this] {
          SDL_Event e{};
          e.type = audio_lost_event_;
          if (audio_lost_event_ != static_cast<Uint32>(-1)) SDL_PushEvent(&e);
        },
        &error);
    if (buffer != 0) {
      port.use_audio_device(buffer);
    } else {
      std::fprintf(stderr, "heshbon: no audio device (%s); running without sound\n", error.c_str());
      config.card.present = false;
    }
    config.audio_latency = port.audio_latency();
    // The screen is shown a frame at a time: the program's sleeps may end on the frames.
    port.set_wake_interval(kFrameInterval);
    platform::Machine machine(port, config);
    // Bound for the whole run, on every thread: the audio side's interrupt handlers use
    // the machine until the sound has stopped, after the program's end.
    const platform::MachineScope scope(machine);
    port.attach(machine);
    port.set_volume(options_.mute ? 0 : options_.volume);
    port_ = &port;
    machine_ = &machine;
    audio_ = &audio;
    // A change of the screen wakes the event loop (once until it is shown), unless the
    // program's thread shows its frames itself: then just before each of its waits.
    program_shows_.store(frame_ != nullptr);
    port.before_wait = [this](RealTimePort::Clock::duration wait) { show_before_wait(wait); };
    machine.screen().on_change([this] {
      if (!program_shows_.load()) wake();
    });
    struct ListenerOff {
      platform::Screen& screen;
      ~ListenerOff() { screen.on_change(nullptr); }
    } listener_off{machine.screen()};
    // The sound stops before the machine goes, however this function is left.
    struct SoundOff {
      AudioDevice& audio;
      RealTimePort& port;
      ~SoundOff() {
        audio.close();
        port.stop_clock();
      }
    } sound_off{audio, port};
    if (buffer != 0) {
      audio.play();
    } else {
      port.start_clock();
    }

    // The program thread calls nothing of SDL: the event loop sees its end within a frame.
    std::atomic<bool> done{false};
    int code = 0;  // written by the program thread, read after it is joined
    std::thread program_thread;
    try {
      program_thread = std::thread([&] {
        code = run_on_this_thread(program);
        done.store(true);
        wake();
      });
    } catch (const std::exception& e) {
      std::fprintf(stderr, "heshbon: cannot start the program thread (%s)\n", e.what());
      port_ = nullptr;
      machine_ = nullptr;
      audio_ = nullptr;
      return 1;
    }
    event_loop(done);
    waking_.store(false);
    program_thread.join();
    port_ = nullptr;
    machine_ = nullptr;
    audio_ = nullptr;
    return code;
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
    if (options_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ = SDL_CreateWindow(kWindowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kScreenWidth * scale,
                               kScreenHeight * scale, flags);
    if (window_ == nullptr) return fail("cannot open a window");
    open_x11_frame();
    if (frame_ == nullptr && SDL_GetWindowSurface(window_) == nullptr) return fail("cannot draw in the window");
    // After the window's surface, which may make the window again without them.
    const bool room = usable.w >= kMinWindowWidth && usable.h >= kMinWindowHeight;
    SDL_SetWindowMinimumSize(window_, room ? kMinWindowWidth : kMinWindowWidth / 2,
                             room ? kMinWindowHeight : kMinWindowHeight / 2);
    set_window_icon(window_);
    if (options_.fullscreen) SDL_ShowCursor(SDL_DISABLE);
    SDL_StartTextInput();
    return true;
  }

  // On X11 the frames go to the server through shared memory of the host's own, without
  // waiting for its answer to each (SDL's window surface waits), unless the user chose how
  // SDL draws (SDL_FRAMEBUFFER_ACCELERATION). Where that cannot be, SDL's surface draws.
  void open_x11_frame() {
    if (std::getenv("SDL_FRAMEBUFFER_ACCELERATION") != nullptr) return;
    const std::uint64_t id = x11_window_id(window_);
    if (id == 0) return;
    int w = 0;
    int h = 0;
    SDL_GetWindowSizeInPixels(window_, &w, &h);
    std::string why;
    frame_ = ShmFrame::open(id, w, h, &why);
    surface_w_ = w;
    surface_h_ = h;
  }

  static bool fail(const char* what) {
    std::fprintf(stderr, "heshbon: %s (%s); use --headless to run without one\n", what, SDL_GetError());
    return false;
  }

  void close_window() {
    {
      const std::lock_guard lock(frame_mutex_);
      frame_.reset();  // before its window
    }
    if (shadow_ != nullptr) SDL_FreeSurface(shadow_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    shadow_ = nullptr;
    window_ = nullptr;
  }

  // Tells the event loop, from another thread (the program's), that the screen changed
  // or the program ended; wakes it if it sleeps for long.
  void wake() {
    changed_.store(true);
    if (!idle_.exchange(false) || !waking_.load() || wake_event_ == static_cast<Uint32>(-1)) return;
    SDL_Event e{};
    e.type = wake_event_;
    SDL_PushEvent(&e);
  }

  // Handles events until the program has ended, showing a frame when the screen changed
  // or the window needs drawing again, at most once a frame interval. It sleeps in SDL's
  // wait for events, woken by the window's events and by the program (a change of the
  // screen, its end) when it sleeps for long; while the screen keeps changing it sleeps a
  // frame at a time by itself and then takes the window's events. On X11 SDL wakes the
  // wait with a message to the window through a second connection: the program thread
  // stops waking it before the window goes (it has ended and been joined by then), so no
  // such message can reach a destroyed window.
  void event_loop(const std::atomic<bool>& done) {
    auto next_frame = Clock::now();
    auto last_change = next_frame;
    pending_ = true;
    while (!done.load()) {
      const auto now = Clock::now();
      SDL_Event e;
      if (!closed_ && (pending_ || now - last_change < kWatchAfterChange)) {
        // Watching: asleep until the next frame is due (at least a millisecond), then the
        // window's events of that frame at once. SDL's own wait would look for them several
        // times over on each wake-up; a key waits at most a frame.
        std::this_thread::sleep_until(std::max(next_frame, pending_ ? now : now + std::chrono::milliseconds(1)));
      } else {
        // A long sleep: a change of the screen from now on wakes it.
        idle_.store(true);
        if (SDL_WaitEventTimeout(&e, changed_.load() ? 0 : kIdleWaitMs) != 0) handle(e);
        idle_.store(false);
      }
      while (SDL_PollEvent(&e) != 0) handle(e);
      if (changed_.exchange(false)) {
        pending_ = true;
        last_change = Clock::now();
      }
      if (program_shows_.load()) show_if_stale();
      if (pending_ && !closed_ && Clock::now() >= next_frame) {
        present();
        pending_ = false;
        next_frame = Clock::now() + kFrameInterval;
      }
    }
  }

  void handle(const SDL_Event& e) {
    if (e.type == wake_event_) {
      pending_ = true;
      return;
    }
    if (e.type == audio_lost_event_) {
      if (audio_ != nullptr) audio_removed();
      return;
    }
    switch (e.type) {
      case SDL_QUIT: close_requested(); break;
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_CLOSE: close_requested(); break;
          case SDL_WINDOWEVENT_SHOWN:
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_RESIZED:
          case SDL_WINDOWEVENT_SIZE_CHANGED:
          case SDL_WINDOWEVENT_MAXIMIZED:
          case SDL_WINDOWEVENT_RESTORED:
            redraw_ = true;
            pending_ = true;
            break;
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
        if (closed_ || repeating_) break;
        const KeyAction action = key_down_action(e.key.keysym.sym, e.key.keysym.mod);
        if (action.kind == KeyAction::Kind::kToggleFullscreen) {
          toggle_fullscreen();
        } else if (action.kind == KeyAction::Kind::kType) {
          port_->type(action.chars);
        }
        break;
      }
      case SDL_KEYUP: repeating_ = false; break;
      case SDL_TEXTINPUT:
        if (closed_ || repeating_) break;
        for (const std::uint8_t ch : text_input_chars(e.text.text)) port_->type({ch});
        break;
      default: break;
    }
  }

  // The audio device went (unplugged, or the sound server ended): its callback comes no
  // more; the program goes on silent.
  void audio_removed() {
    audio_->while_silent([this] { port_->lose_audio_device(); });
    std::fprintf(stderr, "heshbon: the audio device was removed; running without sound\n");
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
    pending_ = true;
  }

  // Shows what changed on the screen since the last frame; the whole window after a
  // change of its size or when it needs drawing again.
  void present() {
    const std::lock_guard lock(frame_mutex_);
    if (frame_ != nullptr) {
      int w = 0;
      int h = 0;
      SDL_GetWindowSizeInPixels(window_, &w, &h);
      if (w != surface_w_ || h != surface_h_) {
        surface_w_ = w;
        surface_h_ = h;
        redraw_ = true;
      }
      if (present_x11()) return;
    }
    present_surface();
  }

  // On the program's thread, just before it waits: shows what it drew, at about the frame
  // rate, and at once before a wait of a frame or longer.
  void show_before_wait(RealTimePort::Clock::duration wait) {
    if (!program_shows_.load()) return;
    const std::lock_guard lock(frame_mutex_);
    if (frame_ == nullptr || (!redraw_ && machine_->screen().version() == shown_version_)) return;
    if (Clock::now() - last_frame_ < kFrameInterval * 3 / 4 && wait < kFrameInterval) return;
    if (!present_x11()) wake();  // SDL's surface draws from now on, on the window's thread
  }

  // On the window's thread, when the program's thread shows the frames: what the program
  // drew and has not shown for a while (it computes without waiting).
  void show_if_stale() {
    const std::lock_guard lock(frame_mutex_);
    if (frame_ == nullptr || machine_->screen().version() == shown_version_) return;
    if (Clock::now() - last_frame_ < 2 * kFrameInterval) return;
    if (!present_x11()) pending_ = true;
  }

  // The X11 frame, at the window's size as the window's thread last saw it; false (and
  // SDL's surface draws from now on) where no image of that size can be made.
  bool present_x11() {
    const int w = surface_w_;
    const int h = surface_h_;
    const PixelTarget target = frame_->image(w, h);
    if (target.pixels == nullptr) {
      frame_.reset();
      program_shows_.store(false);
      redraw_ = true;
      return false;
    }
    last_frame_ = Clock::now();
    shown_version_ = machine_->screen().version();
    std::array<std::uint32_t, 16> colours{};
    const auto& palette = platform::vga_palette();
    for (std::size_t i = 0; i < colours.size(); ++i) colours[i] = palette[i] & 0xFFFFFF;
    if (redraw_) {
      for (int y = 0; y < target.height; ++y) {
        std::uint32_t* row = target.pixels + static_cast<std::ptrdiff_t>(y) * target.pitch;
        std::fill(row, row + target.width, std::uint32_t{0});
      }
    }
    const ScreenRect drawn = draw(target, w, h, colours);
    if (drawn.w != 0) frame_->show(drawn);
    redraw_ = false;
    return true;
  }

  void present_surface() {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr) return;
    if (surface != surface_ || surface->w != surface_w_ || surface->h != surface_h_) {
      surface_ = surface;
      surface_w_ = surface->w;
      surface_h_ = surface->h;
      redraw_ = true;
    }
    // Drawn directly where the window has 32-bit pixels (the usual case), else into a
    // 32-bit copy that SDL converts.
    SDL_Surface* target = surface;
    if (surface->format->BytesPerPixel != 4) {
      if (shadow_ == nullptr || shadow_->w != surface->w || shadow_->h != surface->h) {
        if (shadow_ != nullptr) SDL_FreeSurface(shadow_);
        shadow_ = SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_XRGB8888);
        if (shadow_ == nullptr) return;
      }
      target = shadow_;
    }
    if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return;
    // The bars around the screen, then all of it.
    if (redraw_) SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
    const PixelTarget pixels{static_cast<std::uint32_t*>(target->pixels), target->pitch / 4, target->w, target->h};
    std::array<std::uint32_t, 16> colours{};
    const auto& palette = platform::vga_palette();
    for (std::size_t i = 0; i < colours.size(); ++i)
      colours[i] = SDL_MapRGB(target->format, static_cast<Uint8>(palette[i] >> 16), static_cast<Uint8>(palette[i] >> 8),
                              static_cast<Uint8>(palette[i]));
    const ScreenRect drawn = draw(pixels, surface->w, surface->h, colours);
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    if (drawn.w == 0) return;
    SDL_Rect rect{drawn.x, drawn.y, drawn.w, drawn.h};
    if (target != surface) SDL_BlitSurface(target, &rect, surface, &rect);
    if (SDL_UpdateWindowSurfaceRects(window_, &rect, 1) == 0) redraw_ = false;
  }

  // Draws what changed on the screen (all of it when redrawing) into target, a window of
  // w x h pixels, and returns the window pixels written (all of them when redrawing).
  ScreenRect draw(const PixelTarget& target, int w, int h, const std::array<std::uint32_t, 16>& colours) {
    platform::ScreenArea area = machine_->screen().take_changes(pixels_);
    if (redraw_) area = {0, 0, kScreenWidth, kScreenHeight};
    const ScreenRect drawn = draw_scaled(pixels_, area, letterbox(w, h), colours, target);
    return redraw_ ? ScreenRect{0, 0, w, h} : drawn;
  }
  const Options options_;
  SDL_Window* window_ = nullptr;
  SDL_Surface* surface_ = nullptr;  // the window's surface when last drawn, and its size
  int surface_w_ = 0;
  int surface_h_ = 0;
  SDL_Surface* shadow_ = nullptr;  // a 32-bit copy for windows of other depths
  // The frames on X11 through shared memory, where it can; then the program's thread shows
  // them too. frame_mutex_ guards it, the screen's copy and the drawing state below.
  std::mutex frame_mutex_;
  std::unique_ptr<ShmFrame> frame_;
  std::atomic<bool> program_shows_{false};
  Clock::time_point last_frame_{};
  std::uint64_t shown_version_ = ~std::uint64_t{0};
  Uint32 wake_event_ = static_cast<Uint32>(-1);
  Uint32 audio_lost_event_ = static_cast<Uint32>(-1);
  std::atomic<bool> waking_{true};
  std::atomic<bool> changed_{true};  // the screen changed (or the program ended) since the loop looked
  std::atomic<bool> idle_{false};    // the loop sleeps for long: wake it with an event
  RealTimePort* port_ = nullptr;
  AudioDevice* audio_ = nullptr;
  platform::Machine* machine_ = nullptr;
  platform::Pixels pixels_{};       // the screen as last shown
  bool pending_ = true;             // something to show
  std::atomic<bool> redraw_{true};  // the whole window to draw
  bool closed_ = false;
  bool repeating_ = false;  // the last key-down was an auto-repeat
};

}  // namespace

std::unique_ptr<Host> make_window_host(const Options& options) { return std::make_unique<WindowHost>(options); }

}  // namespace heshbon::host
