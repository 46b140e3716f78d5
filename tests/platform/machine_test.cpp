// The keyboard, the timer and time of day, random numbers, DOS files and numbers from text.
#include <gtest/gtest.h>

#include "platform/crt.h"
#include "platform/system.h"
#include "support/test_machine.h"

namespace heshbon {
namespace {

using test::TestMachine;

TEST(Keyboard, ExtendedKeysReadAsZeroThenScanCodeAndTypedAheadKeysWait) {
  TestMachine tm;
  auto& kb = tm.machine.keyboard();
  kb.type_extended(platform::scan::kF1);
  kb.type_char('7');
  EXPECT_TRUE(KeyPressed());
  // F1 takes two reads, 0 and then 59. KeyPressed stays true between them because the scan code is
  // still waiting, and the '7' comes out only afterwards.
  EXPECT_EQ(ReadKey(), 0);
  EXPECT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), 59);
  EXPECT_EQ(ReadKey(), '7');
  EXPECT_FALSE(KeyPressed());
  EXPECT_EQ(tm.host.t, platform::ms_to_samples(1));  // a failed test lets a little time pass
}

TEST(Keyboard, HoldsFifteenKeystrokesAndDropsTheRest) {
  platform::Keyboard kb;
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(kb.type_char('a'));
  // The sixteenth key is the one lost: the fifteen reads below still give the earlier keys.
  EXPECT_FALSE(kb.type_char('b'));
  for (int i = 0; i < 15; ++i) EXPECT_EQ(kb.take(), 'a');
  EXPECT_FALSE(kb.waiting());
}

TEST(Timer, TicksAtTheDivisorExactlyAndCountsTheTimeOfDay) {
  TestMachine tm;
  // The standard rate: 65536 timer clocks a tick, the first at 2636.4 samples.
  EXPECT_EQ(tm.machine.next_interrupt_time(), 2637u);
  // 0x36 sets timer channel 0 to take its divisor low byte first, so 0xFF and then 0x7F make
  // 0x7FFF, or 32767.
  PortOut(0x43, 0x36);
  PortOut(0x40, 0xFF);
  PortOut(0x40, 0x7F);
  EXPECT_EQ(tm.machine.timer().divisor(), 32767u);
  // The two byte writes log a single line, with the complete divisor.
  ASSERT_EQ(tm.host.lines("timer"), std::vector<std::string>{"timer,\"divisor\":32767"});
  // Ticks come every 32767 clocks from the write on: tick n at ceil(n * 32767 * 48000 / 1193180).
  std::uint64_t previous = 0;
  for (std::uint64_t n = 1; n <= 100; ++n) {
    // Adding 1193180 - 1 rounds the division up. Tick 1 falls at 1318.17 and is due at sample
    // 1319, tick 2 at 2636.34 and is due at 2637. Working from n each time keeps the rounding from
    // adding up, where twice 1319 would give 2638.
    const std::uint64_t expected = (n * 32767 * 48000 + 1193180 - 1) / 1193180;
    EXPECT_EQ(tm.machine.next_interrupt_time(), expected);
    // Reaching the due sample lets the tick happen, which moves the next interrupt on to tick n +
    // 1.
    tm.host.sleep_until(expected);
    EXPECT_GT(expected, previous);
    previous = expected;
  }
  EXPECT_EQ(tm.machine.timer().bios_ticks(), 100u);
  int h, m, s, c;
  tm.machine.time_of_day(h, m, s, c);
  EXPECT_EQ(s, 5);  // 100 ticks of the standard length make 5.49 s: the clock runs fast
  EXPECT_EQ(c, 49);
}

TEST(Random, StartsFromAFixedStateAndReseedsFromTheClock) {
  TestMachine a, b;
  std::vector<int> first, second;
  {
    // Random takes no machine, so the scope decides whose seed it advances. Each machine gets its
    // own scope to show that both start from the same state.
    platform::MachineScope scope(a.machine);
    for (int i = 0; i < 20; ++i) first.push_back(Random(36));
  }
  {
    platform::MachineScope scope(b.machine);
    for (int i = 0; i < 20; ++i) second.push_back(Random(36));
  }
  EXPECT_EQ(first, second);
  EXPECT_EQ(first[0], 0);  // seed 1 after the first step
  platform::MachineScope scope(a.machine);
  for (int i = 0; i < 1000; ++i) {
    const int r = Random(7);
    EXPECT_GE(r, 0);
    EXPECT_LT(r, 7);
  }
  EXPECT_EQ(Random(0), 0);
  a.host.sleep_until(platform::ms_to_samples(3723'450));  // 1:02:03.45 of machine time
  Randomize();
  int h, m, s, c;
  a.machine.time_of_day(h, m, s, c);
  // The seed packs hour, minute, second and hundredths into one byte each. The clock advances in
  // ticks of about 55 ms, so the hundredths need not be exactly 45, and the expected seed is built
  // from the clock itself.
  EXPECT_EQ(RandSeed(), static_cast<std::uint32_t>((h << 24) | (m << 16) | (s << 8) | c));
  EXPECT_EQ(h, 1);
  EXPECT_EQ(m, 2);
}

TEST(DosFiles, RecordFilesReadWholeRecordsAndStopOnAShortRead) {
  test::TempDir dir;
  // 300 bytes hold two whole records of 128 and 44 bytes more, which the size in records leaves
  // out.
  dir.write("PC3.DAT", std::vector<std::uint8_t>(300, 5));
  TestMachine tm(dir.path());
  RecFile f;
  EXPECT_FALSE(ResetFile(f, "pc4.dat", 128));
  ASSERT_TRUE(ResetFile(f, "pc3.dat", 128));  // DOS names match whatever their case
  EXPECT_EQ(FileSizeRecords(f), 2);
  // The buffer is larger than the 256 bytes asked for, so the zero at index 256 shows that the
  // record count limits the read.
  std::vector<std::uint8_t> buf(512, 0);
  BlockRead(f, buf, 2);
  EXPECT_EQ(buf[255], 5);
  EXPECT_EQ(buf[256], 0);
  // Records count from 0, so record 2 starts at byte 256.
  SeekRecord(f, 2);
  try {
    BlockRead(f, buf, 1);  // 44 bytes left of a 128-byte record
    FAIL() << "a short read must stop the program";
  } catch (const platform::RunTimeError& e) {
    EXPECT_EQ(e.code, 100);
    // The error carries the name as the program gave it, not the upper-case name on disk.
    EXPECT_EQ(e.file, "pc3.dat");
  }
  CloseFile(f);
  EXPECT_EQ(tm.machine.files().open_count(), 0u);
  EXPECT_EQ(tm.host.lines("open"), (std::vector<std::string>{"open,\"file\":\"pc4.dat\",\"ok\":false",
                                                             "open,\"file\":\"pc3.dat\",\"ok\":true"}));
}

TEST(DosFiles, NamesStayInsideTheCurrentDirectory) {
  test::TempDir dir;
  dir.write("a.dat", {1});
  // a.dat lies one level above this directory, so "../a.dat" names a real file and is refused for
  // its path, not for being absent.
  platform::DosFiles files(dir.path() / "sub");
  std::filesystem::create_directories(dir.path() / "sub");
  EXPECT_FALSE(files.find("../a.dat"));
  EXPECT_FALSE(files.find(".."));
  EXPECT_FALSE(files.find("/etc/passwd"));
  EXPECT_FALSE(files.open("..\\a.dat"));
}

TEST(Val, ConvertsDecimalAndHexadecimalTextAndGivesZeroForAnythingElse) {
  struct Row {
    const char* text;
    std::int16_t value;
    bool ok;
  };
  // Hexadecimal text may fill all 16 bits, so "$ffff" gives -1, while decimal 40000 is out of
  // range. A leading blank is accepted, a trailing one is not.
  const Row rows[] = {{"7", 7, true},         {" 7", 7, true},          {"12", 12, true},    {"-5", -5, true},
                      {"+3", 3, true},        {"$1F", 31, true},        {"$ffff", -1, true}, {"-$10", -16, true},
                      {"", 0, false},         {" ", 0, false},          {"7 ", 0, false},    {"7x", 0, false},
                      {"x7", 0, false},       {"-", 0, false},          {"$", 0, false},     {"40000", 0, false},
                      {"32767", 32767, true}, {"-32768", -32768, true}, {"\x80", 0, false}};
  for (const Row& r : rows) {
    // Starting from -1 means a zero afterwards can only have been set by Val.
    std::int16_t code = -1;
    EXPECT_EQ(Val(r.text, code), r.value) << '"' << r.text << '"';
    EXPECT_EQ(code == 0, r.ok) << '"' << r.text << '"';
  }
}

}  // namespace
}  // namespace heshbon
