#include "screen/number_entry.h"

#include "main/registers.h"

namespace heshbon {

// Not built yet: reads nothing and gives 0.
void READNM() { J33 = 0; }

}  // namespace heshbon
