#include "program/screen/picture_store.h"

#include <string>

#include "platform/graph.h"
#include "platform/system.h"
#include "program/registers.h"

namespace heshbon {

void RDPIC() {
  FLNM = ("pc" + std::to_string(NMPC) + ".dat").substr(0, 11);
  if (!ResetFile(TYTFILE, FLNM, 128)) return;
  SIZE = ImageSize(1, 1, 64, 64);
  // Whole records only: the last bytes of the image stay as the buffer held them.
  BlockRead(TYTFILE, VSRB, static_cast<std::uint32_t>(SIZE / 128));
  CloseFile(TYTFILE);
}

void CHSPIC() {
  NMPC = static_cast<std::int16_t>(Random(36) + 1);
  RDPIC();
}

}  // namespace heshbon
