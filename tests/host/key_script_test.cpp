// The key scripts of the headless host.
#include "host/key_script.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/test_machine.h"

namespace heshbon::host {
namespace {

TEST(KeyScript, ParsesEveryKindOfToken) {
  std::string error;
  // Names in angle brackets are read in either letter case: <enter> here, <Enter> in the file test
  // below.
  const auto tokens =
      parse_key_script("2 <Esc>\n<enter> <F1> <F10> <Del> <Left> +250 ~x <0x00> <0xff> א ת + ~ <Space>", &error);
  ASSERT_TRUE(tokens) << error;
  using Chars = std::vector<std::uint8_t>;
  // F1, F10, Del and Left give two bytes with 0 first, while <0x00> gives a single 0, so the two
  // stay apart. Each Hebrew letter becomes one byte. A + or ~ with nothing after it is an ordinary
  // key.
  const std::vector<Chars> keys = {{'2'}, {27},   {13},   {0, 59}, {0, 68}, {0, 83}, {0, 75}, {'x'},
                                   {0},   {0xFF}, {0x80}, {0x9A},  {'+'},   {'~'},   {32}};
  std::vector<Chars> got;
  for (const auto& t : *tokens)
    if (t.kind == KeyToken::kKey) got.push_back(t.chars);
  EXPECT_EQ(got, keys);
  // The wait is the eighth token, after seven keys; got lacks it because only keys are collected
  // there.
  EXPECT_EQ((*tokens)[7].kind, KeyToken::kWait);
  EXPECT_EQ((*tokens)[7].wait_ms, 250u);
  EXPECT_TRUE((*tokens)[8].type_ahead);
  EXPECT_FALSE((*tokens)[0].type_ahead);
  // The longest wait: 10 days.
  EXPECT_EQ(parse_key_script("+864000000", &error)->at(0).wait_ms, 864000000u);
}

TEST(KeyScript, RejectsWhatIsNotAKeyAndNamesIt) {
  // "\xD7P" is the lead byte of a Hebrew letter followed by no continuation byte.
  for (const char* bad : {"ab", "<Escape>", "<F11>", "<0x1>", "é", "\xD7P", "<>", "+864000001", "+384307168202282326",
                          "+99999999999999999999999"}) {
    std::string error;
    EXPECT_FALSE(parse_key_script(std::string("1 ") + bad, &error)) << bad;
    EXPECT_NE(error.find(bad), std::string::npos) << error;
  }
}

// The script is read a piece at a time: tokens cut by a piece's end, and a bad token
// far in, read the same in pieces of any size as whole.
TEST(KeyScript, ReadInPiecesGivesTheSameTokensAndFaults) {
  const std::string good = "2 <Esc>\n<enter>\t<F10> +250  ~x <0xff> א ת +864000000 ~<Left> ";
  // The second text has more tokens after its fault; the third ends on the bad token, with no
  // blank to close it.
  for (const std::string& text : {good, good + "<Nope> 3", good + "+864000001"}) {
    std::string whole_error;
    const auto whole = parse_key_script(text, &whole_error);
    // Pieces of one byte cut every bracketed name and both bytes of each Hebrew letter.
    for (std::size_t piece : {1, 2, 3, 7, 64}) {
      KeyScript reader(text, piece);
      std::vector<std::vector<std::uint8_t>> keys;
      std::vector<std::uint64_t> waits;
      for (const KeyToken* t = reader.peek(); t != nullptr; t = reader.peek()) {
        keys.push_back(t->chars);
        waits.push_back(t->wait_ms);
        reader.next();
      }
      // peek() gives null at a fault as well as at the end, so only error() tells the two apart.
      EXPECT_EQ(reader.error(), whole_error) << piece;
      if (whole) {
        ASSERT_EQ(keys.size(), whole->size()) << piece;
        for (std::size_t i = 0; i < keys.size(); ++i) {
          EXPECT_EQ(keys[i], (*whole)[i].chars) << piece << " " << i;
          EXPECT_EQ(waits[i], (*whole)[i].wait_ms) << piece << " " << i;
        }
      }
      // check() reads it all and starts again from the top, or names the same fault.
      KeyScript checked(text, piece);
      EXPECT_EQ(checked.check(), whole.has_value()) << piece;
      EXPECT_EQ(checked.error(), whole_error);
      if (whole) {
        ASSERT_NE(checked.peek(), nullptr);
        EXPECT_EQ(checked.peek()->chars, std::vector<std::uint8_t>{'2'});
      }
    }
  }
}

TEST(KeyScript, AFileIsCheckedThenReadAgainFromItsStart) {
  test::TempDir dir;
  const auto file = dir.path() / "keys";
  std::string text;
  // Each round adds 11 bytes, 330000 in all. A cut after 65536 bytes falls between the + and the 5
  // of a wait.
  for (int i = 0; i < 30000; ++i) text += "<Enter> +5 ";  // past one 64 KiB piece
  std::ofstream(file) << text << "~q";
  KeyScript reader;
  std::string reason;
  ASSERT_TRUE(reader.open_file(file, reason)) << reason;
  ASSERT_TRUE(reader.check()) << reader.error();
  std::size_t tokens = 0;
  const KeyToken* last = nullptr;
  for (const KeyToken* t = reader.peek(); t != nullptr; t = reader.peek()) {
    last = t;
    ++tokens;
    // Stopping before next() keeps ~q the reader's current token, which last still points to
    // below.
    if (t->kind == KeyToken::kKey && t->type_ahead) break;
    reader.next();
  }
  // Two tokens for each of the 30000 rounds, and ~q.
  EXPECT_EQ(tokens, 60001u);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->chars, std::vector<std::uint8_t>{'q'});
  EXPECT_FALSE(reader.failed());
}

}  // namespace
}  // namespace heshbon::host
