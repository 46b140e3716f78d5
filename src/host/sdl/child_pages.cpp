/*
 * Pages a list of children while the guest and new-child lines stay on every page. Lines are
 * numbered across all pages, so moving the selection to a child turns the page, and turning the
 * page moves a selected child to that page's first.
 */
#include "host/sdl/child_pages.h"

#include <algorithm>

namespace heshbon::host {

std::vector<std::size_t> ChildPages::shown() const {
  std::vector<std::size_t> lines;
  for (std::size_t i = page_ * kPerPage; i < children_ && i < (page_ + 1) * kPerPage; ++i) lines.push_back(i);
  lines.push_back(guest());
  lines.push_back(new_child());
  return lines;
}

std::string ChildPages::key_label(std::size_t line) const {
  if (line == guest()) return "0";
  if (line == new_child()) return "+";
  return std::to_string(line - page_ * kPerPage + 1);
}

std::optional<std::size_t> ChildPages::line_of_key(char key) const {
  if (key == '0') return guest();
  if (key == '+') return new_child();
  if (key < '1' || key > '9') return std::nullopt;
  const std::size_t at = static_cast<std::size_t>(key - '1');
  const std::size_t line = page_ * kPerPage + at;
  if (at >= kPerPage || line >= children_) return std::nullopt;
  return line;
}

void ChildPages::up() {
  // From the guest, up goes to the last child of the page shown, which need not be the last child
  // of all.
  if (selected_ == guest() && children_ > 0)
    select(std::min(children_, (page_ + 1) * kPerPage) - 1);
  else if (selected_ > 0)
    select(selected_ - 1);
}

void ChildPages::down() {
  if (selected_ < new_child()) select(selected_ + 1);
}

void ChildPages::first() { select(0); }

void ChildPages::last() { select(new_child()); }

void ChildPages::next_page() { turn_to((page_ + 1) % pages()); }

// Adding pages() first keeps the unsigned value from wrapping below zero: of 3 pages, page 0 gives
// (0 + 3 - 1) % 3 = 2.
void ChildPages::previous_page() { turn_to((page_ + pages() - 1) % pages()); }

void ChildPages::select(std::size_t line) {
  selected_ = std::min(line, new_child());
  if (selected_ < children_) page_ = selected_ / kPerPage;
}

void ChildPages::turn_to(std::size_t page) {
  page_ = page;
  // A selection on the guest or new-child line stays put.
  if (selected_ < children_) selected_ = page_ * kPerPage;
}

}  // namespace heshbon::host
