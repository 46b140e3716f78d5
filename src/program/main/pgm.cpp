/*
 * Takes the program from start-up to its exit code: the sound choice, the title with its tune,
 * then the main menu again and again until CH holds Esc. The tune started by the title plays on
 * from the timer tick while the menu waits, and is stopped once a key is read. Run-time errors and
 * host stops arrive as exceptions and join the normal path at the closing steps.
 */
#include "program/main/pgm.h"

#include <cstdio>

#include "platform/cp862.h"
#include "platform/crt.h"
#include "platform/graph.h"
#include "platform/runtime_error.h"
#include "platform/system.h"
#include "program/main/activities.h"
#include "program/registers.h"
#include "program/screen/picture_store.h"
#include "program/screen/title.h"
#include "program/sound/voice.h"
#include "program/umusic/tune.h"

namespace heshbon {

namespace {

void sound_mode_menu() {
  SetTextStyle(DefaultFont, HorizDir, 4);
  KV = 2;
  OutTextXY(90 * KV, 10 * KV, "לוק תריחב"_h);
  SetTextStyle(DefaultFont, HorizDir, 2);
  OutTextXY(40 * KV, 90 * KV, "1 -     לוק סיטרכב העמשה"_h);
  OutTextXY(40 * KV, 120 * KV, "2 -              לוק אלל"_h);
  CH1 = ReadKey();
  // The menu digit and the stored mode differ: key '2' becomes mode '3', no voice, and any other
  // key, Enter and Esc included, becomes '2', voice.
  CH1 = CH1 == '2' ? '3' : '2';
  if (CH1 == '2') {
    INIT_VOC();
    VOICE_PRESENT = true;
  }
  SWRM = CH1;
}

void title_sequence() {
  ClearDevice();
  SWP = 1;
  CH = '1';
  KOT();
  count_loop(I, 0, 9, [] {
    // RDPIC takes its picture number from NMPC and fills VSRB, so each image must be drawn before
    // the next load. If a file can't be opened, the previous picture is drawn again.
    NMPC = static_cast<std::int16_t>(Random(36) + 1);
    RDPIC();
    // Columns are 63 pixels apart, so the tenth picture (I = 9) starts at x = 567.
    PutImage(63 * I, 20, VSRB, CopyPut);
    NMPC = static_cast<std::int16_t>(Random(36) + 1);
    RDPIC();
    PutImage(63 * I, GetMaxY() / 2, VSRB, CopyPut);
  });
  NUV();
  Delay(1200);
  INIT_MUSIC();
  MANGIN3();
  Delay(300);
}

void main_menu() {
  ClearDevice();
  SetTextStyle(DefaultFont, HorizDir, 4);
  SetColor(14);
  SetFillStyle(SolidFill, 14);
  Bar(0, 0, GetMaxX(), 80);
  SetColor(1);
  OutTextXY(GetMaxX() / 4, 20, "-1-  ןובשח"_h);
  SetColor(13);
  SetTextStyle(DefaultFont, HorizDir, 2);
  OutTextXY(350, 100, "<1>...םירפסמה תרכה"_h);
  OutTextXY(350, 140, "<2>............סחי"_h);
  OutTextXY(350, 180, "<3>..........רוביח"_h);
  OutTextXY(10, 100, "<4>..........רוסיח"_h);
  OutTextXY(10, 140, "<5>....עובירב םלענ"_h);
  OutTextXY(10, 180, "<6>... םייוטיב סחי"_h);
  OutTextXY(190, 250, "<esc>........האיצי"_h);
  NUV();
  CH = ReadKey();
  // The tune has to give the timer back before an activity starts.
  END_MANGINA();
  FINISH_MUSIC();
  // Activities reuse CH: RELATION, for one, leaves a sign in it. The loop in PGM therefore tests
  // the last value written, not always the key read here.
  switch (CH) {
    case '1': NUMBERS(); break;
    case '2': RELATION(); break;
    case '3':
    case '4': ADDITION_SUBTRACTION(); break;
    case '5': BOX(); break;
    case '6': EXPRESSIONS(); break;
    default: break;
  }
}

}  // namespace

void PGM() {
  GD = Detect;
  InitGraph(GD, GM, "");
  SetTextStyle(DefaultFont, HorizDir, 2);
  SetColor(13);
  SetFillStyle(SolidFill, 14);
  VOICE_PRESENT = false;
  CH1 = '0';
  ClearDevice();
  sound_mode_menu();
  title_sequence();
  while (CH != ESC) main_menu();
}

namespace {

// A program stopped from outside (the window closed) or by a run-time error may have
// stopped while the tune's handler was still in the user timer-tick vector: give the
// timer back as the main menu does, so nothing runs the tune after the program.
void give_back_timer() {
  // Null means no vector was saved; an equal vector means the timer was already given back.
  if (SAVED_TIMER_VECTOR != nullptr && GetIntVec(0x1C) != SAVED_TIMER_VECTOR) {
    END_MANGINA();
    FINISH_MUSIC();
  }
}

}  // namespace

int MAIN_BLOCK() {
  KIT_STARTUP();
  int code = 0;
  try {
    PGM();
  } catch (const platform::RunTimeError& e) {
    code = e.code;
    ReportEvent(platform::Event(platform::EventKind::kRuntimeError).num("code", e.code).str("file", e.file));
    std::fprintf(stderr, "heshbon: run-time error %d (%s) in file %s\n", e.code,
                 std::string(platform::runtime_error_text(e.code)).c_str(), e.file.c_str());
    // Only the stopped paths need this, since a normal return comes after the menu has ended the
    // tune.
    give_back_timer();
  } catch (const platform::HostStop& s) {
    code = s.exit_code;
    give_back_timer();
  }
  CloseGraph();
  VOICE_SHUTDOWN();
  return code;
}

}  // namespace heshbon
