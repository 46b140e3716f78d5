// The kit's card functions: the card check, the scan for its port and its interrupt
// line, and the voice processor's reset.
#include <array>
#include <cstdio>

#include "platform/system.h"
#include "program/sound/kit.h"
#include "program/sound/kit_io.h"

namespace heshbon::kit {

namespace {

constexpr std::uint16_t kDspReset = 0x6, kDspReadData = 0xA, kDspWrite = 0xC, kDspReadStatus = 0xE;
// Status reads before the voice processor is taken as silent (reads take about a
// microsecond each on the bus, so this is a wait of a hundred microseconds or so).
constexpr int kDspPolls = 100;
// Timer 1 of the FM chip runs out after 80 us with the count FFh; the wait gives it a
// little more.
constexpr std::uint32_t kFmTimerWait = 120;  // timer 0 clocks, about 100 us

}  // namespace

bool dsp_reset(std::uint16_t port) {
  PortOut(port + kDspReset, 1);
  PortIn(port + kDspReset);  // the reset line is held for a bus cycle or two
  PortOut(port + kDspReset, 0);
  for (int i = 0; i < kDspPolls; ++i) {
    if (PortIn(port + kDspReadStatus) & 0x80) return PortIn(port + kDspReadData) == 0xAA;
  }
  return false;
}

void dsp_write(std::uint16_t port, std::uint8_t value) {
  for (int i = 0; i < kDspPolls && (PortIn(port + kDspWrite) & 0x80); ++i) {
  }
  PortOut(port + kDspWrite, value);
}

void fm_write(std::uint16_t fm_port, std::uint8_t reg, std::uint8_t value) {
  PortOut(fm_port, reg);
  PortOut(fm_port + 1, value);
}

bool fm_detect(std::uint16_t fm_port) {
  fm_write(fm_port, 0x04, 0x60);  // mask both timers
  fm_write(fm_port, 0x04, 0x80);  // clear their flags
  const std::uint8_t before = PortIn(fm_port);
  fm_write(fm_port, 0x02, 0xFF);  // timer 1 runs out after one step
  fm_write(fm_port, 0x04, 0x21);  // start timer 1
  // Timer 0 restarts its count at the standard rate and times the wait.
  PortOut(0x43, 0x36);
  PortOut(0x40, 0x00);
  PortOut(0x40, 0x00);
  WaitTimer0(kFmTimerWait);
  const std::uint8_t after = PortIn(fm_port);
  fm_write(fm_port, 0x04, 0x60);
  fm_write(fm_port, 0x04, 0x80);
  return (before & 0xE0) == 0x00 && (after & 0xE0) == 0xC0;
}

std::string port_text(std::uint16_t port) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%x", static_cast<unsigned>(port));
  return buf;
}

void card_event(std::string_view op, std::uint16_t port, int result) {
  ReportEvent(
      platform::Event(platform::EventKind::kCard).str("op", op).str("port", port_text(port)).num("result", result));
}

namespace {

int check_card(std::uint16_t port) {
  if (!dsp_reset(port)) return 0;
  int result = 4;
  const FmGuard guard;
  if (guard && fm_detect(port + 8)) result |= 2;
  return result;
}

// The interrupt scan: a handler on each candidate line notes which one the card raised.
std::atomic<int> g_scan_line{0};
std::atomic<std::uint16_t> g_scan_port{0x220};

template <int Line>
void scan_handler() {
  PortIn(g_scan_port.load() + kDspReadStatus);  // acknowledge the card
  PortOut(0x20, 0x20);                          // end of interrupt
  int none = 0;
  g_scan_line.compare_exchange_strong(none, Line);
}

// The card answers on the audio side, a stream latency later: the scan waits for it
// in steps of 100 us, a quarter of a second at most.
constexpr int kScanWaits = 2500;
constexpr std::uint32_t kScanStep = 119;  // timer 0 clocks

}  // namespace

}  // namespace heshbon::kit

namespace heshbon {

using namespace kit;

void KIT_STARTUP() {
  _CT_IO_ADDX = 0x220;
  _CT_INT_NUM = 7;
  _CT_VOICE_STATUS.store(0);
  fm_startup();
  voice_driver_startup();
}

int SBC_CHECK_CARD() {
  const int result = check_card(_CT_IO_ADDX);
  card_event("check", _CT_IO_ADDX, result);
  return result;
}

int SBC_SCAN_CARD() {
  int result = 0;
  for (std::uint16_t port : {0x220, 0x230, 0x240, 0x250, 0x260, 0x210}) {
    _CT_IO_ADDX = port;
    result = check_card(port);
    if (result != 0) break;
  }
  card_event("scan_card", _CT_IO_ADDX, result);
  return result;
}

int SBC_SCAN_INT() {
  const std::uint16_t port = _CT_IO_ADDX;
  int line = 0;
  if (dsp_reset(port)) {
    static constexpr std::array<int, 4> kLines = {2, 3, 5, 7};
    static constexpr std::array<platform::InterruptHandler, 4> kHandlers = {scan_handler<2>, scan_handler<3>,
                                                                            scan_handler<5>, scan_handler<7>};
    std::array<platform::InterruptHandler, 4> saved{};
    g_scan_port.store(port);
    g_scan_line.store(0);
    for (std::size_t i = 0; i < kLines.size(); ++i) {
      saved[i] = GetIntVec(0x08 + kLines[i]);
      SetIntVec(0x08 + kLines[i], kHandlers[i]);
    }
    dsp_write(port, 0xF2);  // the card raises its interrupt
    for (int i = 0; i < kScanWaits && g_scan_line.load() == 0; ++i) WaitTimer0(kScanStep);
    for (std::size_t i = 0; i < kLines.size(); ++i) SetIntVec(0x08 + kLines[i], saved[i]);
    line = g_scan_line.load();
  }
  if (line != 0) _CT_INT_NUM = static_cast<std::uint16_t>(line);
  card_event("scan_int", port, line);
  return line;
}

int SBC_DSP_RESET() {
  const int result = dsp_reset(_CT_IO_ADDX) ? 0 : 1;
  card_event("dsp_reset", _CT_IO_ADDX, result);
  return result;
}

}  // namespace heshbon
