// A child's name as the records keep it, for every way a name comes in: typed in the
// window's list, given with --child, or named in a class command.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace heshbon::record {

// The longest name, in UTF-8 bytes once normalised.
inline constexpr std::size_t kMaxChildName = 256;

// The name as it is kept: Unicode NFC (so that a Hebrew name whose points were typed in
// another order is the same name), blanks at both ends trimmed and every run of blanks
// inside (spaces of any kind, tabs, line ends) made one space. Letters keep their case:
// "Dana" and "dana" are two children. Nothing, with the reason in *error (one line),
// for a name that is empty or blank, not UTF-8, holds a control character, is longer
// than kMaxChildName bytes or is the default record's (kDefaultRecordName).
std::optional<std::string> normal_child_name(std::string_view name, std::string* error);

}  // namespace heshbon::record
