// The choice of child in the window, before the program starts: where more than one
// child has a record and the command line names none, the window lists the children's
// names in large type (Hebrew right to left), with a line to add a child and one for a
// guest, whose answers are kept nowhere.
#pragma once

#include <SDL_events.h>
#include <SDL_video.h>

#include <optional>
#include <string>
#include <string_view>

#include "host/options.h"
#include "host/record/settings.h"

namespace heshbon::host {

// The window around the list: its events, taken through the rules that hold in every
// phase of the window (a close, a window destroyed, the kiosk's keys), and the small line
// at the list's foot.
class ListEvents {
 public:
  virtual ~ListEvents() = default;
  // Waits for the window's next event for the list; false when heshbon is to end.
  virtual bool next(SDL_Event& e) = 0;
  // Esc at the list: whether it leaves the list, and heshbon.
  virtual bool leave_on_esc() = 0;
  // The line at the list's foot (UTF-8), empty for none. When it changes, next() returns
  // an event of no use to the list, after which the list is drawn again.
  virtual std::string footer() = 0;
};

// The record the window keeps: the one the options name (--child, --record, --no-record),
// else, when more than one child has a record (record::list_children, where the default
// record counts as one), the one chosen in the picker drawn on window's surface, its
// events taken from `events`. No value when the picker was left (Esc where that leaves
// it, or heshbon's end). Without a font for the names, one line says so and the default
// record is kept.
std::optional<record::Settings> choose_record(SDL_Window* window, const Options& options, ListEvents& events);

}  // namespace heshbon::host
