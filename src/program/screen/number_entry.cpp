#include "program/screen/number_entry.h"

#include "platform/system.h"
#include "program/registers.h"
#include "program/ukltv/ukltv.h"

namespace heshbon {

void READNM() {
  STRALL = "  ";
  INPUTSTRE(STRALL, 2, 36, 25, TERM, CHK);
  // One digit leaves the second cell blank; the conversion takes no trailing blank.
  if (!STRALL.empty() && STRALL.back() == ' ') STRALL.pop_back();
  std::int16_t code = 0;
  J33 = Val(STRALL, code);
}

std::string ENTERED() {
  const auto first = STRALL.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return STRALL.substr(first, STRALL.find_last_not_of(' ') - first + 1);
}

}  // namespace heshbon
