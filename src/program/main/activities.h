// The six activities of the main menu. Each is entered with no arguments and returns
// to the main-menu loop.
#pragma once

namespace heshbon {

void NUMBERS();               // '1': getting to know the numbers
void RELATION();              // '2': greater, less and equal
void ADDITION_SUBTRACTION();  // '3' addition and '4' subtraction, chosen by CH
void BOX();                   // '5': the unknown in the box
void EXPRESSIONS();           // '6': relation of expressions

}  // namespace heshbon
