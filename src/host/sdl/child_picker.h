// The choice of child in the window, before the program starts: where more than one
// child has a record and the command line names none, the window lists the children's
// names in large type (Hebrew right to left), with a line to add a child and one for a
// guest, whose answers are kept nowhere.
#pragma once

#include <SDL_video.h>

#include <optional>
#include <string>
#include <string_view>

#include "host/options.h"
#include "host/record/settings.h"

namespace heshbon::host {

// The record the window keeps: the one the options name (--child, --record, --no-record),
// else, when more than one child has a record (record::list_children, where the default
// record counts as one), the one chosen in the picker drawn on window's surface. No value
// when the picker was left with Esc or its window closed (with ignore_close, as in kiosk
// mode, a close is not heeded). Without a font for the names, one line says so and the
// default record is kept.
std::optional<record::Settings> choose_record(SDL_Window* window, const Options& options, bool ignore_close);

}  // namespace heshbon::host
