// The two ways a run of the program ends early, as the main block catches them: a
// run-time error of the runtime (a data file that cannot be read), and a stop asked for
// by the host that runs the machine (the window was closed, a test script ran out).
#pragma once

#include <string>
#include <string_view>

namespace heshbon::platform {

// A read, seek or close that fails after a successful open stops the program with a
// run-time error, carrying its code and the file's name up to the main block.
struct RunTimeError {
  int code;  // 100 disk read error, 103 file not open, ...
  std::string file;
};

// What a run-time error code means, for the message that reports it.
std::string_view runtime_error_text(int code);

// Thrown by a host from a blocking call to end the program. The main block catches it,
// runs its shutdown steps and ends with exit_code.
struct HostStop {
  int exit_code;
  std::string message;
};

// A handler installed in an interrupt vector: a plain function, like a far pointer.
using InterruptHandler = void (*)();

}  // namespace heshbon::platform
