// The emulated sound card at its ports: the kit's checks find it where it is, its
// interrupt where it is, and its voice processor plays by DMA at the clip's own rate.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/crt.h"
#include "platform/machine.h"
#include "platform/sound_card.h"
#include "platform/system.h"
#include "program/sound/kit.h"
#include "support/test_machine.h"

namespace heshbon {
namespace {

using platform::CardConfig;

bool dsp_answers(std::uint16_t base) {
  PortOut(base + 6, 1);
  PortOut(base + 6, 0);
  return (PortIn(base + 0xE) & 0x80) != 0 && PortIn(base + 0xA) == 0xAA;
}

TEST(Card, AnswersAtItsOwnPortOnly) {
  test::TestMachine m(".", {}, CardConfig{true, 0x240, 5, true});
  for (std::uint16_t base = 0x210; base <= 0x260; base += 0x10) EXPECT_EQ(dsp_answers(base), base == 0x240) << base;
}

TEST(Card, CheckReportsTheVoiceProcessorAndTheFmChipAndLeavesTimer0AtTheStandardRate) {
  struct Case {
    CardConfig card;
    std::uint16_t probe;
    int result;
  };
  const Case cases[] = {
      {CardConfig{}, 0x220, 6},
      {CardConfig{}, 0x230, 0},
      {CardConfig{true, 0x220, 7, false}, 0x220, 4},  // no FM chip
      {CardConfig{true, 0x260, 0, true}, 0x260, 6},   // no interrupt line: the check does not need one
      {CardConfig{false}, 0x220, 0},
  };
  for (const Case& c : cases) {
    test::TestMachine m(".", {}, c.card);
    KIT_STARTUP();
    PortOut(0x43, 0x36);  // a fast rate, as a tune would leave it
    PortOut(0x40, 0x00);
    PortOut(0x40, 0x10);
    _CT_IO_ADDX = c.probe;
    EXPECT_EQ(SBC_CHECK_CARD(), c.result) << c.probe;
    const bool waited = c.result != 0;  // only a card with a DSP times its FM test
    EXPECT_EQ(m.machine.timer().divisor(), waited ? 65536u : 4096u) << c.probe;
  }
}

TEST(Card, ScanFindsThePortAndTheInterruptLine) {
  struct Case {
    CardConfig card;
    int scan, port, line, int_num;
  };
  const Case cases[] = {
      {CardConfig{}, 6, 0x220, 7, 7},
      {CardConfig{true, 0x250, 5, true}, 6, 0x250, 5, 5},
      {CardConfig{true, 0x210, 2, false}, 4, 0x210, 2, 2},
      {CardConfig{true, 0x230, 3, true}, 6, 0x230, 3, 3},
      {CardConfig{true, 0x220, 0, true}, 6, 0x220, 0, 7},  // no line: _CT_INT_NUM keeps its value
      {CardConfig{false}, 0, 0x210, 0, 7},
  };
  for (const Case& c : cases) {
    test::TestMachine m(".", {}, c.card);
    KIT_STARTUP();
    EXPECT_EQ(SBC_SCAN_CARD(), c.scan);
    EXPECT_EQ(_CT_IO_ADDX, c.port);
    EXPECT_EQ(SBC_SCAN_INT(), c.line);
    EXPECT_EQ(_CT_INT_NUM, c.int_num);
    // The scan gives every vector back.
    for (int line : {2, 3, 5, 7}) EXPECT_EQ(GetIntVec(0x08 + line), platform::bios_device_irq);
  }
}

std::vector<std::uint64_t> g_irqs;
void card_irq() {
  g_irqs.push_back(platform::machine().time_now());
  PortIn(0x22E);
}

void dsp(std::uint8_t v) { PortOut(0x22C, v); }

// Plays n bytes at the rate set by the given DSP command bytes; the times of the
// card's interrupts are in g_irqs.
std::vector<std::int16_t> play(test::TestMachine& m, const std::vector<std::uint8_t>& data,
                               std::initializer_list<std::uint8_t> rate, unsigned ms) {
  g_irqs.clear();
  m.host.record_audio = true;
  SetIntVec(0x0F, card_irq);
  dsp_answers(0x220);
  dsp(0xD1);
  DmaSetup(1, data);
  for (std::uint8_t b : rate) dsp(b);
  const auto last = static_cast<std::uint16_t>(data.size() - 1);
  dsp(0x14);
  dsp(static_cast<std::uint8_t>(last));
  dsp(static_cast<std::uint8_t>(last >> 8));
  Delay(ms);
  return m.host.audio;
}

TEST(Card, VoiceProcessorPlaysAtTheClipsRateAndInterruptsAtTheEndOfTheTransfer) {
  struct Case {
    std::initializer_list<std::uint8_t> rate;
    std::size_t bytes;
    std::uint64_t irq_at;  // output samples
  };
  const Case cases[] = {
      {{0x40, 131}, 80, 480},          // 8000 Hz: 6 output samples a byte
      {{0x41, 0x56, 0x22}, 441, 960},  // 22050 Hz
      {{0x41, 0xBB, 0x80}, 300, 300},  // 48000 Hz
      {{0x40, 156}, 10, 48},           // 10000 Hz: 4.8 output samples a byte
  };
  for (const Case& c : cases) {
    test::TestMachine m;
    const std::vector<std::uint8_t> data(c.bytes, 200);
    const auto audio = play(m, data, c.rate, 40);
    ASSERT_EQ(g_irqs.size(), 1u);
    EXPECT_EQ(g_irqs[0], c.irq_at) << c.bytes;
    EXPECT_EQ(DmaRemaining(1), 0u);
    std::size_t loud = 0;
    for (std::int16_t v : audio) loud += v != 0;
    EXPECT_NEAR(static_cast<double>(loud), static_cast<double>(c.irq_at), 12.0);  // plus the fade of the last samples
  }
}

TEST(Card, HaltHoldsTheTransferAndSpeakerOffSilencesIt) {
  test::TestMachine m;
  const std::vector<std::uint8_t> data(80, 200);
  g_irqs.clear();
  SetIntVec(0x0F, card_irq);
  play(m, data, {0x40, 131}, 5);  // 240 samples in
  dsp(0xD0);
  Delay(20);
  EXPECT_TRUE(g_irqs.empty());
  dsp(0xD3);  // speaker off, then continue: the transfer ends, unheard
  dsp(0xD4);
  const std::size_t before = m.host.audio.size();
  Delay(10);
  ASSERT_EQ(g_irqs.size(), 1u);
  EXPECT_EQ(g_irqs[0], platform::ms_to_samples(25) + 240);
  for (std::size_t i = before; i < m.host.audio.size(); ++i) ASSERT_EQ(m.host.audio[i], 0);
}

TEST(Card, FmChipSounds) {
  test::TestMachine m;
  m.host.record_audio = true;
  auto fm = [](std::uint8_t reg, std::uint8_t v) {
    PortOut(0x228, reg);
    PortOut(0x229, v);
  };
  fm(0x20, 0x01);
  fm(0x23, 0x01);
  fm(0x43, 0x00);
  fm(0x63, 0xF0);
  fm(0x83, 0x00);
  fm(0xA0, 0x44);
  fm(0xB0, 0x32);  // key on, 440 Hz
  Delay(50);
  std::int32_t peak = 0;
  for (std::int16_t v : m.host.audio) peak = std::max<std::int32_t>(peak, std::abs(v));
  EXPECT_GT(peak, 1000);
}

// The card alone on a bus of its own: it answers at its ports, sends its sound as
// commands, reads its samples by DMA and raises its interrupt when the block is done.
class BenchBus final : public platform::DeviceBus {
 public:
  platform::DmaChannel& dma(int channel) override { return dma_[static_cast<std::size_t>(channel & 3)]; }
  std::uint64_t time_now() override { return now; }
  void submit(platform::AudioCommand command) override { commands.push_back(command); }
  // Applies the commands submitted so far, as the machine's audio side would.
  void deliver() {
    for (const auto& c : commands) c.target->apply(c);
    commands.clear();
  }

  std::uint64_t now = 0;
  std::vector<platform::AudioCommand> commands;

 private:
  std::array<platform::DmaChannel, 4> dma_;
};

TEST(Card, PlaysABlockByDmaOnABusOfItsOwnAndRaisesItsInterrupt) {
  BenchBus bus;
  platform::SoundCard card(bus, CardConfig{true, 0x230, 5, true});
  auto out = [&](std::uint16_t port, std::uint8_t v) { return card.port_out(port, v); };
  std::uint8_t v = 0;
  EXPECT_FALSE(out(0x226, 1));  // another card's port
  ASSERT_TRUE(out(0x236, 1));
  ASSERT_TRUE(out(0x236, 0));
  ASSERT_TRUE(card.port_in(0x23A, v));
  EXPECT_EQ(v, 0xAA);

  // Speaker on, 24000 Hz (41h 5DC0h), 4 samples: a square of full swing, two output
  // samples a source sample, then the interrupt.
  const std::array<std::uint8_t, 4> block{255, 255, 0, 0};
  bus.dma(platform::SoundCard::kDmaChannel).setup(block);
  for (std::uint8_t b : {0xD1, 0x41, 0x5D, 0xC0, 0x14, 0x03, 0x00}) ASSERT_TRUE(out(0x23C, b));
  bus.deliver();
  std::array<std::int32_t, 16> mix{};
  const std::uint64_t until = card.samples_until_interrupt(mix.size());
  EXPECT_EQ(until, 8u);
  card.produce(mix.data(), until);
  EXPECT_EQ(card.take_interrupt(), 5);
  EXPECT_EQ(card.take_interrupt(), -1);
  EXPECT_EQ(bus.dma(platform::SoundCard::kDmaChannel).remaining(), 0u);
  EXPECT_GT(mix[2], 0);
  EXPECT_LT(mix[6], 0);
}

}  // namespace
}  // namespace heshbon
