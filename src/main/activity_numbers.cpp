#include "main/activities.h"
#include "main/registers.h"

namespace heshbon {

// Not built yet: returns to the main menu at once.
void NUMBERS() {}

}  // namespace heshbon
