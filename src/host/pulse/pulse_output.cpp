#include "host/pulse/pulse_output.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/proplist.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <utility>

#include "platform/audio.h"

namespace heshbon::host {

namespace {

constexpr std::size_t kSampleBytes = sizeof(std::int16_t);
// Properties of the connection or the stream, for the server's lists and its policies.
pa_proplist* properties(const char* key, const char* value) {
  pa_proplist* list = pa_proplist_new();
  pa_proplist_sets(list, key, value);
  return list;
}

}  // namespace

bool PulseOutput::open(Render render, Lost lost, std::string* error, std::chrono::milliseconds timeout) {
  close();
  render_ = std::move(render);
  lost_ = std::move(lost);
  loop_ = pa_threaded_mainloop_new();
  if (loop_ == nullptr) return fail("cannot make the sound server's main loop", error);
  pa_threaded_mainloop_set_name(loop_, "heshbon-pulse");
  pa_proplist* app = properties(PA_PROP_APPLICATION_NAME, "heshbon");
  context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "heshbon", app);
  pa_proplist_free(app);
  if (context_ == nullptr) return fail("cannot make the sound server's context", error);
  pa_context_set_state_callback(context_, &PulseOutput::on_context_state, this);
  if (pa_threaded_mainloop_start(loop_) < 0) return fail("cannot start the sound server's main loop", error);

  pa_threaded_mainloop_lock(loop_);
  timed_out_ = false;
  // One deadline for the connection and the stream: a server that takes the connection
  // but never answers would otherwise hold the window host up for its own long timeout.
  pa_time_event* deadline = pa_context_rttime_new(
      context_, pa_rtclock_now() + static_cast<pa_usec_t>(timeout.count()) * PA_USEC_PER_MSEC,
      [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
        auto* output = static_cast<PulseOutput*>(self);
        output->timed_out_ = true;
        pa_threaded_mainloop_signal(output->loop_, 0);
      },
      this);
  auto finish = [&](bool ok, const char* what) {
    if (deadline != nullptr) pa_threaded_mainloop_get_api(loop_)->time_free(deadline);
    if (ok) open_ = true;
    pa_threaded_mainloop_unlock(loop_);
    return ok ? true : fail(what, error);
  };
  // A server that is not there is an answer at once: never start one.
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    return finish(false, "cannot connect to the sound server");
  for (;;) {
    const pa_context_state_t state = pa_context_get_state(context_);
    if (state == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(state)) return finish(false, "cannot connect to the sound server");
    if (timed_out_) return finish(false, "the sound server does not answer");
    pa_threaded_mainloop_wait(loop_);
  }

  if (!connect_stream(true)) return finish(false, "cannot open a stream on the sound server");
  for (;;) {
    const pa_stream_state_t state = pa_stream_get_state(stream_);
    if (state == PA_STREAM_READY) break;
    if (!PA_STREAM_IS_GOOD(state)) return finish(false, "cannot open a stream on the sound server");
    if (timed_out_) return finish(false, "the sound server does not answer");
    pa_threaded_mainloop_wait(loop_);
  }
  const pa_buffer_attr* got = pa_stream_get_buffer_attr(stream_);
  block_samples_ = static_cast<std::uint32_t>(std::max<std::size_t>(got->minreq / kSampleBytes, 1));
  return finish(true, nullptr);
}

bool PulseOutput::connect_stream(bool corked) {
  const pa_sample_spec format{PA_SAMPLE_S16NE, platform::kSampleRate, 1};
  pa_proplist* role = properties(PA_PROP_MEDIA_ROLE, "game");
  stream_ = pa_stream_new_with_proplist(context_, "heshbon", &format, nullptr, role);
  pa_proplist_free(role);
  if (stream_ == nullptr) return false;
  pa_stream_set_state_callback(stream_, &PulseOutput::on_stream_state, this);
  pa_stream_set_write_callback(stream_, &PulseOutput::on_write, this);
  // The server asks for a block whenever a block's room has come free in its buffer of
  // the stream (two blocks), and the sink adds a latency of its own: a block rendered now
  // starts playing after about one block and the sink's latency.
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(2 * kBlockSamples * kSampleBytes);
  attr.prebuf = static_cast<std::uint32_t>(-1);  // plays once the buffer is full
  attr.minreq = static_cast<std::uint32_t>(kBlockSamples * kSampleBytes);
  attr.fragsize = static_cast<std::uint32_t>(-1);
  return pa_stream_connect_playback(stream_, nullptr, &attr, corked ? PA_STREAM_START_CORKED : PA_STREAM_NOFLAGS,
                                    nullptr, nullptr) >= 0;
}

void PulseOutput::drop_stream() {
  if (stream_ == nullptr) return;
  pa_stream_set_write_callback(stream_, nullptr, nullptr);
  pa_stream_set_state_callback(stream_, nullptr, nullptr);
  pa_stream_disconnect(stream_);
  pa_stream_unref(stream_);
  stream_ = nullptr;
}

void PulseOutput::play() {
  if (loop_ == nullptr) return;
  pa_threaded_mainloop_lock(loop_);
  if (open_ && !dead_ && !playing_) {
    playing_ = true;
    // The server asked for its first buffer while the stream stood paused.
    const std::size_t room = pa_stream_writable_size(stream_);
    if (room != static_cast<std::size_t>(-1)) fill(room);
    if (pa_operation* op = pa_stream_cork(stream_, 0, nullptr, nullptr)) pa_operation_unref(op);
  }
  pa_threaded_mainloop_unlock(loop_);
}

void PulseOutput::pause() {
  if (loop_ == nullptr) return;
  pa_threaded_mainloop_lock(loop_);
  if (open_ && !dead_ && playing_ && !paused_) {
    paused_ = true;
    // Closed, not corked: a stream the server keeps, even corked, holds its sink at the
    // stream's small latency, waking the server thousands of times a second.
    drop_stream();
  }
  pa_threaded_mainloop_unlock(loop_);
}

void PulseOutput::resume() {
  if (loop_ == nullptr) return;
  pa_threaded_mainloop_lock(loop_);
  if (open_ && !dead_ && playing_ && paused_) {
    paused_ = false;
    // A new stream, playing from its first request (a failure to make one is a loss).
    if (!connect_stream(false)) report_lost();
  }
  pa_threaded_mainloop_unlock(loop_);
}

void PulseOutput::close() {
  if (loop_ == nullptr) return;
  pa_threaded_mainloop_lock(loop_);
  dead_ = true;
  drop_stream();
  if (context_ != nullptr) {
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
  }
  pa_threaded_mainloop_unlock(loop_);
  // Joins the loop's thread: nothing of this output runs after it.
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
  loop_ = nullptr;
  open_ = playing_ = paused_ = dead_ = false;
  block_samples_ = 0;
  render_ = nullptr;
  lost_ = nullptr;
}

void PulseOutput::lock() { pa_threaded_mainloop_lock(loop_); }

void PulseOutput::unlock() { pa_threaded_mainloop_unlock(loop_); }

void PulseOutput::on_context_state(pa_context* context, void* self) {
  auto* output = static_cast<PulseOutput*>(self);
  if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) output->report_lost();
  pa_threaded_mainloop_signal(output->loop_, 0);
}

void PulseOutput::on_stream_state(pa_stream* stream, void* self) {
  auto* output = static_cast<PulseOutput*>(self);
  if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) output->report_lost();
  pa_threaded_mainloop_signal(output->loop_, 0);
}

void PulseOutput::on_write(pa_stream*, std::size_t bytes, void* self) { static_cast<PulseOutput*>(self)->fill(bytes); }

void PulseOutput::fill(std::size_t bytes) {
  // Until play(), and while paused, the request waits: play() and resume() fill what the
  // server asked for.
  if (!playing_ || paused_ || dead_) return;
  while (bytes >= kSampleBytes) {
    void* data = nullptr;
    std::size_t size = bytes;
    if (pa_stream_begin_write(stream_, &data, &size) < 0 || data == nullptr || size < kSampleBytes) {
      report_lost();
      return;
    }
    size = std::min(size, bytes) / kSampleBytes * kSampleBytes;
    // A block at a time, however much the server asks for (it asks for its whole buffer
    // when the stream starts): the stream's time moves on a block a render.
    auto* samples = static_cast<std::int16_t*>(data);
    const std::size_t count = size / kSampleBytes;
    const std::size_t block = std::max<std::size_t>(block_samples_, 1);
    for (std::size_t i = 0; i < count; i += block) render_(std::span(samples + i, std::min(block, count - i)));
    if (pa_stream_write(stream_, data, size, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
      report_lost();
      return;
    }
    bytes -= size;
  }
}

void PulseOutput::report_lost() {
  // Before open() has succeeded a failure is open()'s to report; after close() began,
  // nobody listens.
  if (!open_ || dead_) return;
  dead_ = true;
  if (lost_) lost_();
}

bool PulseOutput::fail(const char* what, std::string* error) {
  std::string reason = what;
  if (context_ != nullptr && pa_context_errno(context_) != PA_OK) {
    reason += ": ";
    reason += pa_strerror(pa_context_errno(context_));
  }
  close();
  if (error != nullptr) *error = reason;
  return false;
}

}  // namespace heshbon::host
