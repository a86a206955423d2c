// The rules of a level: the words of a pass's input, the group each belongs
// to, the bucket it goes to, and the drains at a group's end.

#include "sorter/level.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

#include "platform/debug_check.h"
#include "platform/text_file.h"
#include "sorter/char_tables.h"

namespace vord {
namespace {

constexpr unsigned char kIJ = 0x98;  // ÿ, written as "IJ" in pass 1

// Pass 1 classifies its text 64 bytes at a time, from every multiple of 64
// below the text's end: up to 63 bytes past it are read.
static_assert(TextReader::kLinePadding >= kWordCharMaskBytes - 1,
              "WordCharMask64 reads up to 63 bytes past the text of pass 1");
// A later pass looks at a line of up to 255 characters in blocks of 16.
static_assert(TextReader::kLineCapacity < 256 && TextReader::kLinePadding >= 15,
              "WordBits needs lines of at most 255 characters and 15 bytes of padding");

}  // namespace

Level::Level(Buckets& buckets, LevelWatcher& watcher, int position, int depth, bool finishing)
    : buckets_(buckets),
      watcher_(watcher),
      below_(nullptr),
      position_(position),
      depth_(depth),
      finishing_(finishing),
      measure_(finishing && position < depth) {
  for (int letter = 0; letter < kBucketCount; ++letter) unsettled_[letter] = measure_;
}

// A replayed level belongs to a pass that finishes the run.
Level::Level(Level& below, int position)
    : buckets_(below.buckets_),
      watcher_(below.watcher_),
      below_(&below),
      position_(position),
      depth_(below.depth_),
      finishing_(true),
      measure_(position < below.depth_) {
  for (int letter = 0; letter < kBucketCount; ++letter) unsettled_[letter] = measure_;
}

// ---- pass 1 ----------------------------------------------------------------------

// Pass 1 holds one group, the whole input, which is streamed (its way stays
// kStream): the group test is always passed, so neither it nor the previous
// word is needed. The words reach the same buckets in the same order as
// through DistributeWord, so the lines are the same.
//
// Whole lines (ReadWholeLines) are scanned at once: their ends are
// separators, as the end of a line is, and no line rule can change a word
// there, so the words, and the buckets they reach, are those of the lines
// one by one. The bytes are classified 64 at a time (WordCharMask64); a word
// that goes on past them is taken with the next 64. The words of the 64
// bytes are paired from two masks, of the bytes where a word starts and of
// those where one has just ended, the last start having no end when the
// word goes on. Whether the buckets take their measure is asked once per
// call (ScanPassOneText is made twice).
void Level::ScanPassOneLines(std::string_view lines) {
  VORD_DCHECK(position_ == 1, "only pass 1 reads a text that is not a word list");
  if (measure_ != 0) {
    ScanPassOneText<true>(lines);
  } else {
    ScanPassOneText<false>(lines);
  }
}

template <bool kMeasure>
void Level::ScanPassOneText(std::string_view lines) {
  Buckets& buckets = buckets_;
  const auto* const text = reinterpret_cast<const unsigned char*>(lines.data());
  const size_t size = lines.size();
  int64_t count = 0;
  constexpr size_t kNone = SIZE_MAX;
  size_t open = kNone;   // where a word that goes on past the last 64 began
  bool open_ij = false;  // a ÿ stands in the 64 where it began, or after
  uint64_t carry = 0;    // 1: the last of the 64 before is a word character
  for (size_t base = 0; base < size; base += 64) {
    bool ij = false;
    uint64_t bits = WordCharMask64(text + base, kIJ, &ij);
    // A ÿ past the text only costs the IJ rule a look at the word.
    if (size - base < 64) bits &= (uint64_t{1} << (size - base)) - 1;
    // Bit i of `starts`: a word begins at i; of `ends`: the word before i
    // ends there. They pair off in order; a start without an end goes on.
    const uint64_t before = bits << 1 | carry;
    uint64_t starts = bits & ~before;
    uint64_t ends = ~bits & before;
    carry = bits >> 63;
    if (open != kNone) {
      if (ends == 0) {
        open_ij = open_ij || ij;
        continue;
      }
      count += TakePassOneRun<kMeasure>(buckets, text + open, text + base + std::countr_zero(ends), open_ij || ij);
      ends &= ends - 1;
      open = kNone;
    }
    // The last word goes on past these 64 when their last byte is a word
    // character: its start is the last, and has no end here.
    if (carry != 0) {
      const int last = 63 - std::countl_zero(starts);
      starts &= ~(uint64_t{1} << last);
      open = base + static_cast<size_t>(last);
      open_ij = ij;
    }
    const unsigned char* const block = text + base;
    while (starts != 0) {
      // Neither mask is 0 here: no test of it is needed (__builtin_ctzll).
      count += TakePassOneRun<kMeasure>(buckets, block + static_cast<unsigned>(__builtin_ctzll(starts)),
                                        block + static_cast<unsigned>(__builtin_ctzll(ends)), ij);
      starts &= starts - 1;
      ends &= ends - 1;
    }
  }
  if (open != kNone) count += TakePassOneRun<kMeasure>(buckets, text + open, text + size, open_ij);
  Count(count);
}

template <bool kMeasure>
inline int Level::TakePassOneRun(Buckets& buckets, const unsigned char* word, const unsigned char* end, bool ij) {
  size_t length = static_cast<size_t>(end - word);
  if (length < 2) return 0;
  if ((length > kMaxWord) | ij) [[unlikely]] {
    if (length > kMaxWord) {
      // Letters beyond the 38th are dropped; they do not start a new word.
      length = kMaxWord;
      ++cut_words_;
    }
    if (ij) {
      size_t changed = length;
      word = ApplyIJRule(word, &changed);
      length = changed;
    }
  }
  // Pass 1 has position 1, which every word of 2 or more characters has.
  Stream<kMeasure>(buckets, BucketTable[word[0]], word, length);
  return 1;
}

const unsigned char* Level::ApplyIJRule(const unsigned char* word, size_t* length) {
  size_t i = 0;
  while (i < *length && word[i] != kIJ) ++i;
  if (i == *length) return word;
  // The first ÿ becomes "IJ"; the word keeps at most 38 characters.
  std::memcpy(ij_word_, word, i);
  ij_word_[i] = 'I';
  ij_word_[i + 1] = 'J';
  std::memcpy(ij_word_ + i + 2, word + i + 1, *length - i - 1);
  *length = std::min(*length + 1, kMaxWord);
  return ij_word_;
}

// ---- the lines of a later pass -------------------------------------------------------

void Level::ScanLine(std::string_view line) {
  const auto* text = reinterpret_cast<const unsigned char*>(line.data());
  const size_t length = std::min(line.size(), TextReader::kLineCapacity);
  if (length == 0) return;
  if (position_ == 1) {
    // A line is scanned as whole lines are: it is followed by readable
    // bytes enough, and its end ends its last word.
    ScanPassOneLines(line.substr(0, length));
    return;
  }
  // The input of pass 2 and later is the output of the pass before: words
  // of at most kMaxWord characters and single blanks only (the bound below
  // keeps a damaged file from overrunning a bucket all the same).
  const WordBits words = WordBits::OfWordList(text, length);
  if (position_ >= 3 && PassLineThrough(line.substr(0, length), words)) return;
  // Each run of word characters is a word; the end of the line ends the last.
  size_t start = 0;
  size_t end = 0;
  while (words.NextRun(end, &start, &end)) {
    if (end - start >= 2) DistributeWord(text + start, std::min(end - start, kMaxWord));
  }
}

// A line of the input of pass 2 or later holds words of one group of the
// previous pass only, each followed by a blank, or one word alone. Two kinds
// of line come out of this pass exactly as they go in, and are written as
// they stand once the group before them has ended:
// - a word alone on its line was a group of one in the pass before, so its
//   neighbours differ from it in a shorter key prefix already: it is a group
//   of one again, and never the last group (that is always drained);
// - when all the words of a line have at most Position - 3 characters, they
//   all have one key, shorter than Position - 2, and so have all the words
//   of their group: it is a group of this pass too, all its words go to
//   bucket '@' in the order they come, and the lines this pass writes for it
//   are the very lines it reads.
bool Level::PassLineThrough(std::string_view line, const WordBits& words) {
  const bool alone = line.back() != ' ';
  if (!alone && words.HasRunOfAtLeast(line.size(), static_cast<size_t>(position_) - 2)) return false;
  EndGroup();
  const int64_t count = alone ? 1 : static_cast<int64_t>(words.Gaps(line.size()));
  buckets_.WriteLine(line, count);
  PassedThrough(count);
  return true;
}

// ---- words and groups ----------------------------------------------------------------

void Level::DistributeWord(const unsigned char* word, size_t length) {
  VORD_DCHECK(length >= 2 && length <= kMaxWord, "a word has 2 to 38 characters");
  const size_t position = static_cast<size_t>(position_);
  // The group test compares the first Position - 1 key characters with those
  // of the previous word.
  const size_t prefix = GroupPrefixLength(length, position);
  const bool same_group = SameGroup(word, prefix, prev_word_, prev_key_length_);
  CopyWord(prev_word_, word, length);
  prev_key_length_ = prefix;
  if (!same_group && word_count_ > 0) {
    EndGroup();
    // The drain may have replayed buckets in the spill files, through the
    // memory that held the word; its copy stands in prev_word_.
    word = prev_word_;
  }
  const int letter = BucketLetter(word, length, position);
  prev_letter_ = letter;
  if (group_count_ == 0) StartGroup(word, length);
  switch (way_) {
    case GroupWay::kStream:
      Stream<true>(buckets_, letter, word, length);
      break;
    case GroupWay::kOneKey:
      buckets_.WriteOneKeyWord(word, length);
      break;
    case GroupWay::kCollect:
      if (!buckets_.Finisher().Add(word, length)) GroupOutgrewMemory(word, length);
      break;
  }
  Count(1);
}

void Level::StartGroup(const unsigned char* word, size_t length) {
  const size_t position = static_cast<size_t>(position_);
  if (!finishing_ || position == 1) {
    // Pass 1 holds one group, the whole input.
    way_ = GroupWay::kStream;
  } else if (GroupHasOneKey(length, position)) {
    way_ = GroupWay::kOneKey;
  } else if (below_ != nullptr && BucketLetter(word, length, position - 1) != 0) {
    // The group is a bucket 'A'..'Z' of the position before, replayed in the
    // spill files: it did not fit in memory there, and does not here.
    way_ = GroupWay::kStream;
  } else {
    way_ = GroupWay::kCollect;
  }
}

void Level::GroupOutgrewMemory(const unsigned char* word, size_t length) {
  const size_t position = static_cast<size_t>(position_);
  // The group is streamed after all: its words so far, then the rest.
  way_ = GroupWay::kStream;
  buckets_.Finisher().HandOver([&](const unsigned char* collected, size_t collected_length) {
    Stream<true>(buckets_, BucketLetter(collected, collected_length, position), collected, collected_length);
  });
  Stream<true>(buckets_, BucketLetter(word, length, position), word, length);
}

void Level::MeasureAndStream(int letter, const unsigned char* word, size_t length) {
  const uint32_t bit = uint32_t{1} << letter;
  if ((started_takes_ & bit) == 0) {
    CopyWord(first_[letter], word, length);
    first_length_[letter] = length;
    started_takes_ |= bit;
  } else {
    const size_t depth = static_cast<size_t>(depth_) + 1;
    if (!SameGroup(word, GroupPrefixLength(length, depth), first_[letter],
                   GroupPrefixLength(first_length_[letter], depth))) {
      unsettled_[letter] = 0;
    }
  }
  buckets_.AddToBucket(letter, word, length);
}

void Level::EndGroup(bool last) {
  if (group_count_ == 0) return;
  switch (way_) {
    case GroupWay::kCollect:
      VORD_DCHECK(buckets_.Finisher().Collected() == static_cast<size_t>(group_count_),
                  "a collected group's words are all in the finisher, and no other");
      buckets_.Finisher().FinishGroup(static_cast<size_t>(position_), last);
      break;
    case GroupWay::kStream:
      VORD_DCHECK(buckets_.WordsWaiting() == group_count_,
                  "a streamed group's words are all in the buckets at its end, and no other");
      [[fallthrough]];
    case GroupWay::kOneKey:
      if (EndsAsSingleWordLine(group_count_, last)) {
        // The group's one word waits alone in its bucket, never spilled.
        buckets_.WriteAloneWord(prev_letter_);
        ClearTake(prev_letter_);
      } else {
        DrainBuckets(last);
      }
      break;
  }
  group_count_ = 0;
}

void Level::DrainBuckets(bool last) {
  const uint32_t pending = buckets_.Pending();
  const int last_letter = pending == 0 ? -1 : 31 - std::countl_zero(pending);
  ForEachInDrainOrder(pending, [&](int letter) {
    DrainLetter(letter, last && letter == last_letter);
    if (below_ == nullptr) watcher_.Drained(*this);
  });
}

void Level::DrainLetter(int letter, bool last) {
  const bool measured = measure_ != 0 && way_ == GroupWay::kStream;
  const DrainWay way = buckets_.ChooseWay(letter, measured, unsettled_[letter] == 0, last);
  if (way == DrainWay::kReplay) {
    ReplayBucket(letter, last);
  } else {
    buckets_.Drain(letter, way, static_cast<size_t>(position_), last);
  }
  ClearTake(letter);
}

}  // namespace vord
