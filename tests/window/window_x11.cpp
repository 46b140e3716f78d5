/*
 * Two jobs for window tests: talking to a window over X as other desktop programs do, and turning
 * an xwd dump into plain pixels. The close requests each load Xlib, open a connection, send one
 * client message and shut both again. The ping object instead keeps one connection for its
 * lifetime, because it has to hear events that come back; its waits share one event reader, which
 * records what it sees in flags that outlast the call. The dump reader uses no X connection at
 * all, only the file's bytes.
 */
#include "window_x11.h"

#include <dlfcn.h>
#include <poll.h>

#include <fstream>
#include <iterator>

// Xlib is loaded at run time, so the tests need its header but do not link it.
#include <X11/Xlib.h>

namespace heshbon::test {

namespace {

// Sends a client message about the window: to the window itself, or to the root window
// (as the window manager's protocol asks).
bool send_client_message(unsigned long window, const char* type, bool to_root, std::string* error) {
  void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    *error = "cannot load libX11.so.6";
    return false;
  }
  using OpenFn = Display* (*)(const char*);
  using InternFn = Atom (*)(Display*, const char*, Bool);
  using SendFn = Status (*)(Display*, Window, Bool, long, XEvent*);
  using SyncFn = int (*)(Display*, Bool);
  using CloseFn = int (*)(Display*);
  const auto open = reinterpret_cast<OpenFn>(dlsym(lib, "XOpenDisplay"));
  const auto intern = reinterpret_cast<InternFn>(dlsym(lib, "XInternAtom"));
  const auto send = reinterpret_cast<SendFn>(dlsym(lib, "XSendEvent"));
  const auto sync = reinterpret_cast<SyncFn>(dlsym(lib, "XSync"));
  const auto close = reinterpret_cast<CloseFn>(dlsym(lib, "XCloseDisplay"));
  bool ok = false;
  if (open == nullptr || intern == nullptr || send == nullptr || sync == nullptr || close == nullptr) {
    *error = "libX11.so.6 lacks a function";
  } else if (Display* display = open(nullptr); display == nullptr) {
    *error = "cannot open the display";
  } else {
    // The same event serves both routes; the payload and the addressee differ. A message to the
    // window carries WM_DELETE_WINDOW in its first slot, while one to the root window has the
    // action in its message type and still names the target in the event's window field.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = intern(display, type, False);
    e.xclient.format = 32;
    if (to_root) {
      e.xclient.data.l[0] = CurrentTime;
      e.xclient.data.l[1] = 2;  // from a pager
      // The window manager listens on the root window with these masks, so they are what brings
      // the event to it.
      ok = send(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &e) != 0;
    } else {
      e.xclient.data.l[0] = static_cast<long>(intern(display, "WM_DELETE_WINDOW", False));
      e.xclient.data.l[1] = CurrentTime;
      // With an empty mask the server delivers the event to the client that created the window,
      // whatever events that client selected.
      ok = send(display, window, False, NoEventMask, &e) != 0;
    }
    // XSendEvent only queues the request; the sync pushes it out and waits until the server has
    // processed it. Success therefore means the message was sent, not that the window closed.
    sync(display, False);
    close(display);
    if (!ok) *error = "XSendEvent failed";
  }
  dlclose(lib);
  return ok;
}

}  // namespace

bool ask_window_to_close(unsigned long window, std::string* error) {
  return send_client_message(window, "WM_PROTOCOLS", false, error);
}

bool ask_window_manager_to_close(unsigned long window, std::string* error) {
  return send_client_message(window, "_NET_CLOSE_WINDOW", true, error);
}

// Keeps Xlib's types out of the header. Only the functions needed after construction are stored
// here; a null display marks an object whose setup failed.
struct WindowPing::X {
  void* lib = nullptr;
  Display* display = nullptr;
  Atom protocols = 0;
  Atom ping = 0;
  int (*close)(Display*) = nullptr;
  Status (*send)(Display*, Window, Bool, long, XEvent*) = nullptr;
  int (*flush)(Display*) = nullptr;
  int (*pending)(Display*) = nullptr;
  int (*next)(Display*, XEvent*) = nullptr;
};

// Failure leaves the display null and the reason in error_; ping() then returns nothing and
// hidden() returns false at once.
WindowPing::WindowPing(unsigned long window) : x_(std::make_unique<X>()), window_(window) {
  x_->lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (x_->lib == nullptr) {
    error_ = "cannot load libX11.so.6";
    return;
  }
  const auto open = reinterpret_cast<Display* (*)(const char*)>(dlsym(x_->lib, "XOpenDisplay"));
  const auto intern = reinterpret_cast<Atom (*)(Display*, const char*, Bool)>(dlsym(x_->lib, "XInternAtom"));
  const auto select = reinterpret_cast<int (*)(Display*, Window, long)>(dlsym(x_->lib, "XSelectInput"));
  const auto sync = reinterpret_cast<int (*)(Display*, Bool)>(dlsym(x_->lib, "XSync"));
  x_->close = reinterpret_cast<int (*)(Display*)>(dlsym(x_->lib, "XCloseDisplay"));
  x_->send = reinterpret_cast<Status (*)(Display*, Window, Bool, long, XEvent*)>(dlsym(x_->lib, "XSendEvent"));
  x_->flush = reinterpret_cast<int (*)(Display*)>(dlsym(x_->lib, "XFlush"));
  x_->pending = reinterpret_cast<int (*)(Display*)>(dlsym(x_->lib, "XPending"));
  x_->next = reinterpret_cast<int (*)(Display*, XEvent*)>(dlsym(x_->lib, "XNextEvent"));
  if (open == nullptr || intern == nullptr || select == nullptr || sync == nullptr || x_->close == nullptr ||
      x_->send == nullptr || x_->flush == nullptr || x_->pending == nullptr || x_->next == nullptr) {
    error_ = "libX11.so.6 lacks a function";
    return;
  }
  x_->display = open(nullptr);
  if (x_->display == nullptr) {
    error_ = "cannot open the display";
    return;
  }
  x_->protocols = intern(x_->display, "WM_PROTOCOLS", False);
  x_->ping = intern(x_->display, "_NET_WM_PING", False);
  // The answer goes to the root window, to whoever follows its children's changes.
  select(x_->display, DefaultRootWindow(x_->display), SubstructureNotifyMask);
  // A window manager may put the window inside a frame, so that it is no longer a child of the
  // root; its unmapping is then reported only through a selection on the window itself.
  select(x_->display, window_, StructureNotifyMask);
  // Both selections are in force at the server before the constructor returns, so an unmapping or
  // answer right afterwards is not missed.
  sync(x_->display, False);
}

WindowPing::~WindowPing() {
  // Xlib ends the process on a connection whose server has gone: that one is left open.
  if (x_->display != nullptr && !gone_) x_->close(x_->display);
  if (x_->lib != nullptr) dlclose(x_->lib);
}

// Each ping has its own serial, so a late answer is not taken for a newer one: if ping 1 times out
// and its answer arrives during ping 2, 1 differs from 2 and the event is dropped.
std::optional<std::chrono::steady_clock::duration> WindowPing::ping(std::chrono::milliseconds limit) {
  if (x_->display == nullptr || gone_) return std::nullopt;
  const long serial = ++serial_;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window_;
  e.xclient.message_type = x_->protocols;
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(x_->ping);
  e.xclient.data.l[1] = serial;  // the ping's time stamp, which the answer carries back
  e.xclient.data.l[2] = static_cast<long>(window_);
  const auto sent = std::chrono::steady_clock::now();
  if (x_->send(x_->display, window_, False, NoEventMask, &e) == 0) return std::nullopt;
  x_->flush(x_->display);
  for (const auto until = sent + limit;;) {
    // Xlib's queue is emptied before polling, since events it has already read no longer make the
    // socket readable.
    if (take_events(serial)) return std::chrono::steady_clock::now() - sent;
    if (gone_) return std::nullopt;
    // Rounded up, so 0.4 ms left polls for 1 ms instead of giving up early; zero or less means the
    // deadline has passed.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fd{ConnectionNumber(x_->display), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left.count()));
  }
}

// The flag is never reset, so an unmapping noted during an earlier ping() counts immediately, even
// if the server has gone since.
bool WindowPing::hidden(std::chrono::milliseconds limit) {
  if (x_->display == nullptr) return false;
  for (const auto until = std::chrono::steady_clock::now() + limit;;) {
    take_events(0);
    if (hidden_) return true;
    if (gone_) return false;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{ConnectionNumber(x_->display), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left.count()));
  }
}

// The hang-up test comes before any Xlib call because Xlib would end the test process on a broken
// connection.
bool WindowPing::take_events(long serial) {
  bool answered = false;
  // The X server gone (it ends with heshbon): nothing more to read.
  pollfd fd{ConnectionNumber(x_->display), POLLIN, 0};
  if (gone_ || (poll(&fd, 1, 0) == 1 && (fd.revents & (POLLHUP | POLLERR)) != 0)) {
    gone_ = true;
    return false;
  }
  // Reads on after a match, so an unmapping queued behind the answer is still recorded. Serial 0,
  // passed by hidden(), matches no answer.
  while (x_->pending(x_->display) > 0) {
    XEvent got{};
    x_->next(x_->display, &got);
    if (got.type == UnmapNotify && got.xunmap.window == window_) hidden_ = true;
    if (got.type == ClientMessage && got.xclient.message_type == x_->protocols &&
        static_cast<Atom>(got.xclient.data.l[0]) == x_->ping && got.xclient.data.l[1] == serial && serial != 0)
      answered = true;
  }
  return answered;
}

namespace {
// Header words are big-endian whatever the host: bytes 00 00 06 40 give 1600.
std::uint32_t big_endian32(const unsigned char* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
// Position of the mask's lowest set bit: 0x00FF00 gives 8. An empty mask gives 0 instead of
// looping forever.
int mask_shift(std::uint32_t mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}
}  // namespace

// out is written only once all checks have passed, so a failed read leaves it as it was.
bool read_xwd(const std::filesystem::path& path, XwdImage& out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> d{std::istreambuf_iterator<char>(in), {}};
  if (d.size() < 100) {
    *error = "no window dump in " + path.string();
    return false;
  }
  std::uint32_t h[25];
  for (int i = 0; i < 25; ++i) h[i] = big_endian32(&d[static_cast<std::size_t>(i) * 4]);
  const std::uint32_t header_size = h[0], format = h[2], width = h[4], height = h[5], byte_order = h[7],
                      bits_per_pixel = h[11], bytes_per_line = h[12], red = h[14], green = h[15], blue = h[16],
                      ncolors = h[19];
  // ZPixmap of a true-colour visual, 24 or 32 bits a pixel.
  if (format != 2 || (bits_per_pixel != 24 && bits_per_pixel != 32) || width > 8192 || height > 8192 ||
      ncolors > 65536) {
    *error = "unexpected window dump format";
    return false;
  }
  // Pixels follow the header and a colour table of 12 bytes an entry, which is skipped because
  // true-colour pixels carry their own channels.
  const std::size_t start = header_size + std::size_t{ncolors} * 12;
  const std::size_t bytes = bits_per_pixel / 8;
  // Rows may be padded, hence the separate stride: three 24-bit pixels fill 9 bytes but may occupy
  // 12. This check keeps the pixel loop's reads inside the file.
  if (bytes_per_line < width * bytes || start + std::size_t{bytes_per_line} * height > d.size()) {
    *error = "window dump too short";
    return false;
  }
  out.width = static_cast<int>(width);
  out.height = static_cast<int>(height);
  out.rgb.assign(std::size_t{width} * height, 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const unsigned char* p = &d[start + std::size_t{y} * bytes_per_line + x * bytes];
      std::uint32_t v = 0;
      for (std::size_t i = 0; i < bytes; ++i) {
        // Assembles the value from its most significant byte down: with byte order 0, the bytes 33
        // 22 11 00 are taken backwards and give 0x00112233.
        const std::size_t k = byte_order == 0 ? bytes - 1 - i : i;  // 0: least significant byte first
        v = v << 8 | p[k];
      }
      const std::uint32_t r = (v & red) >> mask_shift(red), g = (v & green) >> mask_shift(green),
                          b = (v & blue) >> mask_shift(blue);
      out.rgb[std::size_t{y} * width + x] = r << 16 | g << 8 | b;
    }
  }
  return true;
}

}  // namespace heshbon::test
