#include "program/screen/feedback.h"

#include <string_view>

#include "platform/cp862.h"
#include "platform/crt.h"
#include "platform/graph.h"
#include "program/registers.h"
#include "program/sound/voice.h"

namespace heshbon {

namespace {

// The animation both answers share: the word drawn 14 times on a diagonal, one colour
// after another, each copy with its tone and pause.
void animate(std::string_view word, int base_hz, unsigned tone_ms, unsigned pause_ms) {
  SetTextStyle(DefaultFont, HorizDir, 4);
  count_loop(K, 1, 14, [&] {
    SetColor(K);
    OutTextXY(K + 10, K + 400, word);
    Sound(static_cast<unsigned>(4 * K + base_hz));
    Delay(tone_ms);
    NoSound();
    Delay(pause_ms);
  });
}

}  // namespace

void GOOD() {
  animate("הפי"_h, 200, 20, 10);
  if (VOICE_PRESENT) VC("tov.voc");
}

void BAD() {
  animate("תועט"_h, 400, 25, 50);
  if (VOICE_PRESENT) VC("taut.voc");
}

void ENTRESC() {
  SetTextStyle(DefaultFont, HorizDir, 1);
  SetColor(11);
  OutTextXY(30, 460, "Esc-האיציל ךשמהל-ENTER שקה"_h);
  CHR = ReadKey();
}

std::string CST(std::int32_t number) { return std::to_string(number); }

}  // namespace heshbon
