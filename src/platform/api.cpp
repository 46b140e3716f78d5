// The runtime the program calls (graph.h, crt.h, system.h), each call served by the machine
// bound at the time (MachineScope): the graphics calls on its screen, the keyboard, the
// speaker, delays and the time of day, the console lines, random numbers and the command
// line, the DOS file handles and record files on its data folders, and the ports and
// interrupt vectors. Each is a thin translation to the machine's own members, reporting
// what a host or a test may observe as an event.
#include <algorithm>
#include <cstdint>

#include "platform/crt.h"
#include "platform/graph.h"
#include "platform/image_format.h"
#include "platform/machine.h"
#include "platform/system.h"

namespace heshbon {

using platform::Event;
using platform::machine;
using platform::RunTimeError;

// ---- graphics ----

void InitGraph(int& driver, int& mode, std::string_view /*path*/) {
  // The caller's driver and mode are overwritten whatever they held, and the path is ignored.
  driver = 9;  // VGA
  mode = 2;    // 640x480, 16 colours
  machine().screen().reset();
  machine().emit(Event(platform::EventKind::kGraph).str("op", "open"));
}

// Only reports the closing; the screen keeps its contents and settings.
void CloseGraph() { machine().emit(Event(platform::EventKind::kGraph).str("op", "close")); }

void ClearDevice() { machine().screen().clear(); }
void SetColor(int color) { machine().screen().set_color(color); }
void SetFillStyle(int pattern, int color) { machine().screen().set_fill(pattern, color); }
void SetLineStyle(int style, unsigned pattern, int thickness) {
  machine().screen().set_line(style, pattern, thickness);
}
// Only the size has an effect; font and direction are accepted and ignored.
void SetTextStyle(int /*font*/, int /*direction*/, int size) { machine().screen().set_text_size(size); }
void OutTextXY(int x, int y, std::string_view text) { machine().screen().out_text(x, y, text); }
void Bar(int x1, int y1, int x2, int y2) { machine().screen().bar(x1, y1, x2, y2); }
void Rectangle(int x1, int y1, int x2, int y2) { machine().screen().rectangle(x1, y1, x2, y2); }
void Line(int x1, int y1, int x2, int y2) { machine().screen().line(x1, y1, x2, y2); }

// Both corners belong to the image and may come in either order: x from 10 to 3 is 8 pixels wide.
// The result has 16 bits, so the area must be small enough for its size to fit.
std::uint16_t ImageSize(int x1, int y1, int x2, int y2) {
  return static_cast<std::uint16_t>(platform::image::size_for(std::abs(x2 - x1) + 1, std::abs(y2 - y1) + 1));
}

void GetImage(int x1, int y1, int x2, int y2, std::span<std::uint8_t> buf) {
  machine().screen().get_image(x1, y1, x2, y2, buf);
}

// The operation is ignored: whatever op says, the image is put the same way.
void PutImage(int x, int y, std::span<const std::uint8_t> buf, int /*op*/) { machine().screen().put_image(x, y, buf); }

int GetMaxX() { return platform::kScreenWidth - 1; }
int GetMaxY() { return platform::kScreenHeight - 1; }
int GetMaxColor() { return 15; }

// ---- keyboard, speaker, time, console ----

char ReadKey() { return static_cast<char>(machine().read_key()); }
bool KeyPressed() { return machine().key_pressed(); }
void Sound(unsigned hz) { machine().sound(hz); }
void NoSound() { machine().no_sound(); }
void Delay(unsigned ms) { machine().delay(ms); }
void WriteLine(std::string_view text) { machine().emit(Event(platform::EventKind::kConsole).str("text", text)); }

// ---- random numbers, command line ----

int Random(int n) { return machine().random(n); }
void Randomize() { machine().randomize(); }
// A reference into the bound machine, so the program can set the seed as well as read it; one kept
// for later still refers to that machine after another is bound.
std::uint32_t& RandSeed() { return machine().rand_seed; }

// Parses spaces, a sign, an optional $ for hexadecimal, then digits up to the end of the text. On
// success code is 0; otherwise the result is 0 and code is the position, counted from 1, where
// parsing stopped: "12x" gives 3.
std::int16_t Val(std::string_view text, std::int16_t& code) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  // The sign comes before the $: "-$10" is -16, while "$-1" stops at the minus with code 2.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  // Remembered to tell a text without digits from a zero: "-" ends with i still here and fails
  // with code 2.
  const std::size_t digits_from = i;
  long value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int d = -1;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    if (d < 0) break;
    value = value * base + d;
    // Stopping here keeps value far from overflowing a 32-bit long, and leaves i on the digit that
    // went too far: "99999" fails with code 5.
    if (value > 65536) break;
  }
  const long signed_value = negative ? -value : value;
  // Decimal numbers must fit the signed range, so -32768 passes and 32768 does not; hexadecimal
  // ones are checked before the sign, up to $FFFF.
  const bool fits = base == 16 ? value <= 0xFFFF : signed_value >= -32768 && signed_value <= 32767;
  if (i == digits_from || i < text.size() || !fits) {
    code = static_cast<std::int16_t>(std::min<std::size_t>(i + 1, 32767));
    return 0;
  }
  code = 0;
  // Hexadecimal digits give the 16-bit pattern: $FFFF is -1.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(signed_value & 0xFFFF));
}

int ParamCount() { return static_cast<int>(machine().params().size()); }

std::string ParamStr(int n) {
  const auto& p = machine().params();
  // Arguments count from 1, so n = 1 is p[0]; 0 and numbers past the last give an empty string.
  if (n < 1 || static_cast<std::size_t>(n) > p.size()) return {};
  return p[static_cast<std::size_t>(n) - 1];
}

// ---- DOS files ----

std::uint16_t DosOpen(std::string_view name, bool& failed) {
  const auto h = machine().files().open(name);
  // Failed opens are reported too, with ok false. The caller must go by failed, since the 0
  // returned then is no sign of its own.
  machine().emit(Event(platform::EventKind::kOpen).str("file", name).flag("ok", h.has_value()));
  failed = !h.has_value();
  return h.value_or(0);
}

void DosClose(std::uint16_t handle) { machine().files().close(handle); }

long DosRead(std::uint16_t handle, std::span<std::uint8_t> buf, int& error) {
  const auto got = machine().files().read(handle, buf, &error);
  // The count may be less than the buffer holds; -1 means the read failed.
  return got ? static_cast<long>(*got) : -1;
}

bool DosSeek(std::uint16_t handle, std::uint64_t offset, int& error) {
  return machine().files().seek(handle, offset, &error);
}

std::string DosHandleName(std::uint16_t handle) { return machine().files().name_of(handle); }

void ReportEvent(const Event& event) { machine().emit(event); }

void SetVoiceSounding(bool sounding) { machine().set_voice_playing(sounding); }

bool ResetFile(RecFile& f, std::string_view name, std::uint16_t record_size) {
  bool failed = false;
  const std::uint16_t h = DosOpen(name, failed);
  f.name = std::string(name);
  f.record_size = record_size;
  // -1 marks a file that is not open. A failed open does not throw here, but the later record
  // calls on f do, through open_handle, with the name stored above.
  f.handle = failed ? -1 : h;
  return !failed;
}

// The record calls below get their handle here, so using a file that is not open ends in error 103
// before the machine's files are touched.
static std::uint16_t open_handle(const RecFile& f) {
  if (f.handle < 0) throw RunTimeError{103, f.name};
  return static_cast<std::uint16_t>(f.handle);
}

void BlockRead(RecFile& f, std::span<std::uint8_t> buf, std::uint32_t count) {
  const std::uint16_t h = open_handle(f);
  const std::size_t want = static_cast<std::size_t>(count) * f.record_size;
  // Has to come before buf.first(want), which requires want to be within the buffer: 3 records of
  // 128 bytes need 384.
  if (want > buf.size()) throw RunTimeError{100, f.name};  // never read past the buffer
  const auto got = machine().files().read(h, buf.first(want));
  // A short read counts as a failure: the caller gets all the records it asked for or an
  // exception, though part of buf may have been written by then.
  if (!got || *got < want) throw RunTimeError{100, f.name};
}

void SeekRecord(RecFile& f, std::int32_t record) {
  const std::uint16_t h = open_handle(f);
  // A negative record is refused before the cast, which would turn it into a huge offset. The
  // product is taken in 64 bits, as record 20,000,000 of 128 bytes lies past 2 GB.
  if (record < 0 || !machine().files().seek(h, static_cast<std::uint64_t>(record) * f.record_size))
    throw RunTimeError{100, f.name};
}

std::int32_t FileSizeRecords(RecFile& f) {
  const std::uint16_t h = open_handle(f);
  const auto size = machine().files().size(h);
  if (!size) throw RunTimeError{100, f.name};
  // Only whole records count: 1000 bytes of 128-byte records are 7. The cap keeps a huge file from
  // turning negative in the result.
  return static_cast<std::int32_t>(std::min<std::uint64_t>(*size / f.record_size, INT32_MAX));
}

void CloseFile(RecFile& f) {
  const std::uint16_t h = open_handle(f);
  // Marked closed before the close is tried, so f is not left holding a stale handle if that
  // fails; closing it again throws 103.
  f.handle = -1;
  if (!machine().files().close(h)) throw RunTimeError{103, f.name};
}

// ---- ports and interrupt vectors ----

void PortOut(std::uint16_t port, std::uint8_t value) { machine().port_out(port, value); }
std::uint8_t PortIn(std::uint16_t port) { return machine().port_in(port); }

platform::InterruptHandler GetIntVec(int interrupt) {
  if (interrupt == 0x1C) return machine().timer().user_tick_vector();
  if (interrupt >= 0x09 && interrupt <= 0x0F) return machine().irq_vector(interrupt - 0x08);
  return nullptr;
}

void SetIntVec(int interrupt, platform::InterruptHandler handler) {
  // A null handler changes nothing, so a program may put back what GetIntVec gave it even where
  // that was null.
  if (handler == nullptr) return;
  if (interrupt == 0x1C) machine().timer().set_user_tick_vector(handler);
  if (interrupt >= 0x09 && interrupt <= 0x0F) machine().set_irq_vector(interrupt - 0x08, handler);
}

void DmaSetup(int channel, std::span<const std::uint8_t> block) { machine().dma(channel).setup(block); }

std::size_t DmaRemaining(int channel) { return machine().dma(channel).remaining(); }

void WaitTimer0(std::uint32_t clocks) { machine().wait_timer_clocks(clocks); }

}  // namespace heshbon
