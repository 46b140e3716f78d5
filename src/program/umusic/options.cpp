/*
 * Settles at start-up whether the tune goes to the FM synthesizer or the PC speaker and leaves the
 * answer in FM_ON, which the sequencer reads at each step. INIT_MUSIC runs the detection before it
 * hooks the timer, so the handler finds that choice made.
 */
#include "program/umusic/options.h"

#include <string>

#include "platform/crt.h"
#include "platform/system.h"
#include "program/sound/kit.h"
#include "program/umusic/instruments.h"
#include "program/umusic/sequencer.h"

namespace heshbon {

namespace {

constexpr int kCardFm = 2;  // the FM synthesizer's bit in a card check
constexpr int kFurtherChecks = 65;
constexpr unsigned kCheckWaitMs = 10;

}  // namespace

std::optional<std::uint16_t> card_port_switch(std::string_view param) {
  if (param.size() < 2 || param[0] != '/' || (param[1] != 'B' && param[1] != 'b')) return std::nullopt;
  // "/B240" gives 0x200 + 0x10 * 4 = 0x240; characters after the fifth are ignored.
  if (param.size() >= 5 && param[2] == '2' && param[3] >= '1' && param[3] <= '6' && param[4] == '0')
    return static_cast<std::uint16_t>(0x200 + 0x10 * (param[3] - '0'));
  return std::uint16_t{0x220};
}

bool is_speaker_switch(std::string_view param) { return param == "/S" || param == "/s"; }

void DETECT_SOUND() {
  const std::string first = ParamCount() >= 1 ? ParamStr(1) : std::string();
  int card = 0;
  if (const auto port = ParamCount() >= 1 ? card_port_switch(first) : std::nullopt) {
    _CT_IO_ADDX = *port;
    card = SBC_CHECK_CARD();
  } else {
    card = SBC_SCAN_CARD();
  }

  if (card == 0) {
    FM_ON = false;  // no card: no point in waiting
  } else {
    // A card may take a while before its FM synthesizer answers.
    FM_ON = (card & kCardFm) != 0;
    // Waits at most 65 * 10 = 650 ms, ending early once the FM bit shows.
    for (int check = 0; !FM_ON && check < kFurtherChecks; ++check) {
      Delay(kCheckWaitMs);
      FM_ON = (SBC_CHECK_CARD() & kCardFm) != 0;
    }
  }

  // Tested after detection, so "/S" still probes the card but skips the synthesizer's set-up
  // below.
  if (ParamCount() >= 1 && is_speaker_switch(first)) FM_ON = false;

  if (FM_ON) {
    SBFD_INIT();
    SBFD_INSTRUMENT(FM_INSTRUMENTS);
  }
}

void INIT_MUSIC() {
  PLAYING.store(false);
  DETECT_SOUND();
  TEMPO = 1.0;
  SET_TIMER0(1.0);
  HOOK_TIMER();
}

}  // namespace heshbon
