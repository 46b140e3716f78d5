// The input unit: the one-line text-field editor INPUTSTRE and its types.
#pragma once

namespace heshbon {}  // namespace heshbon
