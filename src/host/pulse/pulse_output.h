// Sound out through a PulseAudio sound server (or PipeWire's, which speaks its protocol):
// one playback stream in the machine's own format (mono, 16-bit, platform::kSampleRate),
// served by libpulse's threaded main loop. The server asks for the stream's data a block
// at a time, and the stream's own thread renders exactly what it asks for straight into
// the stream's buffer: a waiting program is woken about once a block and no more.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

namespace heshbon::host {

class PulseOutput {
 public:
  // Fills the span with the stream's next samples. Runs on the stream's thread, under its
  // lock (see lock()), from play() until the stream is closed or lost.
  using Render = std::function<void(std::span<std::int16_t>)>;
  // The server or the stream is gone: render is not called again. Runs once, on the
  // stream's thread, under its lock.
  using Lost = std::function<void()>;

  // The samples the server asks for at a time (5 ms): one request, one render and one
  // release of the server's shared memory a block. The server keeps two blocks of the
  // stream: a block rendered now plays after about one block and the sink's latency.
  static constexpr std::uint32_t kBlockSamples = 256;
  // How long open() waits for a server that does not answer.
  static constexpr std::chrono::milliseconds kOpenTimeout{1500};

  PulseOutput() = default;
  ~PulseOutput() { close(); }
  PulseOutput(const PulseOutput&) = delete;
  PulseOutput& operator=(const PulseOutput&) = delete;

  // Connects to the default server (PULSE_SERVER, else the user's; never starting one)
  // and opens a stream to its default sink, paused: true, or false with the reason in
  // *error within about timeout.
  bool open(Render render, Lost lost, std::string* error, std::chrono::milliseconds timeout = kOpenTimeout);
  // The samples the server asks for at a time: the stream's minimum request.
  std::uint32_t block_samples() const { return block_samples_; }
  // Starts the stream: render fills the server's buffer, then whatever it asks for.
  void play();
  // Pauses a playing stream: closes it, so that neither the server nor this process wakes
  // for it until resume(), which opens a new one that plays from the server's first
  // request (the connection to the server stays).
  void pause();
  void resume();
  // Whether the last open() failed because the server took the connection and did not
  // answer in time (any other output to the same server would wait for it too).
  bool timed_out() const { return timed_out_; }
  // Stops the stream and disconnects; returns once render has run for the last time.
  void close();

  // The stream's lock: while it is held, render does not run (BasicLockable). Only from
  // another thread than the stream's, between open() and close().
  void lock();
  void unlock();

 private:
  static void on_context_state(pa_context* context, void* self);
  static void on_stream_state(pa_stream* stream, void* self);
  static void on_write(pa_stream* stream, std::size_t bytes, void* self);
  void fill(std::size_t bytes);
  // Under the lock: makes and connects the stream (corked, or playing at once); closes it.
  bool connect_stream(bool corked);
  void drop_stream();
  void report_lost();
  bool fail(const char* what, std::string* error);

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  Render render_;
  Lost lost_;
  std::uint32_t block_samples_ = 0;
  // The rest only under the lock.
  bool open_ = false;     // open() succeeded: a failure from now on is a loss
  bool playing_ = false;  // play() was called
  bool paused_ = false;   // pause() was called last
  bool dead_ = false;     // lost or closing: render runs no more
  bool timed_out_ = false;
};

}  // namespace heshbon::host
