// The start of the program: the sound-mode menu, the title and the main-menu loop.
#include "program/main/pgm.h"

#include <gtest/gtest.h>

#include "platform/system.h"
#include "program/registers.h"
#include "program/umusic/tune.h"
#include "support/test_machine.h"

namespace heshbon {
namespace {

using test::TestMachine;

TEST(SoundModeMenu, TwoMeansNoVoiceAndEveryOtherKeyMeansVoice) {
  struct Row {
    std::vector<std::uint8_t> key;
    char mode;
  };
  const Row rows[] = {{{'2'}, '3'}, {{'1'}, '2'}, {{27}, '2'}, {{13}, '2'}, {{'a'}, '2'}, {{0x80}, '2'}};
  for (const Row& r : rows) {
    TestMachine tm;
    tm.host.type(r.key);
    tm.host.type({27});
    EXPECT_EQ(MAIN_BLOCK(), 0);
    EXPECT_EQ(SWRM, r.mode) << int(r.key[0]);
    EXPECT_EQ(VOICE_PRESENT, r.mode == '2');
  }
}

TEST(SoundModeMenu, AFunctionKeyGivesVoiceAndItsScanCodeIsTheFirstMainMenuKey) {
  TestMachine tm;
  tm.host.type({0, 68});  // F10: 0 at the sound-mode menu, 68 at the main menu
  tm.host.type({27});
  EXPECT_EQ(MAIN_BLOCK(), 0);
  EXPECT_EQ(SWRM, '2');
  std::vector<std::string> keys = tm.host.lines("key");
  EXPECT_EQ(keys, (std::vector<std::string>{"key,\"code\":0", "key,\"code\":68", "key,\"code\":27"}));
}

TEST(MainMenu, OtherKeysRedrawTheMenuAndOnlyEscEnds) {
  TestMachine tm;
  for (const char* k : {"2", "x", "7", "0"}) tm.host.type(std::string(k));
  tm.host.type({27});
  EXPECT_EQ(MAIN_BLOCK(), 0);
  EXPECT_EQ(tm.host.lines("key").size(), 5u);
  EXPECT_EQ(tm.machine.screen().pixel(0, 0), 14);  // the menu is on the screen when it ends
  EXPECT_EQ(tm.host.events.back().kind, "graph");
}

TEST(MainMenu, AHostStopEndsTheProgramThroughItsShutdownAndGivesTheTimerBack) {
  TestMachine tm;
  tm.host.type(std::string("2"));  // then the keys run out at the main menu, while the tune plays
  EXPECT_EQ(MAIN_BLOCK(), 3);
  EXPECT_EQ(tm.host.events.back().kind + tm.host.events.back().fields, "graph,\"op\":\"close\"");
  // Nothing may run the tune once the program has ended: the saved vector is back and
  // timer 0 at its standard rate.
  EXPECT_EQ(GetIntVec(0x1C), &platform::bios_user_tick);
  EXPECT_EQ(tm.machine.timer().divisor(), 65535u);
  EXPECT_FALSE(PLAYING.load());
}

}  // namespace
}  // namespace heshbon
