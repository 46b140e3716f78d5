// Observable events of the machine: what the program reads, hears and opens.
// A host decides what to do with them (the headless host logs them as JSON lines).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace heshbon::platform {

class Event {
 public:
  explicit Event(std::string_view kind) : kind_(kind) {}

  Event& num(std::string_view key, long long value);
  Event& str(std::string_view key, std::string_view value);
  Event& flag(std::string_view key, bool value);

  const std::string& kind() const { return kind_; }
  // The fields after "ev", each with its leading comma: ,"hz":440
  const std::string& fields() const { return fields_; }
  // The text of a "str" field, unescaped, for hosts that show it (console lines).
  const std::string& text() const { return text_; }

 private:
  void key(std::string_view k);
  std::string kind_;
  std::string fields_;
  std::string text_;
};

// Appends value to out as a JSON string literal. Bytes outside printable ASCII are
// written as \u00XX, so code page 862 text stays readable byte for byte.
void append_json_string(std::string& out, std::string_view value);

}  // namespace heshbon::platform
