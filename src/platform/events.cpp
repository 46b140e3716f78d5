/*
 * Supplies the names of event kinds and the chained setters that fill an event's fixed field
 * array. The num, str and flag setters go through add, which hands out the next slot, and text()
 * later searches those slots from the newest back.
 */
#include "platform/events.h"

namespace heshbon::platform {

std::string_view event_kind_name(EventKind kind) {
  switch (kind) {
    case EventKind::kAnswer: return "answer";
    case EventKind::kCard: return "card";
    case EventKind::kConsole: return "console";
    case EventKind::kDelay: return "delay";
    case EventKind::kExit: return "exit";
    case EventKind::kFm: return "fm";
    case EventKind::kGraph: return "graph";
    case EventKind::kKey: return "key";
    case EventKind::kOpen: return "open";
    case EventKind::kRuntimeError: return "runtime_error";
    case EventKind::kSpeaker: return "speaker";
    case EventKind::kTimer: return "timer";
    case EventKind::kVector: return "vector";
    case EventKind::kVoice: return "voice";
  }
  return "event";
}

// Gives null once kMaxFields slots are taken; the setters then skip the value but still return the
// event, so a chain with a ninth field keeps the first eight.
Event::Field* Event::add(std::string_view key, Type type) {
  if (count_ == kMaxFields) return nullptr;
  Field& f = fields_[count_++];
  f.key = key;
  f.type = type;
  return &f;
}

Event& Event::num(std::string_view key, long long value) {
  if (Field* f = add(key, Type::kNumber)) f->number = value;
  return *this;
}

Event& Event::str(std::string_view key, std::string_view value) {
  if (Field* f = add(key, Type::kText)) f->text = value;
  return *this;
}

Event& Event::flag(std::string_view key, bool value) {
  if (Field* f = add(key, Type::kFlag)) f->number = value ? 1 : 0;
  return *this;
}

const std::string& Event::text() const {
  // Shared by events without a text field, so the returned reference stays valid.
  static const std::string kNone;
  for (std::size_t i = count_; i > 0; --i)
    if (fields_[i - 1].type == Type::kText) return fields_[i - 1].text;
  return kNone;
}

}  // namespace heshbon::platform
