/*
 * Draws frames into memory shared with the X server and has the server copy them to a window.
 * After open() has connected, checked the pixel format and made the first image, the caller
 * alternates image(), which waits for the last frame's completion and gives the pixels, with
 * show(), which sends a part of them and marks the frame in flight. State owns the connection, the
 * graphics context and the shared segment; its destructor releases whichever of them exist, so an
 * open() that stops halfway cleans up too.
 */
#include "host/x11/shm_frame.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstddef>
#include <utility>

#include "host/x11/x11_window.h"

namespace heshbon::host {

struct ShmFrame::State {
  Display* display = nullptr;
  Window window = 0;
  Visual* visual = nullptr;
  int depth = 0;
  GC gc = nullptr;
  int completion = 0;  // the event type of a finished XShmPutImage
  XImage* image = nullptr;
  XShmSegmentInfo shm{};
  bool attached = false;
  bool in_flight = false;  // a frame handed over, its completion not yet seen

  // The wait comes first so that the server is done reading the segment before it is freed; the
  // connection closes last because the other steps send requests on it.
  ~State() {
    if (display == nullptr) return;
    wait_for_server();
    free_image();
    if (gc != nullptr) XFreeGC(display, gc);
    XCloseDisplay(display);
  }

  void wait_for_server() {
    // Only completions come on this connection: it asks for no other events. A request
    // that failed (the window gone) gets no completion.
    XEvent event;
    // XPending also reads errors, whose handler may set the gone flag. The 100 ms limit on poll
    // has that flag checked again even when nothing arrives.
    while (in_flight && !x11_window_gone()) {
      if (XPending(display) == 0) {
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, 100);
        continue;
      }
      XNextEvent(display, &event);
      if (event.type == completion) in_flight = false;
    }
    in_flight = false;
  }

  void free_image() {
    if (attached) {
      XShmDetach(display, &shm);
      XSync(display, False);  // the server lets go before the memory does
      attached = false;
    }
    if (image != nullptr) {
      image->data = nullptr;  // the shared memory, not Xlib's to free
      XDestroyImage(image);
      image = nullptr;
    }
    if (shm.shmaddr != nullptr && shm.shmaddr != reinterpret_cast<char*>(-1)) shmdt(shm.shmaddr);
    // Cleared so that a second call, or one after a half-finished make_image, neither detaches nor
    // unmaps twice.
    shm = XShmSegmentInfo{};
  }

  bool make_image(int width, int height) {
    free_image();
    if (width <= 0 || height <= 0) return false;
    image = XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &shm,
                            static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (image == nullptr) return false;
    // image() hands out 32-bit pixels and gives the pitch as bytes_per_line / 4, so each row must
    // hold a whole number of them.
    if (image->bits_per_pixel != 32 || image->bytes_per_line % 4 != 0) {
      free_image();
      return false;
    }
    const std::size_t bytes = static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(height);
    shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shm.shmid < 0) {
      free_image();
      return false;
    }
    shm.shmaddr = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
    if (shm.shmaddr == reinterpret_cast<char*>(-1)) {
      shmctl(shm.shmid, IPC_RMID, nullptr);
      free_image();
      return false;
    }
    image->data = shm.shmaddr;
    shm.readOnly = False;
    XSync(display, False);  // errors still to come are the attach's
    bool failed = false;
    Status status = 0;
    {
      // The sync inside the trap's scope brings a refusal back while it can still be caught; a
      // non-zero status alone does not mean the server accepted.
      const X11ErrorTrap trap;
      status = XShmAttach(display, &shm);
      XSync(display, False);
      failed = trap.caught();
    }
    // Removed now, the memory goes once both sides have let go, however the process ends.
    shmctl(shm.shmid, IPC_RMID, nullptr);
    attached = status != 0 && !failed;
    if (!attached) {
      free_image();
      return false;
    }
    return true;
  }
};

ShmFrame::ShmFrame(std::unique_ptr<State> state) : s_(std::move(state)) {}

ShmFrame::~ShmFrame() = default;

std::unique_ptr<ShmFrame> ShmFrame::open(std::uint64_t window, int width, int height, std::string* why) {
  auto s = std::make_unique<State>();
  s->display = XOpenDisplay(nullptr);
  if (s->display == nullptr) {
    *why = "cannot reach the X display";
    return nullptr;
  }
  if (XShmQueryExtension(s->display) == 0) {
    *why = "the X display shares no memory";
    return nullptr;
  }
  s->window = static_cast<Window>(window);
  // Watched before the first request that names the window, so that an error about it sets the
  // gone flag and does not end the process.
  watch_x11_window(window);
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(s->display, s->window, &attributes) == 0 || attributes.visual == nullptr) {
    *why = "cannot read the window's attributes";
    return nullptr;
  }
  const Visual* v = attributes.visual;
  if ((attributes.depth != 24 && attributes.depth != 32) || v->red_mask != 0xFF0000 || v->green_mask != 0xFF00 ||
      v->blue_mask != 0xFF) {
    *why = "the window's pixels are not 32-bit RGB";
    return nullptr;
  }
  s->visual = attributes.visual;
  s->depth = attributes.depth;
  s->gc = XCreateGC(s->display, s->window, 0, nullptr);
  s->completion = XShmGetEventBase(s->display) + ShmCompletion;
  if (!s->make_image(width, height)) {
    *why = "the X server cannot use this process's shared memory";
    return nullptr;
  }
  return std::unique_ptr<ShmFrame>(new ShmFrame(std::move(s)));
}

PixelTarget ShmFrame::image(int width, int height) {
  s_->wait_for_server();
  // If remaking fails, image stays null: show() then does nothing, and the next call here tries
  // again.
  if (s_->image == nullptr || s_->image->width != width || s_->image->height != height) {
    if (!s_->make_image(width, height)) return {};
  }
  return {reinterpret_cast<std::uint32_t*>(s_->image->data), s_->image->bytes_per_line / 4, width, height};
}

void ShmFrame::show(const ScreenRect& part) {
  if (s_->image == nullptr || part.w <= 0 || part.h <= 0) return;
  // True asks for the completion event that wait_for_server looks for; the flush sends the request
  // without waiting for a reply.
  XShmPutImage(s_->display, s_->window, s_->gc, s_->image, part.x, part.y, part.x, part.y,
               static_cast<unsigned>(part.w), static_cast<unsigned>(part.h), True);
  XFlush(s_->display);
  s_->in_flight = true;
}

}  // namespace heshbon::host
