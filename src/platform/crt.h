// The keyboard, the speaker, the wait and the console text output of the program.
#pragma once

#include <cstdint>
#include <string_view>

namespace heshbon {

// Blocks until a key is waiting and returns one character of it: a function or
// cursor key reads as 0 and then its scan code.
char ReadKey();
bool KeyPressed();
void Sound(unsigned hz);
void NoSound();
void Delay(unsigned ms);
// Writes one line of text to the console text output.
void WriteLine(std::string_view text);

}  // namespace heshbon
