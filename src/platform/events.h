// Observable events of the machine: what the program reads, hears and opens. An event
// is a small value, a kind (one of EventKind, so a misspelt kind does not compile) and a
// few named fields, made without formatting anything: a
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

enum class EventKind : std::uint8_t {
  kAnswer,        // an answer the program judged
  kCard,          // a sound-card call of the kit and its result
  kConsole,       // a line of console text
  kDelay,         // DELAY
  kExit,          // the program's end (the headless host's)
  kFm,            // an FM music call
  kGraph,         // the graphics screen opened or closed
  kKey,           // a key read
  kOpen,          // a data file opened (or not)
  kRuntimeError,  // a run-time error that stopped the program
  kSpeaker,       // the PC speaker's tone or its end
  kTimer,         // timer 0 reprogrammed
  kVector,        // an interrupt vector set
  kVoice,         // a voice driver call and its result
};

// The kind's name in the headless host's events ("answer", "runtime_error", ...).
std::string_view event_kind_name(EventKind kind);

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

  explicit Event(EventKind kind) : kind_(kind) {}

  Event& num(std::string_view key, long long value);
  Event& str(std::string_view key, std::string_view value);
  Event& flag(std::string_view key, bool value);

  EventKind kind() const { return kind_; }
  bool is(EventKind kind) const { return kind_ == kind; }
  std::span<const Field> fields() const { return {fields_.data(), count_}; }
  // The last text field, for hosts that show it (console lines).
  const std::string& text() const;

 private:
  Field* add(std::string_view key, Type type);

  EventKind kind_;
  std::array<Field, kMaxFields> fields_{};
  std::size_t count_ = 0;
};

}  // namespace heshbon::platform
