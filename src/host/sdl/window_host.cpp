// The window host (SDL2). The program runs on a thread of its own, on a machine that
// keeps real time (RealTimePort); the audio device's callback renders the machine's
// sound and runs its interrupts; the main thread owns the window: it turns the
// window's keys into keystrokes, shows the screen whenever it changed, and, when the
// window is closed, asks the program to stop and waits for its shutdown steps. Without
// an audio device the program runs silent, its interrupts kept in time by the port's
// clock thread.
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <span>
#include <string>
#include <thread>
#include <utility>

#include "host/host.h"
#include "host/realtime/real_time_port.h"
#include "host/realtime/window_geometry.h"
#include "host/record/answers.h"
#include "host/sdl/window_keys.h"
#include "host/sdl/window_setup.h"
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
// The audio device: the machine's own format, in buffers of about 10 ms.
constexpr int kAudioBufferSamples = 512;
// Frames are shown at most this often (and no faster than vsync allows).
constexpr auto kFrameInterval = std::chrono::microseconds(16667);
// The window is kept at least as large as the screen at scale 1, where the display is
// that large, else at half that.
constexpr int kMinWindowWidth = kScreenWidth;
constexpr int kMinWindowHeight = kScreenHeight;
// The window's title: the program's name in Hebrew, then in Latin letters (UTF-8).
constexpr const char* kWindowTitle = "\u05D7\u05E9\u05D1\u05D5\u05DF - heshbon";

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

// The default audio output, playing what the port renders. Opened paused.
class AudioDevice {
 public:
  AudioDevice() = default;
  ~AudioDevice() { close(); }
  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;

  // The buffer length in samples, or 0 with the reason in *error.
  std::uint32_t open(RealTimePort& port, std::string* error) {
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
  SDL_AudioDeviceID id() const { return id_; }
  void play() {
    if (id_ != 0) SDL_PauseAudioDevice(id_, 0);
  }
  // Returns once the callback has run for the last time.
  void close() {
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
    if (SDL_InitSubSystem(kSdlSound) != 0) sound_error_ = SDL_GetError();
    const int code = open_window() ? run_program(program) : 1;
    close_window();
    SDL_Quit();
    return code;
  }

 private:
  int run_program(Program program) {
    RealTimePort port;
    port.on_answer = answer_recorder(options_);
    AudioDevice audio;
    platform::MachineConfig config;
    config.data_dir = data_directory(options_);
    config.params = options_.params;
    config.start_bios_ticks = bios_ticks_now();
    config.card = options_.card;
    std::string error = sound_error_;
    const std::uint32_t buffer = error.empty() ? audio.open(port, &error) : 0;
    if (buffer != 0) {
      port.use_audio_device(buffer);
    } else {
      std::fprintf(stderr, "heshbon: no audio device (%s); running without sound\n", error.c_str());
      config.card.present = false;
    }
    config.audio_latency = port.audio_latency();
    platform::Machine machine(port, config);
    // Bound for the whole run, on every thread: the audio side's interrupt handlers use
    // the machine until the sound has stopped, after the program's end.
    const platform::MachineScope scope(machine);
    port.attach(machine);
    port_ = &port;
    machine_ = &machine;
    audio_ = &audio;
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
      });
    } catch (const std::exception& e) {
      std::fprintf(stderr, "heshbon: cannot start the program thread (%s)\n", e.what());
      port_ = nullptr;
      machine_ = nullptr;
      audio_ = nullptr;
      return 1;
    }
    event_loop(done);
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
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{};
    const int scale = initial_scale(usable.w, usable.h);
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ = SDL_CreateWindow(kWindowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kScreenWidth * scale,
                               kScreenHeight * scale, flags);
    if (window_ == nullptr) return fail("cannot open a window");
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (renderer_ == nullptr) return fail("cannot draw in the window");
    // After the renderer, which may make the window again (with OpenGL) without them.
    const bool room = usable.w >= kMinWindowWidth && usable.h >= kMinWindowHeight;
    SDL_SetWindowMinimumSize(window_, room ? kMinWindowWidth : kMinWindowWidth / 2,
                             room ? kMinWindowHeight : kMinWindowHeight / 2);
    set_window_icon(window_);
    if (!create_texture()) return fail("cannot make the screen's texture");
    if (options_.fullscreen) SDL_ShowCursor(SDL_DISABLE);
    SDL_StartTextInput();
    return true;
  }

  static bool fail(const char* what) {
    std::fprintf(stderr, "heshbon: %s (%s); use --headless to run without one\n", what, SDL_GetError());
    return false;
  }

  bool create_texture() {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kScreenWidth,
                                 kScreenHeight);
    texture_stale_ = true;
    return texture_ != nullptr;
  }

  void close_window() {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
  }

  // Handles events until the program has ended, showing a frame whenever the screen
  // changed or the window needs drawing again. It wakes once a frame interval (or at
  // vsync) and takes the events that came meanwhile, so a key waits at most one frame.
  // (SDL's own waiting for events is not used: on X11 it wakes itself with a message to
  // the window through a second connection, which can reach the server after the window
  // was destroyed and end the process with an X error.)
  void event_loop(const std::atomic<bool>& done) {
    auto next_frame = Clock::now();
    while (!done.load()) {
      std::this_thread::sleep_until(next_frame);
      next_frame = Clock::now() + kFrameInterval;
      SDL_Event e;
      while (SDL_PollEvent(&e) != 0) handle(e);
      if (!closed_ && texture_ != nullptr && (dirty_ || machine_->screen().version() != shown_version_)) present();
    }
  }

  void handle(const SDL_Event& e) {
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
          case SDL_WINDOWEVENT_RESTORED: dirty_ = true; break;
          default: break;
        }
        break;
      case SDL_RENDER_TARGETS_RESET: dirty_ = true; break;
      case SDL_AUDIODEVICEREMOVED:
        // The device went (unplugged): its callback comes no more; the program goes on silent.
        if (e.adevice.iscapture == 0 && audio_ != nullptr && e.adevice.which == audio_->id()) {
          SDL_LockAudioDevice(audio_->id());
          port_->lose_audio_device();
          SDL_UnlockAudioDevice(audio_->id());
          std::fprintf(stderr, "heshbon: the audio device was removed; running without sound\n");
        }
        break;
      case SDL_RENDER_DEVICE_RESET:
        // The textures lost their contents with the device: make the screen's again.
        create_texture();
        dirty_ = true;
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
    dirty_ = true;
  }

  void present() {
    const std::uint64_t version = machine_->screen().version();
    if (version != shown_version_ || texture_stale_) {
      // The version is read first: a change during the copy shows in the next frame.
      machine_->screen().snapshot(pixels_);
      if (!upload()) return;
      shown_version_ = version;
      texture_stale_ = false;
    }
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    const ScreenRect r = letterbox(w, h);
    const SDL_Rect dst{r.x, r.y, r.w, r.h};
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
    SDL_RenderPresent(renderer_);
    dirty_ = false;
  }

  bool upload() {
    void* data = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture_, nullptr, &data, &pitch) != 0) return false;
    const auto& palette = platform::vga_palette();
    for (int y = 0; y < kScreenHeight; ++y) {
      auto* row =
          reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(data) + static_cast<std::ptrdiff_t>(y) * pitch);
      const std::uint8_t* src = pixels_.data() + static_cast<std::size_t>(y) * kScreenWidth;
      for (int x = 0; x < kScreenWidth; ++x) row[x] = 0xFF000000u | palette[src[x] & 0x0F];
    }
    SDL_UnlockTexture(texture_);
    return true;
  }

  const Options options_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  std::string sound_error_;  // why sound could not start, if it could not
  RealTimePort* port_ = nullptr;
  AudioDevice* audio_ = nullptr;
  platform::Machine* machine_ = nullptr;
  platform::Pixels pixels_{};
  std::uint64_t shown_version_ = ~std::uint64_t{0};
  bool texture_stale_ = true;
  bool dirty_ = true;
  bool closed_ = false;
  bool repeating_ = false;  // the last key-down was an auto-repeat
};

}  // namespace

std::unique_ptr<Host> make_window_host(const Options& options) { return std::make_unique<WindowHost>(options); }

}  // namespace heshbon::host
