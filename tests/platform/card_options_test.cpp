// The --card option of both hosts, and --wav of the headless host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/options.h"

namespace heshbon {
namespace {

using platform::CardConfig;

TEST(CardOption, PlacesOrRemovesTheCard) {
  struct Case {
    const char* text;
    bool ok;
    CardConfig card;
  };
  const Case cases[] = {
      {"none", true, CardConfig{false}},
      {"220", true, CardConfig{}},
      {"240,5", true, CardConfig{true, 0x240, 5, true}},
      {"210,0", true, CardConfig{true, 0x210, 0, true}},
      {"260,2,nofm", true, CardConfig{true, 0x260, 2, false}},
      {"230,nofm", true, CardConfig{true, 0x230, 7, false}},
      {"200", false, {}},
      {"270", false, {}},
      {"225", false, {}},
      {"220,4", false, {}},
      {"220,9", false, {}},
      {"220,7,fm", false, {}},
      {"220,,nofm", false, {}},
      {"", false, {}},
      {"x220", false, {}},
      {"nofm", false, {}},
  };
  for (const Case& c : cases) {
    const auto card = host::parse_card(c.text);
    ASSERT_EQ(card.has_value(), c.ok) << c.text;
    // A refused text leaves no card, so the fields below may not be read.
    if (!card) continue;
    EXPECT_EQ(card->present, c.card.present) << c.text;
    // For "none" the port, line and FM flag carry no meaning and are not compared.
    if (!card->present) continue;
    EXPECT_EQ(card->port, c.card.port) << c.text;
    EXPECT_EQ(card->irq, c.card.irq) << c.text;
    EXPECT_EQ(card->fm, c.card.fm) << c.text;
  }
}

host::ParseResult parse(std::vector<std::string> args) {
  // The program name goes in before any pointer is taken: inserting later would move the strings
  // and leave argv dangling. args is a copy, so its text stays writable and alive during the call.
  args.insert(args.begin(), "heshbon");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  return host::parse_options(static_cast<int>(argv.size()), argv.data());
}

TEST(CardOption, BothHostsTakeItAndAWrongOneIsRefused) {
  const auto window = parse({"--card", "250,3"});
  ASSERT_TRUE(window.options);
  EXPECT_EQ(window.options->card.port, 0x250);
  EXPECT_EQ(window.options->card.irq, 3);
  // The value may also be joined to the option with an equals sign.
  const auto headless = parse({"--headless", "--card=none"});
  ASSERT_TRUE(headless.options);
  EXPECT_FALSE(headless.options->card.present);
  const auto defaults = parse({"--headless"});
  ASSERT_TRUE(defaults.options);
  EXPECT_TRUE(defaults.options->card.present);
  EXPECT_EQ(defaults.options->card.port, 0x220);
  // A port out of range and a missing value both end with exit code 2.
  EXPECT_EQ(parse({"--card", "300"}).exit_code, 2);
  EXPECT_EQ(parse({"--card"}).exit_code, 2);
}

TEST(CardOption, WavNeedsTheHeadlessHost) {
  EXPECT_EQ(parse({"--wav", "out.wav"}).exit_code, 2);
  const auto ok = parse({"--headless", "--wav", "out.wav"});
  ASSERT_TRUE(ok.options);
  EXPECT_EQ(ok.options->wav_file, "out.wav");
}

}  // namespace
}  // namespace heshbon
