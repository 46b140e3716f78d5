// Stand-in for the kit until the sound card is connected: no card answers, and the FM
// functions only report what they were asked to do.
#include "platform/machine.h"
#include "sound/kit.h"

namespace heshbon {

using platform::Event;
using platform::machine;

int SBC_CHECK_CARD() { return 0; }
int SBC_SCAN_CARD() {
  _CT_IO_ADDX = 0x210;
  return 0;
}
int SBC_SCAN_INT() { return 0; }
int SBC_DSP_RESET() { return 1; }

int SBFD_INIT() {
  machine().emit(Event("fm").str("op", "init"));
  return 0;
}
void SBFD_INSTRUMENT(std::span<const std::uint8_t> /*records*/) { machine().emit(Event("fm").str("op", "instrument")); }
void SBFD_NOTE_ON(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity) {
  machine().emit(Event("fm").str("op", "note_on").num("ch", channel).num("note", note).num("vel", velocity));
}
void SBFD_NOTE_OFF(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity) {
  machine().emit(Event("fm").str("op", "note_off").num("ch", channel).num("note", note).num("vel", velocity));
}
void SBFD_PROGRAM_CHANGE(std::uint8_t channel, std::uint8_t program) {
  machine().emit(Event("fm").str("op", "program").num("ch", channel).num("prog", program));
}
void SBFD_MUSIC_OFF() { machine().emit(Event("fm").str("op", "music_off")); }
void SBFD_RESET() { machine().emit(Event("fm").str("op", "reset")); }

}  // namespace heshbon
