/*
 * Turns an event's fields into JSON text appended to the caller's string, with keys and text
 * values going through the same escaping.
 */
#include "host/headless/event_json.h"

#include <cstdio>

namespace heshbon::host {

void append_json_string(std::string& out, std::string_view value) {
  out += '"';
  for (unsigned char c : value) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      // Holds the six characters of an escape and the terminating null.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

void append_event_fields(std::string& out, const platform::Event& event) {
  using Type = platform::Event::Type;
  for (const platform::Event::Field& f : event.fields()) {
    out += ',';
    append_json_string(out, f.key);
    out += ':';
    switch (f.type) {
      case Type::kNumber: out += std::to_string(f.number); break;
      case Type::kText: append_json_string(out, f.text); break;
      case Type::kFlag: out += f.number != 0 ? "true" : "false"; break;
    }
  }
}

std::string event_fields(const platform::Event& event) {
  std::string out;
  append_event_fields(out, event);
  return out;
}

}  // namespace heshbon::host
