// The key scripts of the headless host.
#include "host/key_script.h"

#include <gtest/gtest.h>

namespace heshbon::host {
namespace {

TEST(KeyScript, ParsesEveryKindOfToken) {
  std::string error;
  const auto tokens =
      parse_key_script("2 <Esc>\n<enter> <F1> <F10> <Del> <Left> +250 ~x <0x00> <0xff> א ת + ~ <Space>", &error);
  ASSERT_TRUE(tokens) << error;
  using Chars = std::vector<std::uint8_t>;
  const std::vector<Chars> keys = {{'2'}, {27},   {13},   {0, 59}, {0, 68}, {0, 83}, {0, 75}, {'x'},
                                   {0},   {0xFF}, {0x80}, {0x9A},  {'+'},   {'~'},   {32}};
  std::vector<Chars> got;
  for (const auto& t : *tokens)
    if (t.kind == KeyToken::kKey) got.push_back(t.chars);
  EXPECT_EQ(got, keys);
  EXPECT_EQ((*tokens)[7].kind, KeyToken::kWait);
  EXPECT_EQ((*tokens)[7].wait_ms, 250u);
  EXPECT_TRUE((*tokens)[8].type_ahead);
  EXPECT_FALSE((*tokens)[0].type_ahead);
  // The longest wait: 10 days.
  EXPECT_EQ(parse_key_script("+864000000", &error)->at(0).wait_ms, 864000000u);
}

TEST(KeyScript, RejectsWhatIsNotAKeyAndNamesIt) {
  for (const char* bad : {"ab", "<Escape>", "<F11>", "<0x1>", "é", "<>", "+864000001", "+384307168202282326",
                          "+99999999999999999999999"}) {
    std::string error;
    EXPECT_FALSE(parse_key_script(std::string("1 ") + bad, &error)) << bad;
    EXPECT_NE(error.find(bad), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace heshbon::host
