#include "program/umusic/options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <ostream>

#include "platform/crt.h"
#include "platform/system.h"
#include "program/umusic/instruments.h"
#include "umusic_fixture.h"

namespace heshbon::test {
namespace {

TEST(CardPortSwitch, PortsOfTheFirstParameter) {
  const std::pair<const char*, std::optional<std::uint16_t>> cases[] = {
      {"/B250", 0x250},        {"/b240extra", 0x240},  {"/B210", 0x210},     {"/B260", 0x260},
      {"/b2600", 0x260},       {"/B", 0x220},          {"/B2", 0x220},       {"/B22", 0x220},
      {"/B270", 0x220},        {"/B200", 0x220},       {"/B330", 0x220},     {"/BX20", 0x220},
      {"/B25", 0x220},         {"/B251", 0x220},       {"/b", 0x220},        {"", std::nullopt},
      {"/", std::nullopt},     {"B250", std::nullopt}, {"/S", std::nullopt}, {"-B250", std::nullopt},
      {"/C250", std::nullopt},
  };
  for (const auto& [param, port] : cases) EXPECT_EQ(card_port_switch(param), port) << '"' << param << '"';
}

TEST(SpeakerSwitch, OnlyTheWholeParameter) {
  EXPECT_TRUE(is_speaker_switch("/S"));
  EXPECT_TRUE(is_speaker_switch("/s"));
  for (const char* p : {"/S1", "/SB", "/s ", "S", "/", "", "/B"}) EXPECT_FALSE(is_speaker_switch(p)) << p;
}

// The card a test wants in the machine: its port, and the check from which on its FM
// synthesizer answers (1: the first check, 0: never). The first check is the scan or
// the check at the "/B" port; the further checks follow it.
struct CardSetup {
  std::uint16_t port = 0x220;
  int fm_from_check = 1;
};

// The emulated card answering as setup says; none: a machine without a card.
platform::CardConfig card_config(const std::optional<CardSetup>& setup) {
  if (!setup) return platform::CardConfig{false};
  platform::CardConfig card;
  card.port = setup->port;
  card.fm = setup->fm_from_check != 0;  // never: a card without FM chip
  card.fm_answers_from_check = static_cast<unsigned>(std::max(setup->fm_from_check, 1));
  return card;
}

struct DetectCase {
  const char* name;
  std::vector<std::string> params;
  std::optional<CardSetup> card;  // none: no card in the machine
  bool fm_on;
  std::uint16_t port;  // _CT_IO_ADDX afterwards
  int waits;           // 10 ms waits before further checks
};

const DetectCase kDetectCases[] = {
    // No card: the speaker at once.
    {"no parameter, no card", {}, std::nullopt, false, 0x210, 0},
    {"/S, no card", {"/S"}, std::nullopt, false, 0x210, 0},
    {"/B250, no card", {"/B250"}, std::nullopt, false, 0x250, 0},
    {"/B, no card", {"/B"}, std::nullopt, false, 0x220, 0},
    // With a card.
    {"no parameter, card with FM", {}, CardSetup{0x220, 1}, true, 0x220, 0},
    {"no parameter, card at 240h", {}, CardSetup{0x240, 1}, true, 0x240, 0},
    {"/B250, card at 250h", {"/B250"}, CardSetup{0x250, 1}, true, 0x250, 0},
    {"/b240extra, card at 240h", {"/b240extra"}, CardSetup{0x240, 1}, true, 0x240, 0},
    {"/B", {"/B"}, CardSetup{0x220, 1}, true, 0x220, 0},
    {"/B2", {"/B2"}, CardSetup{0x220, 1}, true, 0x220, 0},
    {"/B22", {"/B22"}, CardSetup{0x220, 1}, true, 0x220, 0},
    {"/B270", {"/B270"}, CardSetup{0x220, 1}, true, 0x220, 0},
    {"/B330", {"/B330"}, CardSetup{0x220, 1}, true, 0x220, 0},
    {"/BX20", {"/BX20"}, CardSetup{0x220, 1}, true, 0x220, 0},
    {"/B250, card at 220h only", {"/B250"}, CardSetup{0x220, 1}, false, 0x250, 0},
    {"/S with FM", {"/S"}, CardSetup{0x220, 1}, false, 0x220, 0},
    {"/s with FM", {"/s"}, CardSetup{0x220, 1}, false, 0x220, 0},
    {"/S1 is no switch", {"/S1"}, CardSetup{0x220, 1}, true, 0x220, 0},
    {"/SB is no switch", {"/SB"}, CardSetup{0x220, 1}, true, 0x220, 0},
    {"FM never answers", {}, CardSetup{0x220, 0}, false, 0x220, 65},
    {"FM answers on the third check", {}, CardSetup{0x220, 3}, true, 0x220, 2},
    {"/S still waits for FM", {"/S"}, CardSetup{0x220, 0}, false, 0x220, 65},
};

void PrintTo(const DetectCase& c, std::ostream* os) { *os << c.name; }

class DetectSound : public ::testing::TestWithParam<DetectCase> {};

TEST_P(DetectSound, ChoosesWhereTheTuneSounds) {
  const DetectCase& c = GetParam();
  TestMachine m(".", c.params, card_config(c.card));
  KIT_STARTUP();
  FM_ON = !c.fm_on;

  DETECT_SOUND();

  EXPECT_EQ(FM_ON, c.fm_on);
  EXPECT_EQ(_CT_IO_ADDX, c.port);
  const auto delays = m.host.lines("delay");
  EXPECT_EQ(std::count(delays.begin(), delays.end(), "delay,\"ms\":10"), c.waits);
  // The card's checks time their FM test with timer 0 and leave it at the BIOS rate.
  EXPECT_EQ(m.machine.timer().divisor(), 65536u);
  // The synthesizer is prepared, with the program's instruments, only when it is used.
  const auto fm = m.host.lines("fm");
  if (c.fm_on)
    EXPECT_EQ(fm, (std::vector<std::string>{fm_op("init"), fm_op("instrument")}));
  else
    EXPECT_TRUE(fm.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, DetectSound, ::testing::ValuesIn(kDetectCases),
                         [](const ::testing::TestParamInfo<DetectCase>& param_info) {
                           std::string name;
                           for (const char* p = param_info.param.name; *p != 0; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

class InitMusic : public TuneTest {
 protected:
  InitMusic() : TuneTest({"/S"}) {}
};

class InitMusicOnFm : public TuneTest {};

// The card at 220h answers the scan with its voice processor and FM chip (6); its FM
// test restarts timer 0 at the BIOS rate (divisor 0) to time the chip's timer.
TEST_F(InitMusic, LeavesTheTimerStandardAndTheHandlerInstalled) {
  PLAYING = true;
  FM_ON = true;
  INIT_MUSIC();
  EXPECT_FALSE(PLAYING);
  EXPECT_FALSE(FM_ON);
  EXPECT_EQ(TEMPO, 1.0);
  EXPECT_EQ(all(), (std::vector<std::string>{divisor(0), card_event("scan_card", "220", 6), divisor(65535),
                                             vector_event("tune")}));
  EXPECT_EQ(m.machine.timer().divisor(), 65535u);
  EXPECT_EQ(GetIntVec(0x1C), TIMER_TICK);
  EXPECT_EQ(SAVED_TIMER_VECTOR, platform::bios_user_tick);
}

TEST_F(InitMusicOnFm, PreparesTheSynthesizerBeforeTheTimerIsSetAndHooked) {
  INIT_MUSIC();
  EXPECT_FALSE(PLAYING);
  EXPECT_TRUE(FM_ON);
  // SBFD_INIT tests the chip once more, with the same timing.
  EXPECT_EQ(all(), (std::vector<std::string>{divisor(0), card_event("scan_card", "220", 6), divisor(0), fm_op("init"),
                                             fm_op("instrument"), divisor(65535), vector_event("tune")}));
  EXPECT_EQ(m.machine.timer().divisor(), 65535u);
  EXPECT_EQ(GetIntVec(0x1C), TIMER_TICK);
}

TEST_F(InitMusic, TheTitleTuneThenPlaysUntilStopped) {
  INIT_MUSIC();
  MANGIN3();
  Delay(300);
  EXPECT_EQ(speaker().size(), 10u);  // 36.41 ticks a second
  EXPECT_EQ(speaker().front(), tone(784));
  END_MANGINA();
  FINISH_MUSIC();
  forget_events();
  Delay(1000);
  EXPECT_EQ(all(), std::vector<std::string>{"delay,\"ms\":1000"});
  EXPECT_EQ(GetIntVec(0x1C), platform::bios_user_tick);
}

}  // namespace
}  // namespace heshbon::test
