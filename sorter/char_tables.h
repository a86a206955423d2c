// The tables of code page 437 that sort words: which bytes are word
// characters, and the key (and bucket letter) of each.

#pragma once

#include <array>

namespace vord {

// The entry of a word character is the byte itself; every other byte (a
// separator) has '*'. Indexed by the code page 437 byte.
extern const std::array<unsigned char, 256> WordCharTable;
// The sort key character of each word character: the apostrophe or a capital
// 'A'..'Z' (accents dropped; a few special letters sort as 'X'). Separators
// have '*'.
extern const std::array<unsigned char, 256> KeyTable;
// The letter bucket of each word character at a key position, derived from
// KeyTable: 0 (the bucket '@') for the apostrophe, 1..26 for the key letters
// 'A'..'Z'. Separators have 0.
extern const std::array<unsigned char, 256> BucketTable;

constexpr unsigned char kSeparator = '*';

}  // namespace vord
