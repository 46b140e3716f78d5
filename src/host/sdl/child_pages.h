// The choice of child as pages: a class of 30 keeps the names in large type, six to a
// page, each a key (1 to 6) away once its page shows; Page Down and Page Up turn the
// pages (round from the last to the first); the guest (0) and a new child (+) are on
// every page. The list's lines: the children's, 0 to children-1, then the guest's and
// the new child's.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace heshbon::host {

class ChildPages {
 public:
  static constexpr std::size_t kPerPage = 6;

  explicit ChildPages(std::size_t children) : children_(children) {}

  std::size_t guest() const { return children_; }
  std::size_t new_child() const { return children_ + 1; }
  std::size_t pages() const { return children_ == 0 ? 1 : (children_ + kPerPage - 1) / kPerPage; }
  std::size_t page() const { return page_; }
  std::size_t selected() const { return selected_; }
  // How many lines every page has room for: its children, the guest and the new child.
  std::size_t rows() const { return std::min(children_, kPerPage) + 2; }

  // The lines shown, top to bottom: the page's children, then the guest and the new child.
  std::vector<std::size_t> shown() const;
  // What is drawn beside a line shown: the key that chooses it.
  std::string key_label(std::size_t line) const;
  // The line that the key of this character chooses on the page shown ('1' to '6', '0',
  // '+'), if any.
  std::optional<std::size_t> line_of_key(char key) const;

  // The arrows go through the children, page by page, then the guest and the new child;
  // up from the guest is the page's last child.
  void up();
  void down();
  void first();
  void last();
  // The next or the previous page, its first child highlighted (the guest or the new
  // child stays highlighted where it was).
  void next_page();
  void previous_page();
  // Highlights a line, turning to its page if it is a child's.
  void select(std::size_t line);

 private:
  void turn_to(std::size_t page);

  std::size_t children_;
  std::size_t page_ = 0;
  std::size_t selected_ = 0;
};

}  // namespace heshbon::host
