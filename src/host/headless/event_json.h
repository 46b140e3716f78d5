// The machine's events as the headless host writes them: JSON, one line an event.
#pragma once

#include <string>
#include <string_view>

#include "platform/events.h"

namespace heshbon::host {

// Appends value to out as a JSON string literal. Bytes outside printable ASCII are
// written as \u00XX, so code page 862 text stays readable byte for byte.
void append_json_string(std::string& out, std::string_view value);

// Appends the event's fields, each with its leading comma: ,"hz":440
void append_event_fields(std::string& out, const platform::Event& event);

// The event's fields as append_event_fields writes them.
std::string event_fields(const platform::Event& event);

}  // namespace heshbon::host
