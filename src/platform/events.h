// Observable events of the machine: what the program reads, hears and opens. An event
// is a small value, a kind and a few named fields, made without formatting anything: a
// host decides what to do with it (the headless host writes it as a JSON line, the
// real-time hosts show console lines and pass over the rest), on the audio side too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace heshbon::platform {

class Event {
 public:
  enum class Type : std::uint8_t { kNumber, kText, kFlag };
  struct Field {
    std::string_view key;  // a name that outlives the event (a literal)
    Type type = Type::kNumber;
    long long number = 0;  // a number, or a flag's 0 or 1
    std::string text;
  };
  // Events carry at most this many fields; more are dropped.
  static constexpr std::size_t kMaxFields = 8;

  // kind: a name that outlives the event (a literal).
  explicit Event(std::string_view kind) : kind_(kind) {}

  Event& num(std::string_view key, long long value);
  Event& str(std::string_view key, std::string_view value);
  Event& flag(std::string_view key, bool value);

  std::string_view kind() const { return kind_; }
  bool is(std::string_view kind) const { return kind_ == kind; }
  std::span<const Field> fields() const { return {fields_.data(), count_}; }
  // The last text field, for hosts that show it (console lines).
  const std::string& text() const;

 private:
  Field* add(std::string_view key, Type type);

  std::string_view kind_;
  std::array<Field, kMaxFields> fields_{};
  std::size_t count_ = 0;
};

}  // namespace heshbon::platform
