// The voice clips on a machine with the sound card: the probe, playing a clip with its
// key loop, the driver's errors and the shutdown step.
#include "program/sound/voice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/crt.h"
#include "platform/machine.h"
#include "platform/system.h"
#include "program/registers.h"
#include "program/sound/kit.h"
#include "sound/voc_files.h"
#include "support/test_machine.h"

namespace heshbon {
namespace {

using platform::CardConfig;
using platform::ms_to_samples;
using test::kTc8000;
using test::samples;
using test::Voc;

// Plays clips on a simulated machine and checks the driver calls, the console lines, the clock and
// the samples put out. Voice sets the program's globals to voice mode, and start() runs the probe
// that starts the driver. Tests then call VC(), which opens a clip, plays it and handles keys
// until it ends, or the CTVD functions directly when they must act in the middle of a clip. The
// globals outlive a test, so each Voice sets them again. dir is declared before m because the
// machine is built on its path, and so it is also destroyed after it.
struct Voice {
  explicit Voice(CardConfig card = {}) : m(dir.path(), {}, card) {
    KIT_STARTUP();
    SWRM = '2';
    SW_VOC = false;
    VOICE_PRESENT = true;
  }
  // The probe at start-up; the events so far are dropped.
  void start() {
    // The clock is not set back, only the events are dropped, so that a test sees just what its
    // own calls caused.
    INIT_VOC();
    m.host.events.clear();
  }
  std::vector<std::string> console() const {
    std::vector<std::string> out;
    for (const auto& e : m.host.events)
      if (e.kind == "console") out.push_back(e.text);
    return out;
  }
  std::vector<std::string> voice() const { return m.host.lines("voice"); }
  // Counts the output samples that are not 0, which measures how long a clip sounded. This works
  // because the test clips use only levels above the middle, and it needs record_audio switched on
  // before playing. At 48000 output samples a second, one clip sample at 8000 Hz counts as 6.
  std::size_t loud() const {
    std::size_t n = 0;
    for (std::int16_t v : m.host.audio) n += v != 0;
    return n;
  }
  test::TempDir dir;
  test::TestMachine m;
};

std::vector<std::string> checks(const test::TestHost& host) {
  std::vector<std::string> out;
  for (const std::string& l : host.lines("card")) out.push_back(l);
  return out;
}

TEST(InitVoc, ProbesThePortsInOrderAndStartsTheDriverOnlyWithAVoiceProcessorAndALine) {
  const std::string c210 = R"(card,"op":"check","port":"210","result":0)";
  const std::string c220 = R"(card,"op":"check","port":"220","result":6)";
  struct Case {
    const char* name;
    CardConfig card;
    std::vector<std::string> card_events;
    std::uint16_t port;
    bool started;
  };
  // Each probe makes six checks. The default card gives one miss at 210 and five answers at 220;
  // the card at 250 gives four misses and two answers. The result is 6 with FM and 4 without, and
  // both lead to the search for the line. When nothing answers, the port variable keeps the last
  // port tried, 0x260.
  const Case cases[] = {
      {"default card",
       {},
       {c210, c220, c220, c220, c220, c220, R"(card,"op":"scan_int","port":"220","result":7)"},
       0x220,
       true},
      {"no card",
       CardConfig{false},
       {c210, R"(card,"op":"check","port":"220","result":0)", R"(card,"op":"check","port":"230","result":0)",
        R"(card,"op":"check","port":"240","result":0)", R"(card,"op":"check","port":"250","result":0)",
        R"(card,"op":"check","port":"260","result":0)"},
       0x260,
       false},
      {"no interrupt line",
       CardConfig{true, 0x220, 0, true},
       {c210, c220, c220, c220, c220, c220, R"(card,"op":"scan_int","port":"220","result":0)"},
       0x220,
       false},
      {"at 250 on line 5, no FM",
       CardConfig{true, 0x250, 5, false},
       {c210, R"(card,"op":"check","port":"220","result":0)", R"(card,"op":"check","port":"230","result":0)",
        R"(card,"op":"check","port":"240","result":0)", R"(card,"op":"check","port":"250","result":4)",
        R"(card,"op":"check","port":"250","result":4)", R"(card,"op":"scan_int","port":"250","result":5)"},
       0x250,
       true},
  };
  for (const Case& c : cases) {
    Voice v(c.card);
    // Called directly and not through start(), which would drop the events compared here.
    INIT_VOC();
    EXPECT_EQ(checks(v.m.host), c.card_events) << c.name;
    EXPECT_EQ(_CT_IO_ADDX, c.port) << c.name;
    EXPECT_EQ(SW_VOC, c.started) << c.name;
    const std::vector<std::string> started = {R"(voice,"op":"init","arg":4,"result":0)",
                                              R"(voice,"op":"speaker","on":false)"};
    EXPECT_EQ(v.voice(), c.started ? started : std::vector<std::string>{}) << c.name;
    EXPECT_TRUE(v.console().empty()) << c.name;
    // The timer must be back at its standard rate once the probe is over.
    EXPECT_EQ(v.m.machine.timer().divisor(), 65536u) << c.name;
    // The shutdown step calls the driver only when it was started.
    v.m.host.events.clear();
    VOICE_SHUTDOWN();
    EXPECT_EQ(v.voice(),
              c.started ? std::vector<std::string>{R"(voice,"op":"terminate","result":0)"} : std::vector<std::string>{})
        << c.name;
  }
}

TEST(Vc, PlaysTheClipAudiblyForItsLengthWithTheSpeakerOutputOnAroundIt) {
  Voice v;
  v.dir.write("tov.voc", Voc().sound(kTc8000, samples(8000)).end().bytes);  // one second
  v.start();
  v.m.host.record_audio = true;
  VC("tov.voc");
  EXPECT_EQ(v.voice(), (std::vector<std::string>{
                           R"(voice,"op":"speaker","on":true)", R"(voice,"op":"output","file":"tov.voc","result":0)",
                           R"(voice,"op":"end","result":0)", R"(voice,"op":"speaker","on":false)"}));
  // 8000 samples at 8000 Hz are one second, 48000 output samples; the tolerance of 20 is less than
  // half a millisecond.
  EXPECT_NEAR(static_cast<double>(v.loud()), static_cast<double>(ms_to_samples(1000)), 20.0);
  EXPECT_EQ(_CT_VOICE_STATUS.load(), 0);
  EXPECT_FALSE(v.m.machine.voice_playing());
  EXPECT_EQ(v.m.machine.files().open_count(), 0u);
  EXPECT_EQ(v.m.host.lines("open"), (std::vector<std::string>{R"(open,"file":"tov.voc","ok":true)"}));
  EXPECT_TRUE(v.console().empty());
  // The clip ends when its sound has played: VC returns then, not before.
  const auto& ev = v.m.host.events;
  // The quotes are part of the search, so only the value "end" matches. Event times count in
  // output samples from the machine's start, so the comparison below also requires that the probe
  // takes next to no time.
  const auto end = std::find_if(ev.begin(), ev.end(),
                                [](const test::Recorded& r) { return r.fields.find("\"end\"") != std::string::npos; });
  ASSERT_NE(end, ev.end());
  EXPECT_NEAR(static_cast<double>(end->t), static_cast<double>(ms_to_samples(1000)), 50.0);
}

TEST(Vc, AClipLongerThanTheBufferStreamsToItsEnd) {
  Voice v;
  // 200 KB in blocks of 50 KB: twelve times the disk buffer, 25 seconds.
  Voc clip;
  clip.sound(kTc8000, samples(50000));
  // The continued blocks use other levels, but both are above the middle, so loud() still counts
  // every sample. 200000 clip samples x 6 make 1200000; a gap or a lost refill would lower the
  // number.
  for (int i = 0; i < 3; ++i) clip.more(samples(50000, 190, 160));
  v.dir.write("taut.voc", clip.end().bytes);
  v.start();
  v.m.host.record_audio = true;
  VC("taut.voc");
  EXPECT_NEAR(static_cast<double>(v.loud()), 200000.0 * 6, 30.0);
  EXPECT_TRUE(v.console().empty());
}

TEST(Vc, AResetOfTheVoiceProcessorBetweenClipsDoesNotChangeTheirRate) {
  Voice v;
  v.dir.write("tov.voc", Voc().sound(156, samples(1000)).end().bytes);  // 10000 Hz: 0.1 s
  v.start();
  v.m.host.record_audio = true;
  VC("tov.voc");
  // The second clip must set its own rate again and not rely on what the first one left in the
  // voice processor. Otherwise it would not last the 4800 output samples that 1000 samples at
  // 10000 Hz take.
  SBC_DSP_RESET();  // as the tune's release does after a main-menu key
  VC("tov.voc");
  EXPECT_NEAR(static_cast<double>(v.loud()), 2 * 4800.0, 20.0);
}

TEST(Vc, DoesNothingWithoutVoiceModeOrAStartedDriver) {
  {
    Voice v;
    v.dir.write("tov.voc", Voc().sound(kTc8000, samples(80)).end().bytes);
    v.start();
    SWRM = '3';
    VC("tov.voc");
    // Not even an open event appears: the mode is tested before the file is touched.
    EXPECT_TRUE(v.m.host.events.empty());
  }
  {
    Voice v(CardConfig{false});
    v.dir.write("tov.voc", Voc().sound(kTc8000, samples(80)).end().bytes);
    v.start();
    VC("tov.voc");
    // This clip does not exist, yet no "Open ... error" line follows, so the driver's state is
    // also tested before the file is opened.
    VC("taut.voc");
    EXPECT_TRUE(v.m.host.events.empty());
  }
}

TEST(Vc, AMissingClipWritesOneLineAndTouchesNothing) {
  Voice v;
  v.start();
  VC("taut.voc");
  VC("taut.voc");
  EXPECT_EQ(v.console(), (std::vector<std::string>{"Open taut.voc error ...", "Open taut.voc error ..."}));
  // The speaker output is switched on only after the file has opened, so a missing clip leads to
  // no driver call at all. The second call reports the error anew.
  EXPECT_TRUE(v.voice().empty());
}

TEST(Vc, AClipThatIsNotAVoiceFileIsRefusedWithError7) {
  Voice v;
  v.dir.write("tov.voc", {'R', 'I', 'F', 'F', 1, 2, 3, 4, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  v.start();
  VC("tov.voc");
  EXPECT_EQ(v.console(), (std::vector<std::string>{"Driver error = 7", "DOS error = 0"}));
  // The speaker output is already on when the driver refuses the clip, so VC must switch it off
  // again and close the file. There is no "end" event because the clip never began.
  EXPECT_EQ(v.voice(), (std::vector<std::string>{R"(voice,"op":"speaker","on":true)",
                                                 R"(voice,"op":"output","file":"tov.voc","result":7)",
                                                 R"(voice,"op":"speaker","on":false)"}));
  EXPECT_EQ(v.m.machine.files().open_count(), 0u);
}

TEST(Vc, MalformedClipsEndWithoutHanging) {
  auto truncated = Voc().sound(kTc8000, samples(30000)).end().bytes;
  truncated.resize(truncated.size() - 1000);
  Voc markers;
  for (int i = 0; i < 5000; ++i) markers.marker(static_cast<std::uint16_t>(i));
  markers.sound(kTc8000, samples(8)).end();
  // The lines tell two groups apart: clips that break the format report error 7, while odd but
  // valid ones end without a word. The 5000 markers show that a long stretch without sound is
  // worked through and not taken for the end.
  const struct Case {
    const char* name;
    std::vector<std::uint8_t> clip;
    std::vector<std::string> lines;
  } cases[] = {
      {"truncated data", truncated, {"Driver error = 7", "DOS error = 0"}},
      {"empty endless loop", Voc().repeat(0xFFFF).sound(kTc8000, {}).more({}).end_repeat().end().bytes, {}},
      {"zero-length blocks", Voc().sound(kTc8000, {}).more({}).silence(0, kTc8000).end().bytes, {}},
      {"thousands of markers", markers.bytes, {}},
      {"a text block bigger than the file", Voc().block(5, {'a'}).bytes, {}},
      {"16-bit after sound",
       Voc().sound(kTc8000, samples(100)).sound9(8000, samples(10), 16, 1, 4).bytes,
       {"Driver error = 7", "DOS error = 0"}},
      {"nested loop",
       Voc().repeat(3).sound(kTc8000, samples(10)).repeat(2).end().bytes,
       {"Driver error = 7", "DOS error = 0"}},
      {"only a header", Voc().bytes, {}},
  };
  for (const Case& c : cases) {
    Voice v;
    // A text block bigger than the file: its size says 16 MB.
    auto clip = c.clip;
    // Byte 26 is the block's type and bytes 27 to 29 its size, which becomes 0xFFFFFF. Skipping
    // the block leads past the end of the file, and that counts as a normal end.
    if (std::string(c.name).starts_with("a text")) clip[27] = clip[28] = clip[29] = 0xFF;
    v.dir.write("tov.voc", clip);
    v.start();
    const std::uint64_t before = v.m.host.t;
    VC("tov.voc");
    EXPECT_EQ(v.console(), c.lines) << c.name;
    // The longest clip here is the truncated one, with 29001 samples or about 3.6 seconds, so ten
    // seconds of machine time leave room without hiding a loop that goes on.
    EXPECT_LT(v.m.host.t - before, ms_to_samples(10000)) << c.name;
    EXPECT_EQ(_CT_VOICE_STATUS.load(), 0) << c.name;
    EXPECT_EQ(v.m.machine.files().open_count(), 0u) << c.name;
  }
}

// The clip for the key tests: two seconds.
std::vector<std::uint8_t> two_seconds() { return Voc().sound(kTc8000, samples(16000)).end().bytes; }

TEST(PlayVoiceInBkgnd, EscStopsTheClipWithItsLine) {
  Voice v;
  v.dir.write("tov.voc", two_seconds());
  v.start();
  v.m.host.record_audio = true;
  v.m.host.polls_before_key = 300;  // about 300 ms into the clip
  v.m.host.type(std::string(1, '\x1B'));
  VC("tov.voc");
  EXPECT_EQ(v.console(), (std::vector<std::string>{"     Voice Stopped ...."}));
  // The key loop polls about once a millisecond, so 300 polls place the key near 300 ms. 301 ms
  // are 14448 output samples, and 100 more or less are about two milliseconds.
  EXPECT_NEAR(static_cast<double>(v.loud()), static_cast<double>(ms_to_samples(301)), 100.0);
  const auto voice = v.voice();
  ASSERT_GE(voice.size(), 3u);
  // Entries 0 and 1 are the speaker output and the start of the clip. A stopped clip still gives
  // its "end" event, with result 0, because stopping is not an error.
  EXPECT_EQ(voice[2], R"(voice,"op":"stop")");
  EXPECT_EQ(voice[3], R"(voice,"op":"end","result":0)");
}

TEST(PlayVoiceInBkgnd, SpacePausesUntilAnyKeyWhichIsConsumed) {
  Voice v;
  v.dir.write("tov.voc", two_seconds());
  v.start();
  v.m.host.record_audio = true;
  v.m.host.polls_before_key = 300;
  v.m.host.type(" x");
  VC("tov.voc");
  EXPECT_EQ(v.console(), (std::vector<std::string>{"     Pause ....", "     Press any key to continue ...."}));
  EXPECT_FALSE(v.m.machine.keyboard().waiting());  // the 'x' went to the pause
  // The pause only puts silence into the clip and takes none of its sound away, so the full two
  // seconds, 96000 samples, are still counted.
  EXPECT_NEAR(static_cast<double>(v.loud()), static_cast<double>(ms_to_samples(2000)), 100.0);
  const auto voice = v.voice();
  ASSERT_GE(voice.size(), 5u);
  EXPECT_EQ(voice[2], R"(voice,"op":"pause")");
  EXPECT_EQ(voice[3], R"(voice,"op":"continue")");
}

// Works without VC, so the test itself has to do VC's steps: open the file, switch the speaker
// output on, wait for the status to become 0, switch the output off and close the handle.
TEST(PlayVoiceInBkgnd, ThePauseHoldsTheClipSilentAndItResumesWhereItWas) {
  Voice v;
  v.dir.write("tov.voc", two_seconds());
  v.start();
  v.m.host.record_audio = true;
  bool failed = false;
  const std::int16_t h = GETFILEHANDLE("tov.voc", failed);
  ASSERT_FALSE(failed);
  CTVD_SPEAKER(1);
  ASSERT_EQ(CTVD_OUTPUT(static_cast<std::uint16_t>(h)), 0);
  Delay(500);
  CTVD_PAUSE();
  EXPECT_FALSE(v.m.machine.voice_playing());
  const std::size_t paused_at = v.m.host.audio.size();
  Delay(700);
  // Silence has to begin with the very first sample after the pause call.
  for (std::size_t i = paused_at; i < v.m.host.audio.size(); ++i) ASSERT_EQ(v.m.host.audio[i], 0) << i;
  CTVD_CONTINUE();
  EXPECT_TRUE(v.m.machine.voice_playing());
  while (_CT_VOICE_STATUS.load() != 0) Delay(1);
  EXPECT_NEAR(static_cast<double>(v.loud()), static_cast<double>(ms_to_samples(2000)), 20.0);
  // Two seconds of sound and 700 ms of pause make 2700 ms; the 500 ms played before the pause are
  // not repeated.
  EXPECT_NEAR(static_cast<double>(v.m.host.audio.size()), static_cast<double>(ms_to_samples(2700)), 50.0);
  CTVD_SPEAKER(0);
  CLOSEFILEHANDLE(h);
}

// A clip with an endless loop of 100 ms passes between 100 ms before and 100 ms after.
std::vector<std::uint8_t> looping() {
  return Voc()
      .sound(kTc8000, samples(800))
      .repeat(0xFFFF)
      .sound(kTc8000, samples(800, 210, 180))
      .end_repeat()
      .sound(kTc8000, samples(800, 150, 140))
      .end()
      .bytes;
}

// The first 100 ms lie before the loop, so its passes begin at 100, 200 and 300 ms, and a key at
// 350 ms falls into the middle of the third. Enter goes straight to the last 100 ms, 450 ms in all
// or 21600 samples. Tab lets the pass run to 400 ms first, 500 ms in all or 24000 samples. The
// tolerance of 150 is far below the difference of 2400.
TEST(PlayVoiceInBkgnd, EnterLeavesTheLoopAtOnceAndTabAfterThePassThatPlays) {
  struct Case {
    char key;
    std::string line;
    double ms;  // how long the clip sounds
  };
  const Case cases[] = {
      {'\r', "     Break-out takes place immediately ....", 350 + 100},
      {'\t', "     Break-out takes place after the current loop finishes ....", 400 + 100},
  };
  for (const Case& c : cases) {
    Voice v;
    v.dir.write("tov.voc", looping());
    v.start();
    v.m.host.record_audio = true;
    v.m.host.polls_before_key = 350;  // in the third pass
    v.m.host.type(std::string(1, c.key));
    VC("tov.voc");
    EXPECT_EQ(v.console(), std::vector<std::string>{c.line});
    EXPECT_NEAR(static_cast<double>(v.loud()), static_cast<double>(ms_to_samples(static_cast<std::uint64_t>(c.ms))),
                150.0)
        << int(c.key);
  }
}

TEST(PlayVoiceInBkgnd, BreakingWithoutALoopWritesTheLineAndPlaysOn) {
  Voice v;
  v.dir.write("tov.voc", two_seconds());
  v.start();
  v.m.host.record_audio = true;
  v.m.host.polls_before_key = 200;
  // Both keys are read during one clip. Each writes its line although there is no loop to leave,
  // and the clip keeps its full length.
  v.m.host.type("\r\t");
  VC("tov.voc");
  EXPECT_EQ(v.console(), (std::vector<std::string>{"     Break-out takes place immediately ....",
                                                   "     Break-out takes place after the current loop finishes ...."}));
  EXPECT_NEAR(static_cast<double>(v.loud()), static_cast<double>(ms_to_samples(2000)), 20.0);
}

TEST(PlayVoiceInBkgnd, ExtendedKeysAreReadWholeAndIgnored) {
  Voice v;
  v.dir.write("tov.voc", two_seconds());
  v.start();
  v.m.host.record_audio = true;
  v.m.host.polls_before_key = 100;
  // An extended key arrives as 0 and then a second byte. Both must be taken together; left behind,
  // 72 would be read next as the letter H.
  v.m.host.type(std::vector<std::uint8_t>{0, 72});  // up arrow
  v.m.host.type(std::vector<std::uint8_t>{0, 59});  // F1
  VC("tov.voc");
  EXPECT_TRUE(v.console().empty());
  EXPECT_FALSE(v.m.machine.keyboard().waiting());
  EXPECT_NEAR(static_cast<double>(v.loud()), static_cast<double>(ms_to_samples(2000)), 20.0);
}

TEST(PlayVoiceInBkgnd, AKeyWaitingWhenAClipWithoutSoundStartsIsStillRead) {
  Voice v;
  v.dir.write("tov.voc", Voc().marker(1).end().bytes);
  v.start();
  // The key is put into the keyboard before VC starts, not delivered after a number of polls. A
  // clip with only a marker is over almost at once, so the key loop has to look at the keyboard at
  // least once before it goes by the status.
  v.m.machine.keyboard().type_char(27);
  VC("tov.voc");
  EXPECT_EQ(v.console(), (std::vector<std::string>{"     Voice Stopped ...."}));
}

TEST(Driver, AReadThatFailsWhilePlayingEndsTheClipWithError3AndTheDosError) {
  Voice v;
  v.dir.write("tov.voc", Voc().sound(kTc8000, samples(40000)).end().bytes);
  v.start();
  bool failed = false;
  const std::int16_t h = GETFILEHANDLE("tov.voc", failed);
  // The clip must be larger than the driver's buffer. If all of it were read here, closing the
  // file would go unnoticed. The result 0 shows that the later error reaches the caller only
  // through the status and the two error functions.
  ASSERT_EQ(CTVD_OUTPUT(static_cast<std::uint16_t>(h)), 0);
  CLOSEFILEHANDLE(h);  // the next refill reads a handle that is gone
  while (_CT_VOICE_STATUS.load() != 0) Delay(1);
  EXPECT_EQ(CTVD_DRV_ERROR(), 3);
  // DOS error 6 is an invalid handle. SHOW_ERROR adds the DOS line for driver error 3, which comes
  // from a failed read.
  EXPECT_EQ(CTVD_EXT_ERROR(), 6);
  SHOW_ERROR();
  EXPECT_EQ(v.console(), (std::vector<std::string>{"Driver error = 3", "DOS error = 6"}));
}

TEST(Driver, RefusesASecondClipWhileOnePlaysAndCallsBeforeTheStart) {
  Voice v;
  v.dir.write("tov.voc", two_seconds());
  // This has to come before start(), while the driver is not running. The code is returned and
  // also kept for CTVD_DRV_ERROR.
  EXPECT_EQ(CTVD_SPEAKER(1), 8);  // not started
  EXPECT_EQ(CTVD_DRV_ERROR(), 8);
  v.start();
  bool failed = false;
  const std::int16_t a = GETFILEHANDLE("tov.voc", failed), b = GETFILEHANDLE("tov.voc", failed);
  ASSERT_EQ(CTVD_OUTPUT(static_cast<std::uint16_t>(a)), 0);
  // The refusal must leave the first clip playing, and handle b stays usable: the same handle is
  // accepted further down.
  EXPECT_EQ(CTVD_OUTPUT(static_cast<std::uint16_t>(b)), 2);
  SHOW_ERROR();
  EXPECT_EQ(v.console(), (std::vector<std::string>{"Driver error = 2"}));  // no DOS line for 2
  CTVD_STOP();
  while (_CT_VOICE_STATUS.load() != 0) Delay(1);
  EXPECT_EQ(CTVD_OUTPUT(static_cast<std::uint16_t>(b)), 0);  // a new clip once it has stopped
  // A call that succeeds clears the error kept from the refused one.
  EXPECT_EQ(CTVD_DRV_ERROR(), 0);
  EXPECT_EQ(CTVD_TERMINATE(), 0);  // stops the clip too
  // No waiting is needed here: the status is 0 as soon as CTVD_TERMINATE returns.
  EXPECT_EQ(_CT_VOICE_STATUS.load(), 0);
  EXPECT_EQ(CTVD_TERMINATE(), 8);
  EXPECT_EQ(GetIntVec(0x0F), platform::bios_device_irq);
  CLOSEFILEHANDLE(a);
  CLOSEFILEHANDLE(b);
}

// The port and line are set by hand because the probe is not run. Only one value is wrong at a
// time, so each code has one cause: 1 for a buffer argument of 0 or 17, 8 for a port or line that
// is not the card's, 2 for a second start. The refused calls must leave nothing behind, since the
// correct call after them still returns 0.
TEST(Driver, InitChecksItsBufferAndTheCard) {
  {
    Voice v;
    _CT_IO_ADDX = 0x220;
    _CT_INT_NUM = 7;
    EXPECT_EQ(CTVD_INIT(0), 1);
    EXPECT_EQ(CTVD_INIT(17), 1);
    _CT_IO_ADDX = 0x230;
    EXPECT_EQ(CTVD_INIT(4), 8);
    _CT_IO_ADDX = 0x220;
    _CT_INT_NUM = 4;
    EXPECT_EQ(CTVD_INIT(4), 8);
    _CT_INT_NUM = 7;
    EXPECT_EQ(CTVD_INIT(4), 0);
    EXPECT_EQ(CTVD_INIT(4), 2);
    EXPECT_EQ(CTVD_TERMINATE(), 0);
  }
}

}  // namespace
}  // namespace heshbon
