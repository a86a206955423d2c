#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sorter/char_tables.h"

namespace vord {

// Bit i is set when byte p[i] (i < 16) is a word character, exactly as
// WordCharTable says. Reads 16 bytes from p.
inline unsigned WordCharMask16(const unsigned char* p) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  auto in_range = [v](int low, int high) {
    const __m128i shifted = _mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(low)));
    const __m128i limited = _mm_min_epu8(shifted, _mm_set1_epi8(static_cast<char>(high - low)));
    return _mm_cmpeq_epi8(limited, shifted);
  };
  __m128i words = _mm_or_si128(_mm_or_si128(in_range('A', 'Z'), in_range('a', 'z')),
                               _mm_or_si128(in_range(0x81, 0xA5), in_range(0xE0, 0xEF)));
  words = _mm_or_si128(words, _mm_cmpeq_epi8(v, _mm_set1_epi8('\'')));
  return static_cast<unsigned>(_mm_movemask_epi8(words));
#else
  unsigned mask = 0;
  for (int i = 0; i < 16; ++i) {
    if (WordCharTable[p[i]] != kSeparator) mask |= 1u << i;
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

}  // namespace vord
