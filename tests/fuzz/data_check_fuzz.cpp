// Fuzzes the check a user's own data file passes before the window takes it: any bytes
// as any of the program's files (the first byte chooses which). The check must come to an
// answer, whatever the file holds, without reading outside it.
#include <cstddef>
#include <cstdint>
#include <span>

#include "host/data_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto& names = heshbon::host::program_data_files();
  // Half the inputs as a clip (the only file with loops), the rest as the strip or a picture.
  const std::size_t choice = data[0] % 4;
  const std::string& name = choice < 2 ? names[names.size() - 1 - choice] : names[choice == 2 ? names.size() - 3 : 0];
  (void)heshbon::host::check_data_file(name, std::span<const std::uint8_t>(data + 1, size - 1));
  return 0;
}
