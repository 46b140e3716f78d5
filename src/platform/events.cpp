#include "platform/events.h"

#include <cstdio>

namespace heshbon::platform {

void append_json_string(std::string& out, std::string_view value) {
  out += '"';
  for (unsigned char c : value) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

void Event::key(std::string_view k) {
  fields_ += ',';
  append_json_string(fields_, k);
  fields_ += ':';
}

Event& Event::num(std::string_view k, long long value) {
  key(k);
  fields_ += std::to_string(value);
  return *this;
}

Event& Event::str(std::string_view k, std::string_view value) {
  key(k);
  append_json_string(fields_, value);
  text_ = value;
  return *this;
}

Event& Event::flag(std::string_view k, bool value) {
  key(k);
  fields_ += value ? "true" : "false";
  return *this;
}

}  // namespace heshbon::platform
