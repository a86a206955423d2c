// Where the words of a line begin and end, found a block of bytes at a time.

#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>

#include "sorter/char_tables.h"

namespace vord {

// The bytes WordCharMask64 reads from where it is given.
constexpr size_t kWordCharMaskBytes = 64;

// Bit i is set when byte p[i] (i < 64) is a word character, exactly as
// WordCharTable says; *marked is set when any of the 64 bytes is `marker`,
// which must be above 0x7F. Reads 64 bytes from p. A range is tested by one
// signed comparison: the byte moved so that the range starts at -128 is
// below -128 + its size. 64 bytes without a byte above 0x7F, most of a text
// in most languages, are looked at for letters and the apostrophe only.
inline uint64_t WordCharMask64(const unsigned char* p, unsigned char marker, bool* marked) {
#if defined(__SSE2__)
  auto below = [](__m128i moved, int size) {
    return _mm_cmplt_epi8(moved, _mm_set1_epi8(static_cast<char>(-128 + size)));
  };
  auto moved = [](__m128i v, int low) { return _mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - low))); };
  // 'A'..'Z' and 'a'..'z' in one range, and the apostrophe: setting bit 5
  // maps the capitals onto the small letters, and no byte outside the two
  // ranges onto 'a'..'z' (the table test holds every byte).
  auto ascii_words = [&](__m128i v) {
    const __m128i letters = below(moved(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a'), 'z' - 'a' + 1);
    return _mm_or_si128(letters, _mm_cmpeq_epi8(v, _mm_set1_epi8('\'')));
  };
  __m128i v[4];
  for (int block = 0; block < 4; ++block) v[block] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * block));
  uint64_t mask = 0;
  if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(v[0], v[1]), _mm_or_si128(v[2], v[3]))) == 0) {
    for (int block = 0; block < 4; ++block) {
      mask |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(ascii_words(v[block])))) << (16 * block);
    }
    *marked = false;
    return mask;
  }
  __m128i found = _mm_setzero_si128();
  for (int block = 0; block < 4; ++block) {
    const __m128i high = _mm_or_si128(below(moved(v[block], 0x81), 0xA5 - 0x81 + 1),
                                      below(moved(v[block], 0xE0), 0xEF - 0xE0 + 1));
    const __m128i words = _mm_or_si128(ascii_words(v[block]), high);
    found = _mm_or_si128(found, _mm_cmpeq_epi8(v[block], _mm_set1_epi8(static_cast<char>(marker))));
    mask |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(words))) << (16 * block);
  }
  *marked = _mm_movemask_epi8(found) != 0;
  return mask;
#else
  uint64_t mask = 0;
  *marked = false;
  for (int i = 0; i < 64; ++i) {
    if (WordCharTable[p[i]] != kSeparator) mask |= uint64_t{1} << i;
    *marked = *marked || p[i] == marker;
  }
  return mask;
#endif
}

// Bit i is set when p[i] (i < 16) is a blank. Reads 16 bytes from p.
inline unsigned BlankMask16(const unsigned char* p) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))));
#else
  unsigned mask = 0;
  for (int i = 0; i < 16; ++i) {
    if (p[i] == ' ') mask |= 1u << i;
  }
  return mask;
#endif
}

// The index of the first of the n bytes at which a and b differ, or n when
// they agree. Reads whole blocks of 16 bytes from both, up to 15 past n.
inline size_t FirstDifference(const unsigned char* a, const unsigned char* b, size_t n) {
#if defined(__SSE2__)
  for (size_t offset = 0; offset < n; offset += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + offset));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + offset));
    const unsigned differ = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) & 0xFFFFu;
    if (differ != 0) {
      const size_t at = offset + static_cast<size_t>(__builtin_ctz(differ));
      return at < n ? at : n;
    }
  }
  return n;
#else
  size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return i;
#endif
}

// One bit per character of a line of at most 255 characters: set for word
// characters, clear past the line's end. The line must be followed by at
// least 15 readable bytes: it is looked at in whole blocks of 16.
struct WordBits {
  uint64_t bits[4] = {0, 0, 0, 0};

  // For a line known to hold only word characters and blanks, as every line
  // the sorter writes does: every character but a blank is a word character.
  static WordBits OfWordList(const unsigned char* text, size_t length) {
    WordBits words;
    const size_t blocks = (length + 15) / 16;
    for (size_t b = 0; b < blocks; ++b) {
      words.bits[b / 4] |= static_cast<uint64_t>(~BlankMask16(text + b * 16) & 0xFFFFu)
                           << (16 * (b % 4));
    }
    words.ClearPast(length);
    return words;
  }

  // Finds the next run of word characters at or after `pos`: false when there
  // is none, else its first position in *start and the position after its
  // end in *end.
  bool NextRun(size_t pos, size_t* start, size_t* end) const {
    size_t w = pos / 64;
    uint64_t rest = bits[w] & (~uint64_t{0} << (pos % 64));
    while (rest == 0) {
      if (++w == 4) return false;
      rest = bits[w];
    }
    *start = w * 64 + static_cast<size_t>(std::countr_zero(rest));
    rest = ~bits[w] & (~uint64_t{0} << (*start % 64));
    while (rest == 0) rest = ~bits[++w];  // bit 255 is always clear
    *end = w * 64 + static_cast<size_t>(std::countr_zero(rest));
    return true;
  }

  // True when the first `length` characters hold a run of at least n word
  // characters (1 <= n <= 64).
  bool HasRunOfAtLeast(size_t length, size_t n) const {
    if (length < n) return false;
    uint64_t run[4] = {bits[0], bits[1], bits[2], bits[3]};
    const size_t used = (length + 63) / 64;
    // Bit i of run stays set while the `covered` bits from i on are all set;
    // each step at most doubles `covered`, so n takes O(log n) steps.
    for (size_t covered = 1; covered < n;) {
      const size_t step = std::min(covered, n - covered);
      for (size_t i = 0; i < used; ++i) {
        const uint64_t next = i + 1 < used ? run[i + 1] << (64 - step) : 0;
        run[i] &= (run[i] >> step) | next;
      }
      covered += step;
    }
    uint64_t any = 0;
    for (size_t i = 0; i < used; ++i) any |= run[i];
    return any != 0;
  }

  // The number of characters in the first `length` that are no word
  // characters.
  size_t Gaps(size_t length) const {
    size_t word_chars = 0;
    for (size_t i = 0; i < (length + 63) / 64; ++i) word_chars += CountBits(bits[i]);
    return length - word_chars;
  }

 private:
  WordBits() = default;
  // The number of set bits, without a library call on processors whose
  // baseline has no population count instruction.
  static size_t CountBits(uint64_t x) {
    x -= (x >> 1) & 0x5555555555555555u;
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<size_t>((x * 0x0101010101010101u) >> 56);
  }
  void ClearPast(size_t length) {
    if (length % 64 != 0) bits[length / 64] &= (uint64_t{1} << (length % 64)) - 1;
  }
};

}  // namespace vord
