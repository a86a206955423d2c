// The in-memory finish of a run.
//
// Why its output equals that of the passes it replaces. From pass 2 on, the
// input of a pass holds only words of 2 to 38 characters, single blanks and
// line ends: lines are never cut again, one-letter words never occur and the
// IJ rule no longer applies, so the output of a pass depends only on the
// sequence of words it reads, not on how they stand in lines. A group of the
// pass at `position` stays one contiguous block in every later pass, and what
// the later passes write for it depends only on its own words: at every group
// end the buckets are empty and the spill files clean, so nothing crosses a
// group boundary. The passes position .. depth can therefore be replayed on
// each group alone, and their lines concatenated in the order of the groups.
//
// The replay runs in two steps, with the rules of line_rules.h.
//
// Order: the words in the order the last pass writes them. The pass at p
// spreads a group over the buckets by BucketLetter at p and writes the
// buckets in drain order, each keeping the order in which its words came.
// The groups of the pass at p + 1 are the runs of words with one group prefix
// in that order. Each lies within one bucket: a bucket 'A'..'Z' is one group
// whole; bucket '@' holds words that end at p - 1 and words with an
// apostrophe at p in their input order, and every run of either kind is a
// group of its own (so "ab ab'c ab" stays three groups, not brought
// together). Order is therefore a stable bucket distribution per position,
// repeated on each such run, and not a sort on the keys. A group whose words
// all have one key keeps its order in every later pass, and so does a group
// at a position where all its words go to one bucket 'A'..'Z' (then only the
// next position can change it).
//
// Emit: the lines of the last pass, from that order alone. The groups of the
// last pass are the runs of words with one group prefix at depth; the words
// of a group stand in it bucket by bucket. So each group is written as that
// pass drains it: a group of one word that is not the last of the run as a
// single-word line, any other group bucket by bucket, each bucket's words in
// order and closed past kSpillThreshold characters, which are the very lines
// a drain writes for a bucket: the lines spilled, in the order spilled, then
// the remainder. The last group of a pass is always drained, and the last
// group of the words finished last is the last group of the run.
//
// Where the finish is used. Pass 1 finishes the run as it drains its
// buckets: it finishes here each bucket whose words fit (FinishBucket):
// the bucket's words are the groups of the pass at p + 1 that it holds, a
// whole group for a bucket 'A'..'Z' and its runs for bucket '@', and the
// groups before and after it differ from them in their group prefix already.
// A bucket too big for memory is replayed one position further in the spill
// files, as the next pass would stream it (Level::ReplayBucket); there the
// groups that fit are collected and finished here (FinishGroup), and the
// buckets of those that do not are finished or replayed again in turn.

#include "sorter/finisher.h"

#include "platform/debug_check.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vord {
namespace {

// The mask of the letters whose count is not 0, of 32 counts.
uint32_t NonEmpty(const uint32_t* sizes) {
#if defined(__SSE2__)
  uint32_t empty = 0;
  const __m128i zero = _mm_setzero_si128();
  for (size_t i = 0; i < 32; i += 4) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sizes + i));
    const int found = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(block, zero)));
    empty |= static_cast<uint32_t>(found) << i;
  }
  return ~empty & ((1u << kBucketCount) - 1);
#else
  uint32_t letters = 0;
  for (int letter = 0; letter < kBucketCount; ++letter) letters |= uint32_t{sizes[letter] != 0} << letter;
  return letters;
#endif
}

// Sets every count to 0, 16 bytes at a time.
void ClearSizes(std::array<uint32_t, 32>& sizes) {
#if defined(__SSE2__)
  for (size_t i = 0; i < sizes.size(); i += 4) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sizes.data() + i), _mm_setzero_si128());
  }
#else
  sizes.fill(0);
#endif
}

// Sets `*key` to the bucket letters of the `n` (at most 8) characters at
// `word`, the first in the highest byte, 0 past them, when all of them are
// ASCII letters; otherwise returns false. 8 bytes are read.
bool AsciiKey(const unsigned char* word, size_t n, uint64_t* key) {
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(word));
  const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m128i within = _mm_cmplt_epi8(index, _mm_set1_epi8(static_cast<char>(n)));
  // A letter folded to lower case, less 'a': 0 to 25; any other byte more.
  const __m128i from_a = _mm_sub_epi8(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  const __m128i letter = _mm_cmpeq_epi8(_mm_min_epu8(from_a, _mm_set1_epi8(25)), from_a);
  if (_mm_movemask_epi8(_mm_andnot_si128(letter, within)) != 0) return false;
  const __m128i keys = _mm_and_si128(_mm_add_epi8(from_a, _mm_set1_epi8(1)), within);
  *key = __builtin_bswap64(static_cast<uint64_t>(_mm_cvtsi128_si64(keys)));
  return true;
#else
  (void)word;
  (void)n;
  (void)key;
  return false;
#endif
}

}  // namespace

void GroupFinisher::Start(unsigned char* memory, size_t size, size_t depth, TextWriter* out) {
  used_ = text_used_ = words_ = 0;
  UseMemory(memory, size);
  depth_ = depth;
  out_ = out;
  written_ = 0;
}

void GroupFinisher::UseMemory(unsigned char* memory, size_t size) {
  VORD_DCHECK(words_ == 0, "the finisher is given other memory only while it holds no words");
  text_ = memory;
  // The index entries are 4-byte aligned below the end of the memory.
  index_end_ = reinterpret_cast<uint32_t*>(memory + (size & ~size_t{3}));
  capacity_ = CapacityFor(size);
}

bool GroupFinisher::Add(const unsigned char* word, size_t length) {
  const size_t footprint = Footprint(length);
  if (used_ + footprint > capacity_) return false;
  CopyWord(text_ + text_used_, word, length);
  text_[text_used_ + length] = kJoined;
  index_end_[-1 - static_cast<ptrdiff_t>(words_)] =
      static_cast<uint32_t>(text_used_ | length << kOffsetBits);
  text_used_ += length + 1;
  used_ += footprint;
  ++words_;
  return true;
}

bool GroupFinisher::AddLines(const char* lines, size_t size) {
  if (used_ + size > capacity_) return false;
  std::memcpy(text_ + text_used_, lines, size);
  return AddLinesInPlace(size);
}

char* GroupFinisher::LinesRoom(size_t size) {
  return used_ + size <= capacity_ ? reinterpret_cast<char*>(text_ + text_used_) : nullptr;
}

bool GroupFinisher::AddLinesInPlace(size_t size) {
  if (used_ + size > capacity_) return false;
  unsigned char* const text = text_;
  unsigned char* const copy = text + text_used_;
  text_used_ += size;
  used_ += size;
  // The entries that still fit, and the one added last (they grow down,
  // kept by one pointer and counted at the end).
  const size_t room = (capacity_ - used_) / kIndexBytes;
  uint32_t* const first = index_end_ - words_;
  uint32_t* next = first;
  bool fits = true;
  auto add = [&](const unsigned char* word, size_t length) {
    *--next = static_cast<uint32_t>(static_cast<size_t>(word - text) | length << kOffsetBits);
  };
  // A word takes 2 characters and a separator at least, the last perhaps
  // none: where the entries of that many fit, no word needs to be checked.
  if (room >= size / 3 + 1) {
    ForEachBucketWord(reinterpret_cast<const char*>(copy), size, add);
  } else {
    ForEachBucketWordWhile(reinterpret_cast<const char*>(copy), size,
                           [&](const unsigned char* word, size_t length) {
                             if (static_cast<size_t>(first - next) == room) return fits = false;
                             add(word, length);
                             return true;
                           });
  }
  const auto added = static_cast<size_t>(first - next);
  words_ += added;
  used_ += added * kIndexBytes;
  return fits;
}

void GroupFinisher::FinishGroup(size_t position, bool last) {
  VORD_DCHECK(position >= 2 && position <= depth_, "a group is finished at a position of pass 2 to depth");
  if (words_ != 0) {
    uint32_t* scratch = nullptr;
    uint32_t* words = CollectedInOrder(&scratch);
    Order(words, scratch, words_, position);
    Emit(words, words_, last);
  }
  used_ = text_used_ = words_ = 0;
}

void GroupFinisher::FinishBucket(int letter, size_t position, bool last) {
  VORD_DCHECK(position >= 1 && position < depth_, "a bucket is finished below the last position");
  if (words_ != 0) {
    uint32_t* scratch = nullptr;
    uint32_t* words = CollectedInOrder(&scratch);
    VORD_DCHECK(InBucket(words, words_, letter, position),
                "the words of a drained bucket have its letter at its position");
    if (position < depth_) {
      if (letter != 0) {
        Order(words, scratch, words_, position + 1);
      } else {
        OrderRuns(words, scratch, words_, position, false);
      }
    }
    Emit(words, words_, last);
  }
  used_ = text_used_ = words_ = 0;
}

bool GroupFinisher::InBucket(const uint32_t* words, size_t count, int letter, size_t position) const {
  for (size_t i = 0; i < count; ++i) {
    if (BucketLetter(Text(words[i]), Length(words[i]), position) != letter) return false;
  }
  return true;
}

uint32_t* GroupFinisher::CollectedInOrder(uint32_t** scratch) {
  // The entries were stored downwards; they are put in input order just
  // below, and their old place becomes the scratch room of the distribution.
  *scratch = index_end_ - words_;
  uint32_t* words = *scratch - words_;
  for (size_t i = 0; i < words_; ++i) words[i] = index_end_[-1 - static_cast<ptrdiff_t>(i)];
  return words;
}

// The words of a range stand joined unless Order parts them: it marks the
// first word of each bucket or run but the first as parted at the position
// where it parts them, once the range within has its order.
void GroupFinisher::Order(uint32_t* words, uint32_t* scratch, size_t count, size_t position) {
  OrderTo(words, scratch, count, position, false);
}

// The distribution at a position moves the entries into the other room, and
// the buckets are ordered on from there: the rooms take turns, level by
// level, and an entry is copied back only once, where its order is final,
// when it ends in the other room than the result.
void GroupFinisher::OrderTo(uint32_t* from, uint32_t* spare, size_t count, size_t position,
                            bool to_spare) {
  while (count >= 2 && position <= depth_) {
    if (GroupHasOneKey(Length(from[0]), position)) break;
    if (count == 2) {
      OrderTwo(from, position);
      break;
    }
    if (HaveOneKey(from, count)) break;
    if (count <= kOrderedByKeys) {
      OrderByKeys(from, spare, count, position, to_spare);
      return;
    }
    LetterSizes sizes;
    LetterSizes first_half;
    const uint32_t letters = CountAt(from, count, position, &sizes, &first_half);
    // One bucket 'A'..'Z': the group stays as it stands at this position.
    if ((letters & (letters - 1)) == 0 && letters != 1) {
      ++position;
      continue;
    }
    // Where the buckets stand, and the room beside them: distributed into
    // the spare room, or, all in bucket '@', as they stand.
    uint32_t* data = from;
    uint32_t* room = spare;
    bool into_room = to_spare;
    if (letters != 1) {
      Scatter(from, spare, count, position, letters, sizes, first_half);
      std::swap(data, room);
      into_room = !to_spare;
    }
    OrderBuckets(data, room, into_room, to_spare ? spare : from, letters, sizes, position);
    return;
  }
  // The range keeps its order from here on.
  if (to_spare) Place(from, spare, count);
}

// CountAt, Scatter and OrderBuckets are parts of OrderTo, in line in it.
[[gnu::always_inline]] inline uint32_t GroupFinisher::CountAt(const uint32_t* words, size_t count,
                                                              size_t position, LetterSizes* sizes,
                                                              LetterSizes* first_half) const {
  ClearSizes(*sizes);
  if (count < kCountInRows) return CountLetters(words, count, position, sizes->data());
  ClearSizes(*first_half);
  return CountLettersInHalves(words, count, position, sizes->data(), first_half->data());
}

// The letters are looked up again rather than kept from the count: a lookup
// costs less than keeping it. A large group is distributed in two halves,
// the second half's words after the first half's in each bucket, each half
// in its order, which is the stable distribution of the whole: two chains of
// stores run side by side, where one chain would wait on the bucket's count
// whenever words that follow each other share a letter.
[[gnu::always_inline]] inline void GroupFinisher::Scatter(const uint32_t* from, uint32_t* spare, size_t count,
                                                          size_t position, uint32_t letters,
                                                          const LetterSizes& sizes,
                                                          const LetterSizes& first_half) {
  std::array<uint32_t, kBucketCount> next;
  uint32_t start = 0;
  ForEachInDrainOrder(letters, [&](int letter) {
    next[letter] = start;
    start += sizes[letter];
  });
  const unsigned char* const column = text_ + position - 1;
  if (count < kCountInRows) {
#pragma GCC unroll 4
    for (size_t i = 0; i < count; ++i) spare[next[LetterAt(column, from[i])]++] = from[i];
    return;
  }
  std::array<uint32_t, kBucketCount> second;
  ForEachInDrainOrder(letters, [&](int letter) { second[letter] = next[letter] + first_half[letter]; });
  const size_t half = count / 2;
  const uint32_t* const from_second = from + half;
  for (size_t i = 0; i < half; ++i) {
    const uint32_t a = from[i];
    const uint32_t b = from_second[i];
    spare[next[LetterAt(column, a)]++] = a;
    spare[second[LetterAt(column, b)]++] = b;
  }
  if (count % 2 != 0) spare[second[LetterAt(column, from[count - 1])]++] = from[count - 1];
}

[[gnu::always_inline]] inline void GroupFinisher::OrderBuckets(uint32_t* data, uint32_t* room, bool into_room,
                                                               uint32_t* to, uint32_t letters,
                                                               const LetterSizes& sizes, size_t position) {
  size_t begin = 0;
  ForEachInDrainOrder(letters, [&](int letter) {
    const size_t size = sizes[letter];
    if (position == depth_ || (letter != 0 && size < 2)) {
      // The last pass writes each bucket as it stands; a bucket of one
      // word keeps its order.
      if (into_room) Place(data + begin, room + begin, size);
    } else if (letter != 0) {
      OrderTo(data + begin, room + begin, size, position + 1, into_room);
    } else {
      OrderRuns(data + begin, room + begin, size, position, into_room);
    }
    if (begin != 0) SetSeam(to[begin], PartAt(position));
    begin += size;
  });
}

// BucketLetter for every word of a group of fewer than kCountInRows words,
// counted (see LetterAt); the letters are found from the counts.
uint32_t GroupFinisher::CountLetters(const uint32_t* __restrict words, size_t count, size_t position,
                                     uint32_t* __restrict sizes) const {
  const unsigned char* const column = text_ + position - 1;
  // The loop is unrolled four times, and so, by GCC, is the distribution.
#pragma GCC unroll 4
  for (size_t i = 0; i < count; ++i) ++sizes[LetterAt(column, words[i])];
  return NonEmpty(sizes);
}

// Each half is counted in two rows, so that each count waits less for the
// one before it: words that follow each other often have one letter.
uint32_t GroupFinisher::CountLettersInHalves(const uint32_t* __restrict words, size_t count, size_t position,
                                             uint32_t* __restrict sizes, uint32_t* __restrict first_half) const {
  const unsigned char* const column = text_ + position - 1;
  const size_t half = count / 2;
  const uint32_t* const second = words + half;
  uint32_t rows[2][kBucketCount] = {};
  size_t i = 0;
  for (; i + 2 <= half; i += 2) {
    ++first_half[LetterAt(column, words[i])];
    ++rows[0][LetterAt(column, words[i + 1])];
    ++sizes[LetterAt(column, second[i])];
    ++rows[1][LetterAt(column, second[i + 1])];
  }
  for (; i < half; ++i) {
    ++first_half[LetterAt(column, words[i])];
    ++sizes[LetterAt(column, second[i])];
  }
  for (i = 2 * half; i < count; ++i) ++sizes[LetterAt(column, words[i])];
  for (int letter = 0; letter < kBucketCount; ++letter) {
    first_half[letter] += rows[0][letter];
    sizes[letter] += rows[1][letter] + first_half[letter];
  }
  return NonEmpty(sizes);
}

void GroupFinisher::OrderRuns(uint32_t* from, uint32_t* spare, size_t count, size_t position,
                              bool to_spare) {
  uint32_t* const to = to_spare ? spare : from;
  // In bucket '@' of a group at `position`, the words that go on past it
  // have an apostrophe there and one group prefix; the others end before it
  // and have one key.
  size_t run = 0;
  while (run < count) {
    const bool goes_on = Length(from[run]) >= position;
    const size_t end = RunEnd(from, run + 1, count, position, goes_on);
    if (goes_on) {
      OrderTo(from + run, spare + run, end - run, position + 1, to_spare);
    } else if (to_spare) {
      Place(from + run, spare + run, end - run);
    }
    if (run != 0) SetSeam(to[run], kNewGroup);
    run = end;
  }
}

// A word goes on past `position` when its entry, whose length stands in the
// high bits, is `goes_on_from` or more. Bucket '@' is mostly a long run of
// words that end, as where a common word fills it: the entries are compared
// four at a time.
size_t GroupFinisher::RunEnd(const uint32_t* words, size_t from, size_t count, size_t position,
                             bool goes_on) {
  const uint32_t goes_on_from = static_cast<uint32_t>(position) << kOffsetBits;
  size_t end = from;
#if defined(__SSE2__)
  // Compared as signed numbers, with the sign bit flipped on both sides.
  const __m128i flip = _mm_set1_epi32(INT32_MIN);
  const __m128i limit = _mm_set1_epi32(static_cast<int32_t>(goes_on_from ^ 0x80000000u));
  // The bits of `ends` that four words of the run's own kind give.
  const int own_kind = goes_on ? 0 : 0xF;
  for (; end + 4 <= count; end += 4) {
    const __m128i entries = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words + end)), flip);
    // Bit i: word end + i ends before `position`.
    const int ends = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(entries, limit)));
    const int differ = ends ^ own_kind;
    if (differ != 0) return end + static_cast<size_t>(std::countr_zero(static_cast<unsigned>(differ)));
  }
#endif
  while (end < count && (words[end] >= goes_on_from) == goes_on) ++end;
  return end;
}

void GroupFinisher::Place(const uint32_t* from, uint32_t* to, size_t count) {
  if (count <= 4) {
    for (size_t i = 0; i < count; ++i) to[i] = from[i];
  } else {
    std::memcpy(to, from, count * sizeof *to);
  }
}

void GroupFinisher::OrderTwo(uint32_t* words, size_t position) {
  const unsigned char* a = Text(words[0]);
  const unsigned char* b = Text(words[1]);
  const size_t a_length = Length(words[0]);
  const size_t b_length = Length(words[1]);
  for (; position <= depth_; ++position) {
    const int a_letter = BucketLetter(a, a_length, position);
    const int b_letter = BucketLetter(b, b_length, position);
    if (a_letter != b_letter) {
      if (a_letter > b_letter) std::swap(words[0], words[1]);
      SetSeam(words[1], PartAt(position));
      return;
    }
    // Both in bucket '@': one group of the next pass only when both have an
    // apostrophe here; a word that ended has the other's key, or is alone in
    // its run, a group of its own unless this is the last pass.
    if (a_letter == 0 && (a_length < position || b_length < position)) {
      if (a_length != b_length && position < depth_) SetSeam(words[1], kNewGroup);
      return;
    }
  }
}

// Where no word has an apostrophe, the order that OrderTo gives from
// `position` on is the stable order by the words' bucket letters from there
// to depth, the end of a word lowest: at each position a stable distribution
// puts the words that end first, then the letters in order, and the seam
// between two neighbours is where their letters first differ. A small group
// is put in that order by comparing keys of kKeyLetters letters as numbers,
// each word's index in the key's lowest byte so that words of one key keep
// their order. Words whose keys agree are ordered on as OrderTo orders them
// at the position past the key, or, where one is cut at an apostrophe, as
// the runs of bucket '@' there (OrderRuns): an apostrophe ends the key as
// the end of a word does, so that words of one key up to it stay together,
// in their order. It gives the order a distribution letter by letter gives,
// at a cost per word rather than per position a group's words share.
void GroupFinisher::OrderByKeys(uint32_t* from, uint32_t* spare, size_t count, size_t position,
                                bool to_spare) {
  KeyedWords keyed;
  MakeKeys(from, count, position, &keyed);
  for (size_t i = 1; i < count; ++i) {
    const uint64_t x = keyed.keys[i];
    size_t j = i;
    for (; j > 0 && x < keyed.keys[j - 1]; --j) keyed.keys[j] = keyed.keys[j - 1];
    keyed.keys[j] = x;
  }
  uint32_t* const to = to_spare ? spare : from;
  uint32_t* const other = to_spare ? from : spare;
  for (size_t i = 0; i < count; ++i) to[i] = keyed.entries[keyed.keys[i] & 0xFF];
  OrderKeyRuns(to, other, count, position, keyed);
}

void GroupFinisher::MakeKeys(const uint32_t* from, size_t count, size_t position, KeyedWords* keyed) const {
  static_assert(kOrderedByKeys <= 32, "a group's words are noted in 32 bits and indexed in a byte");
  static_assert(kKeyLetters <= 7, "a key's letters and the word's index fill 8 bytes");
  keyed->cut = 0;
  const size_t start = position - 1;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t entry = from[i];
    size_t length = std::min(Length(entry), depth_) - start;
    const unsigned char* const word = Text(entry) + start;
    const size_t n = length < kKeyLetters ? length : kKeyLetters;
    uint64_t key = 0;
    if (!AsciiKey(word, n, &key)) {
      key = 0;
      for (size_t k = 0; k < n; ++k) {
        const uint64_t letter = BucketTable[word[k]];
        if (letter == 0) {
          length = k;
          keyed->cut |= uint32_t{1} << i;
          break;
        }
        key |= letter << (56 - 8 * k);
      }
    }
    keyed->keys[i] = key | i;
    keyed->entries[i] = entry;
    keyed->letters[i] = static_cast<uint8_t>(length);
  }
}

// Each run of words of one key is ordered on, past an apostrophe or past the
// key's letters; then the first of it is parted from the word before.
void GroupFinisher::OrderKeyRuns(uint32_t* to, uint32_t* other, size_t count, size_t position,
                                 const KeyedWords& keyed) {
  for (size_t i = 0; i < count;) {
    const uint64_t key = keyed.keys[i] >> 8;
    const size_t first = keyed.keys[i] & 0xFF;
    size_t end = i + 1;
    bool longer = keyed.letters[first] > kKeyLetters;
    uint32_t cut_in_run = keyed.cut & (uint32_t{1} << first);
    for (; end < count && keyed.keys[end] >> 8 == key; ++end) {
      const size_t word = keyed.keys[end] & 0xFF;
      longer |= keyed.letters[word] > kKeyLetters;
      cut_in_run |= keyed.cut & (uint32_t{1} << word);
    }
    if (cut_in_run != 0) {
      const size_t at = position + keyed.letters[first];
      if (at < depth_) OrderRuns(to + i, other + i, end - i, at, false);
    } else if (longer && end - i >= 2) {
      OrderTo(to + i, other + i, end - i, position + kKeyLetters, false);
    }
    if (i != 0) {
      const size_t at = static_cast<size_t>(std::countl_zero(key ^ keyed.keys[i - 1] >> 8) - 8) >> 3;
      SetSeam(to[i], PartAt(position + at));
    }
    i = end;
  }
}

// A group whose words all have one key up to depth goes whole to one bucket
// in every later pass, as a group of GroupHasOneKey does: its final order is
// its order.
bool GroupFinisher::HaveOneKey(const uint32_t* words, size_t count) const {
  const size_t depth = depth_ + 1;
  const unsigned char* first = Text(words[0]);
  const size_t first_prefix = GroupPrefixLength(Length(words[0]), depth);
  auto same = [&](uint32_t entry) {
    return SameGroup(Text(entry), GroupPrefixLength(Length(entry), depth), first, first_prefix);
  };
  // Most groups of more than one key differ at their ends already.
  if (!same(words[count - 1])) return false;
#if defined(__SSE2__)
  // Most groups of one key repeat one word, spelled alike: an entry of the
  // first word's length whose first kSameWordBytes bytes agree with it, as
  // far as it goes, is the same word, and needs no look at its keys.
  static_assert(kSameWordBytes == sizeof(__m128i), "a word is compared with the first in one block");
  const uint32_t first_length = words[0] >> kOffsetBits;
  if (first_length <= kSameWordBytes) {
    const __m128i first_bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first));
    const unsigned beyond = ~((1u << first_length) - 1) & 0xFFFFu;
    for (size_t i = 1; i + 1 < count; ++i) {
      const uint32_t entry = words[i];
      if (entry >> kOffsetBits == first_length) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Text(entry)));
        if ((static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, first_bytes))) | beyond) == 0xFFFFu) {
          continue;
        }
      }
      if (!same(entry)) return false;
    }
    return true;
  }
#endif
  for (size_t i = 1; i + 1 < count; ++i) {
    if (!same(words[i])) return false;
  }
  return true;
}

// The lines are made in the output's buffer, each word copied once, in one
// sweep: a group of the last pass is written as bucket lines, closed where a
// bucket ends too, and a group found at its end to hold one word only, whose
// line is the one still open, loses the blank after it.
void GroupFinisher::Emit(const uint32_t* words, size_t count, bool last) {
  // The words' characters, held here: the lines written might alias them.
  const unsigned char* const text = text_;
  unsigned char* line = out_->Room(kLineRoom);
  size_t used = 0;
  size_t group = 0;  // the words of the group of the last pass so far
  for (size_t i = 0; i < count; ++i) {
    const unsigned char* const word = text + (words[i] & kOffsetMask);
    const size_t length = Length(words[i]);
    // Not asked whether this is the first word: its seam, never set, is
    // kJoined, and were it another there would be no line to close.
    const Seam seam = static_cast<Seam>(word[length]);
    if (seam != kJoined) {
      if (seam == kNewGroup) {
        line = CloseGroup(line, used, group, false);
        used = 0;
        group = 0;
      } else if (seam == kNewBucket && used != 0) {
        line = CloseLine(line, used);
        used = 0;
      }
    }
    ++group;
    if (AddToLine(line, &used, word, length)) {
      line = CloseLine(line, used);
      used = 0;
    }
  }
  CloseGroup(line, used, group, last);
  written_ += static_cast<int64_t>(count);
}

unsigned char* GroupFinisher::CloseGroup(unsigned char* line, size_t used, size_t words, bool last) {
  if (EndsAsSingleWordLine(static_cast<int64_t>(words), last)) return CloseLine(line, used - 1);
  return used != 0 ? CloseLine(line, used) : line;
}

inline unsigned char* GroupFinisher::CloseLine(unsigned char* line, size_t used) {
  line[used] = '\r';
  line[used + 1] = '\n';
  out_->Commit(used + 2);
  return out_->Room(kLineRoom);
}

}  // namespace vord
