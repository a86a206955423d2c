#pragma once

// The rules by which a pass turns the words of a group into lines, written
// once for the streaming pass (level.cc, buckets.cc) and for the in-memory
// finish (finisher.cc), so that the two cannot drift apart. Pure code: no
// files, no screen, no state beyond the values handed in.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/debug_check.h"
#include "sorter/char_tables.h"
#include "sorter/word_mask.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vord {

// Bucket letters run from '@' (index 0) to 'Z' (index 26).
constexpr int kBucketCount = 27;
constexpr size_t kBucketCapacity = 255;
// A bucket line that holds more than this many characters is closed: the
// streaming pass spills it, the in-memory finish writes it out.
constexpr size_t kSpillThreshold = 216;
constexpr size_t kMaxWord = 38;
static_assert(kSpillThreshold + kMaxWord + 1 <= kBucketCapacity,
              "a line at the threshold takes one more word and its blank within the capacity");
// Words are copied in blocks of up to 40 bytes; a word's buffer and a bucket
// have this much room behind their last character.
constexpr size_t kWordSlack = 48;
static_assert(kWordSlack >= 40, "CopyWord writes up to 40 bytes");
constexpr unsigned char kApostrophe = 0x27;

// Copies a word of at most kMaxWord characters. Reads and writes whole
// blocks, up to 40 bytes: the source must be followed by readable bytes and
// the target by writable room up to that much.
inline void CopyWord(unsigned char* out, const unsigned char* word, size_t length) {
  VORD_DCHECK(length <= kMaxWord, "a word has at most 38 characters, which 40 bytes take");
  std::memcpy(out, word, 16);
  if (length > 16) {
    std::memcpy(out + 16, word + 16, 16);
    if (length > 32) std::memcpy(out + 32, word + 32, 8);
  }
}

// The bucket a word goes to in the pass at key position `position`
// (1-based): 0, the bucket '@', when the word ends before that position or
// has an apostrophe there; otherwise 1..26, its key letter 'A'..'Z' there.
inline int BucketLetter(const unsigned char* word, size_t length, size_t position) {
  return length < position ? 0 : BucketTable[word[position - 1]];
}

// The number of leading key characters by which the pass at `position`
// groups a word: position - 1, or the whole word when it is shorter.
inline size_t GroupPrefixLength(size_t length, size_t position) {
  return length < position - 1 ? length : position - 1;
}

// True when two words belong to one group: their group prefixes (see
// GroupPrefixLength) have the same length and the same key characters.
// Characters that agree have equal keys, so keys are looked up only from the
// first character that differs. Both words must be followed by readable
// bytes up to the next multiple of 16 past the prefix.
[[gnu::always_inline]] inline bool SameGroup(const unsigned char* word, size_t prefix, const unsigned char* other,
                      size_t other_prefix) {
  if (prefix != other_prefix) return false;
  size_t k = FirstDifference(word, other, prefix);
  while (k < prefix && KeyTable[word[k]] == KeyTable[other[k]]) ++k;
  return k == prefix;
}

// True when every word of the group that this word begins has this word's
// key: the word is shorter than the group prefix of the pass at `position`,
// so every word of its group is this word's key in full. Such a group goes to
// bucket '@' whole, in this pass and in every later one, and the lines it
// gives never change again.
inline bool GroupHasOneKey(size_t first_length, size_t position) {
  return first_length + 1 < position;
}

// True when a group ends as a single-word line (the word without a blank):
// a group of one word that is not the last group of its pass. Every other
// group is drained, bucket by bucket.
inline bool EndsAsSingleWordLine(int64_t words, bool last) { return words == 1 && !last; }

// Calls `drain(letter)` for each letter set in the mask, in drain order:
// '@' first, then 'A' to 'Z'. Each bucket gives first the lines it closed,
// in the order they were closed, then its remainder.
template <class Drain>
inline void ForEachInDrainOrder(uint32_t letters, Drain drain) {
  while (letters != 0) {
    const int letter = std::countr_zero(letters);
    letters &= letters - 1;
    drain(letter);
  }
}

// Appends the word (2 to 38 characters, followed by readable bytes as for
// CopyWord) and one blank to the bucket line of `*length` characters at
// `line`, which has room for kBucketCapacity characters and kWordSlack more.
// Returns true when the line then holds more than kSpillThreshold
// characters: it is complete and must be written out before the next word.
// A line of exactly 216 characters stays open.
inline bool AddToLine(unsigned char* line, size_t* length, const unsigned char* word,
                      size_t word_length) {
  // The length is read once: the line's bytes might alias it.
  const size_t used = *length;
  CopyWord(line + used, word, word_length);
  line[used + word_length] = ' ';
  *length = used + word_length + 1;
  return used + word_length + 1 > kSpillThreshold;
}

// The words of a bucket waiting to be written as one bucket line: each word
// followed by exactly one blank, no leading blank.
struct BucketLine {
  // text[0, length) holds the `words` words, each with its blank; the
  // kWordSlack bytes past the capacity take the block copies of CopyWord.
  size_t length = 0;
  size_t words = 0;
  unsigned char text[kBucketCapacity + kWordSlack];

  // Appends the word and one blank (AddToLine); true when the line is
  // complete and must be written out and cleared before the next word.
  bool Add(const unsigned char* word, size_t word_length) {
    VORD_DCHECK(length <= kSpillThreshold, "a line past the threshold is written out before the next word");
    ++words;
    return AddToLine(text, &length, word, word_length);
  }
  bool empty() const { return length == 0; }
  void Clear() {
    length = 0;
    words = 0;
  }
  // The bucket line, its last blank included.
  std::string_view Line() const {
    return std::string_view(reinterpret_cast<const char*>(text), length);
  }
  // For a line of one word: that word's single-word line, without the blank.
  std::string_view AloneWord() const {
    return std::string_view(reinterpret_cast<const char*>(text), length - 1);
  }
};

// The blank that ends the word at `p` in data that ends at `end`, or `end`
// when the data hold none. A word and its blank take at most 39 bytes; the
// 48 bytes from `p` must be readable.
inline const unsigned char* BlankAfterWord(const unsigned char* p, const unsigned char* end) {
#if defined(__SSE2__)
  const __m128i blank = _mm_set1_epi8(' ');
  for (int block = 0; block < 3; ++block, p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, blank)));
    if (found != 0) return std::min(p + std::countr_zero(found), end);
  }
  return end;
#else
  const void* found = std::memchr(p, ' ', static_cast<size_t>(end - p));
  return found != nullptr ? static_cast<const unsigned char*>(found) : end;
#endif
}

#if defined(__SSE2__)
// Bit i set: the byte at p + i is a blank, CR or LF. Word characters are all
// above the blank (the apostrophe is the lowest), so in bucket lines these
// are the bytes up to it.
inline uint64_t SeparatorsOf64(const unsigned char* p) {
  const __m128i blank = _mm_set1_epi8(' ');
  uint64_t separators = 0;
  for (int block = 0; block < 4; ++block) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * block));
    const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(bytes, blank), bytes);
    separators |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(low))) << (16 * block);
  }
  return separators;
}
#endif

// As ForEachBucketWord, but stops after the first word for which `take`
// returns false. Returns the bytes passed: up to the blank after that word,
// or `size`.
template <class Take>
inline size_t ForEachBucketWordWhile(const char* lines, size_t size, Take take) {
  const auto* const begin = reinterpret_cast<const unsigned char*>(lines);
  const unsigned char* p = begin;
  const unsigned char* const end = p + size;
#if defined(__SSE2__)
  // 64 bytes at a time, the words found by a mask of the separators: each
  // word that ends within them is handed on, the starts and ends of the
  // words paired from two masks; one that runs past them begins the next
  // 64, which hold it whole.
  while (end - p >= 64) {
    const uint64_t words = ~SeparatorsOf64(p);
    uint64_t starts = words & ~(words << 1);
    uint64_t ends = ~words & (words << 1);
    const unsigned char* next = p + 64;
    if ((words >> 63) != 0) {
      const int last = 63 - std::countl_zero(starts);
      // 64 bytes without a separator are no bucket lines; the loop below
      // takes them as it takes any bytes.
      if (last == 0) break;
      starts &= ~(uint64_t{1} << last);
      next = p + last;
    }
    while (starts != 0) {
      // Neither mask is 0 here: no test of it is needed (__builtin_ctzll).
      const unsigned start = static_cast<unsigned>(__builtin_ctzll(starts));
      const unsigned blank = static_cast<unsigned>(__builtin_ctzll(ends));
      if (!take(p + start, static_cast<size_t>(blank - start))) {
        return static_cast<size_t>(p + blank + 1 - begin);
      }
      starts &= starts - 1;
      ends &= ends - 1;
    }
    p = next;
  }
#endif
  while (p < end) {
    if (*p == '\r' || *p == '\n') {
      ++p;
      continue;
    }
    const unsigned char* blank = BlankAfterWord(p, end);
    const bool go_on = take(p, static_cast<size_t>(blank - p));
    p = blank + 1;
    if (!go_on) return static_cast<size_t>(std::min(p, end) - begin);
  }
  return size;
}

// Hands to `take(word, length)`, in order, the words of `size` bytes of whole
// bucket lines: each word followed by one blank, CR LF after a line. Each
// word is followed by as many readable bytes as the lines are.
template <class Take>
inline void ForEachBucketWord(const char* lines, size_t size, Take& take) {
  ForEachBucketWordWhile(lines, size, [&](const unsigned char* word, size_t length) {
    take(word, length);
    return true;
  });
}

}  // namespace vord
