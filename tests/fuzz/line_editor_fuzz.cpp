// Fuzzes the line editor INPUTSTRE with any field and any keys. The text stays within
// the field's length and 255 characters, and the editor draws only inside its field:
// the cells from the first to the one after the last, and the cursor row below them.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/graph.h"
#include "platform/machine.h"
#include "program/ukltv/ukltv.h"
#include "support/test_machine.h"

using namespace heshbon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 7) return 0;
  auto take16 = [&data, &size] {
    const auto v = static_cast<std::int16_t>(data[0] | data[1] << 8);
    data += 2;
    size -= 2;
    return v;
  };
  // Fields on and around the screen most of the time, anywhere in 16 bits now and then.
  const bool anywhere = data[0] & 1;
  const std::uint8_t start_length = data[0] >> 1;
  ++data;
  --size;
  std::int16_t len = take16(), col = take16(), row = take16();
  if (!anywhere) {
    len = static_cast<std::int16_t>(len % 50);
    col = static_cast<std::int16_t>(col % 50);
    row = static_cast<std::int16_t>(row % 40);
  }
  if (len < 1) len = static_cast<std::int16_t>((len & 0x7FFF) | 1);  // a field has a cell

  test::TestMachine m;
  m.host.polls_before_key = 1;
  SetFillStyle(SolidFill, 7);
  Bar(0, 0, 639, 479);
  platform::Pixels before, after;
  m.machine.screen().snapshot(before);

  // The starting text fits the field; the keys are the rest, 0 and a scan code for an
  // extended key, and then Esc.
  ANYSTR text(std::min<std::size_t>(start_length, static_cast<std::size_t>(std::max<std::int16_t>(len, 0))), 'a');
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0 && i + 1 < size) {
      m.host.type({0, data[i + 1]});
      ++i;
    } else {
      m.host.type({data[i]});
    }
  }
  // Esc at the end: the editor waits for a key for ever while none comes.
  m.host.type({27});
  char fkey = 'x';
  try {
    INPUTSTRE(text, len, col, row, CHARSET{}, fkey);
  } catch (const platform::HostStop&) {
  }
  if (text.size() > ANYSTR_MAX || static_cast<std::int32_t>(text.size()) > std::max<std::int32_t>(len, 0)) std::abort();
  if (fkey != 'x' && fkey != 27 && fkey != 59) std::abort();

  m.machine.screen().snapshot(after);
  const std::int64_t left = std::int64_t{col} * 16, right = (std::int64_t{col} + len + 1) * 16;
  const std::int64_t top = (std::int64_t{row} - 1) * 16, bottom = std::int64_t{row} * 16;
  for (int y = 0; y < platform::kScreenHeight; ++y)
    for (int x = 0; x < platform::kScreenWidth; ++x) {
      const auto i = static_cast<std::size_t>(y * platform::kScreenWidth + x);
      if (before[i] != after[i] && (x < left || x > right || y < top || y > bottom)) std::abort();
    }
  return 0;
}
