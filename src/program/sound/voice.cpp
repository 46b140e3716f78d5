/*
 * Finds the sound card, starts its driver and plays clips while watching the keyboard. INIT_VOC
 * sets SW_VOC only after every start-up step has succeeded, and VC and VOICE_SHUTDOWN do nothing
 * without it. Playing a clip holds the caller until the driver's status returns to 0.
 */
#include "program/sound/voice.h"

#include <string>

#include "platform/crt.h"
#include "platform/system.h"
#include "program/registers.h"

namespace heshbon {

void INIT_VOC() {
  _CT_IO_ADDX = 0x210;
  // Each failed check moves on to the next address; once a card answers, the address stays put.
  // 260h is only tested by the check after the loop.
  for (std::uint16_t next : {0x220, 0x230, 0x240, 0x250, 0x260}) {
    if ((SBC_CHECK_CARD() & 4) == 0) _CT_IO_ADDX = next;
  }
  if ((SBC_CHECK_CARD() & 4) == 0) return;
  if (SBC_SCAN_INT() == 0) return;
  // Four units of 4096 bytes make a 16 KB buffer, played as two halves of 8 KB.
  if (CTVD_INIT(4) != 0) return;
  SW_VOC = true;
  CTVD_SPEAKER(0);  // the driver starts with the speaker output on
}

void VC(std::string_view file) {
  if (SWRM == '2' && SW_VOC) OUTPUT_FILE(file);
}

void OUTPUT_FILE(std::string_view file) {
  file = file.substr(0, 255);
  bool failed = false;
  const std::int16_t handle = GETFILEHANDLE(file, failed);
  if (failed) {
    WriteLine("Open " + std::string(file) + " error ...");
    return;
  }
  CTVD_SPEAKER(1);
  // Returns while the clip is still playing and being read from the handle, so the handle is
  // closed only after the key loop.
  if (CTVD_OUTPUT(static_cast<std::uint16_t>(handle)) == 0) {
    PLAY_VOICE_IN_BKGND();
    if (CTVD_DRV_ERROR() != 0) SHOW_ERROR();
  } else {
    SHOW_ERROR();
  }
  CTVD_SPEAKER(0);
  CLOSEFILEHANDLE(handle);
}

void PLAY_VOICE_IN_BKGND() {
  do {
    if (KeyPressed()) {
      int code = static_cast<std::uint8_t>(ReadKey());
      // Extended keys arrive as a zero and a scan code; adding 256 keeps them apart from the plain
      // codes, so scan code 27 becomes 283, not Esc.
      if (code == 0 && KeyPressed()) code = static_cast<std::uint8_t>(ReadKey()) + 256;
      switch (code) {
        case 27:
          // Only requests the stop; the loop runs on until the card's interrupt clears the status.
          CTVD_STOP();
          WriteLine("     Voice Stopped ....");
          break;
        case 32:
          CTVD_PAUSE();
          WriteLine("     Pause ....");
          WriteLine("     Press any key to continue ....");
          ReadKey();
          CTVD_CONTINUE();
          break;
        case 13:
          CTVD_BREAK_LOOP(1);
          WriteLine("     Break-out takes place immediately ....");
          break;
        case 9:
          CTVD_BREAK_LOOP(0);
          WriteLine("     Break-out takes place after the current loop finishes ....");
          break;
        default: break;
      }
    }
  } while (_CT_VOICE_STATUS.load() != 0);
}

void SHOW_ERROR() {
  const int code = CTVD_DRV_ERROR();
  WriteLine("Driver error = " + std::to_string(code));
  if (code != 6 && code != 2) WriteLine("DOS error = " + std::to_string(CTVD_EXT_ERROR()));
}

std::int16_t GETFILEHANDLE(std::string_view file, bool& failed) {
  // DOS takes the name up to its terminating zero.
  const std::string name = std::string(file.substr(0, file.find('\0')));
  const std::uint16_t handle = DosOpen(name, failed);
  return failed ? 0 : static_cast<std::int16_t>(handle);
}

void CLOSEFILEHANDLE(std::int16_t handle) { DosClose(static_cast<std::uint16_t>(handle)); }

void VOICE_SHUTDOWN() {
  if (SWRM == '2' && SW_VOC) CTVD_TERMINATE();
}

}  // namespace heshbon
