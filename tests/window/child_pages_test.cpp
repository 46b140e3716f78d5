// The pages of the choice of child: where the keys lead in a class of 30 and in a family
// of three (the lines: the children's 0 to n-1, then the guest's n, the new child's n+1).
#include "host/sdl/child_pages.h"

#include <gtest/gtest.h>

#include <string>

namespace heshbon::host {
namespace {

TEST(ChildPages, TheKeysLeadToTheirLinesPageByPage) {
  const struct {
    std::size_t children;
    const char* keys;  // u d f l: up, down, first, last; > <: next and previous page; else the key beside a line
    std::size_t selected;
    std::size_t page;
  } cases[] = {
      {30, "", 0, 0},
      {30, ">>3", 14, 2},
      {30, "<", 24, 4},
      // The last page of 29 holds five: its sixth key chooses nothing.
      {29, "<5", 28, 4},
      {29, "<6", 24, 4},
      // Down from a page's last child is the next page's first; up from the guest, the
      // last child of the page shown.
      {30, "ddddddd", 7, 1},
      {30, ">0u", 11, 1},
      {30, "<0u", 29, 4},
      // The guest and the new child stay chosen when the page turns.
      {30, "0>", 30, 1},
      {30, "l<", 31, 4},
      {30, "+", 31, 0},
      {30, "lf", 0, 0},
      // Three children: one page, which the pages' keys leave.
      {3, ">2", 1, 0},
      {3, "4", 0, 0},
      {3, "dddd", 4, 0},
      {3, "ddddd", 4, 0},
      {3, "uuu", 0, 0},
  };
  for (const auto& c : cases) {
    ChildPages pages(c.children);
    for (const char* k = c.keys; *k != '\0'; ++k) {
      switch (*k) {
        case 'u': pages.up(); break;
        case 'd': pages.down(); break;
        case 'f': pages.first(); break;
        case 'l': pages.last(); break;
        case '>': pages.next_page(); break;
        case '<': pages.previous_page(); break;
        default:
          if (const auto line = pages.line_of_key(*k)) pages.select(*line);
      }
    }
    EXPECT_EQ(pages.selected(), c.selected) << c.children << " children, keys " << c.keys;
    EXPECT_EQ(pages.page(), c.page) << c.children << " children, keys " << c.keys;
  }
}

// Each page shows its children and the guest and new child, each with its key beside it.
TEST(ChildPages, EveryPageShowsTheGuestAndTheNewChildWithTheirKeys) {
  ChildPages pages(14);
  EXPECT_EQ(pages.pages(), 3u);
  EXPECT_EQ(pages.rows(), 8u);
  pages.next_page();
  pages.next_page();
  const std::vector<std::size_t> expected = {12, 13, 14, 15};
  EXPECT_EQ(pages.shown(), expected);
  std::string keys;
  for (const std::size_t line : pages.shown()) keys += pages.key_label(line);
  EXPECT_EQ(keys, "120+");
  EXPECT_EQ(ChildPages(2).rows(), 4u);
}

}  // namespace
}  // namespace heshbon::host
