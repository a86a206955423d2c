// The character tables of code page 437 (char_tables.h).

#include "sorter/char_tables.h"

#include <cstddef>

namespace vord {
namespace {

// Both cases count as word characters, and so does the apostrophe; digits, hyphens and blanks fall
// outside the ranges and therefore separate words.
constexpr bool IsWordChar(int b) {
  return b == 0x27 || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
         (b >= 0x81 && b <= 0xA5) || (b >= 0xE0 && b <= 0xEF);
}

// Call it only for bytes that pass IsWordChar: the default case would give a separator such as '5'
// the key 'X' instead of '*'.
constexpr unsigned char KeyOf(int b) {
  if (b == 0x27 || (b >= 'A' && b <= 'Z')) return static_cast<unsigned char>(b);
  if (b >= 'a' && b <= 'z') return static_cast<unsigned char>(b - 0x20);
  switch (b) {
    case 0x83: case 0x84: case 0x85: case 0x86: case 0x8E: case 0x8F: case 0xA0:
      return 'A';
    case 0x82: case 0x88: case 0x89: case 0x8A: case 0x90:
      return 'E';
    case 0x8B: case 0x8C: case 0x8D: case 0xA1:
      return 'I';
    case 0xA4: case 0xA5:
      return 'N';
    case 0x93: case 0x94: case 0x95: case 0x99: case 0xA2:
      return 'O';
    case 0x81: case 0x96: case 0x97: case 0x9A: case 0xA3:
      return 'U';
    case 0x98:
      return 'Y';
    default:
      // ç, æ, Æ, the currency signs 0x9B-0x9F and the Greek letters and
      // symbols 0xE0-0xEF.
      return 'X';
  }
}

// '*' is no word character itself, so an entry of '*' can only mean a separator.
constexpr std::array<unsigned char, 256> MakeWordCharTable() {
  std::array<unsigned char, 256> table{};
  // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
  // never end.
  for (int b = 0; b < 256; ++b)
    table[static_cast<std::size_t>(b)] = IsWordChar(b) ? static_cast<unsigned char>(b) : kSeparator;
  return table;
}

constexpr std::array<unsigned char, 256> MakeKeyTable() {
  std::array<unsigned char, 256> table{};
  for (int b = 0; b < 256; ++b)
    table[static_cast<std::size_t>(b)] = IsWordChar(b) ? KeyOf(b) : kSeparator;
  return table;
}

constexpr std::array<unsigned char, 256> MakeBucketTable() {
  std::array<unsigned char, 256> table{};
  for (int b = 0; b < 256; ++b) {
    const unsigned char key = IsWordChar(b) ? KeyOf(b) : kSeparator;
    // 0x84 has the key 'A' and gets 'A' - '@' = 1; 'z' gets 26. The apostrophe and '*' both lie
    // below 'A' and share 0, so this table alone can't tell them apart.
    table[static_cast<std::size_t>(b)] =
        key >= 'A' && key <= 'Z' ? static_cast<unsigned char>(key - '@') : 0;
  }
  return table;
}

}  // namespace

// The initializers are constant expressions, so the tables are filled before any dynamic
// initialization that might read them.
const std::array<unsigned char, 256> WordCharTable = MakeWordCharTable();
const std::array<unsigned char, 256> KeyTable = MakeKeyTable();
const std::array<unsigned char, 256> BucketTable = MakeBucketTable();

}  // namespace vord
