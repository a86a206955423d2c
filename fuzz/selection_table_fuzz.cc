// The selection-table patch on any image and any table. It must give what a
// plain scan gives: from index 19999 on, each marker (as the bytes stand
// after earlier patches) takes the table's entries other than '#' for the
// codes 42 to 255, each 130 places before the code's place after the
// marker; nothing is written past the image.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "installer/installer_state.h"
#include "installer/selection_table.h"

namespace {

using vord::installer::CharacterTable;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

int PlainPatch(std::vector<uint8_t>& image, const CharacterTable& table) {
  int count = 0;
  for (size_t i = 19999; i + 5 <= image.size(); ++i) {
    if (image[i] != 130 || image[i + 1] != 131 || image[i + 2] != 132 || image[i + 3] != 133 ||
        image[i + 4] != 134) {
      continue;
    }
    ++count;
    for (size_t code = 42; code <= 255; ++code) {
      const size_t at = i + code - 130;
      if (table[code] != '#' && at < image.size()) image[at] = table[code];
    }
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Two bytes for the image's length (19900 to 64000), two for where the
  // rest lands in it (near index 19999), the entries for the codes 42 to 255
  // (the default table's where the input is shorter), then the bytes placed
  // in the image, which is filled with 0xF0 otherwise.
  if (size < 4) return 0;
  const size_t length = 19900 + (data[0] << 8 | data[1]) % 44101;
  const size_t window = 19800 + (data[2] << 8 | data[3]) % 400;
  data += 4;
  size -= 4;
  CharacterTable table = vord::installer::DefaultSelectionTable();
  for (size_t code = 42; code <= 255 && size > 0; ++code, ++data, --size) table[code] = *data;
  std::vector<uint8_t> image(length, 0xF0);
  if (window < length) {
    std::copy_n(data, std::min(size, length - window), image.begin() + static_cast<std::ptrdiff_t>(window));
  }

  std::vector<uint8_t> expected = image;
  const int expected_count = PlainPatch(expected, table);
  const int count = vord::installer::WriteSelectionTable(std::span<uint8_t>(image), table);
  if (count != expected_count) Fail("the number of markers patched");
  if (image != expected) Fail("the patched image");
  return 0;
}
