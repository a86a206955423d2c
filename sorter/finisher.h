// The in-memory finish: the final lines of one group, or of one drained
// bucket, written from its words in memory the spill store lends.

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/text_file.h"
#include "sorter/line_rules.h"

namespace vord {

// Finishes a run in memory, one group at a time: given the words of one
// group of the pass at `position`, it writes the lines that the passes
// position .. depth, run one after the other, would finally write for them.
// Why that output is the same is stated in finisher.cc.
//
// The words are held in memory lent by the caller (in the sorter, the spill
// store's leases: its spare half, or the whole of it while one drained
// bucket is finished); nothing is allocated per group.
class GroupFinisher {
 public:
  // The sizes at which the order changes its method; the tests aim at them.
  // A group of at most kOrderedByKeys words is ordered by keys of
  // kKeyLetters letters at a time (OrderByKeys); a larger one is
  // distributed letter by letter, and from kCountInRows words on counted in
  // rows and distributed in two halves side by side. A group of one key is
  // found by comparing each word's first kSameWordBytes bytes with its
  // first word's where they are that short (HaveOneKey).
  static constexpr size_t kOrderedByKeys = 16;
  static constexpr size_t kKeyLetters = 7;
  static constexpr size_t kCountInRows = 64;
  static constexpr size_t kSameWordBytes = 16;

  // Bytes of memory that a word takes besides its characters and seam: its
  // index entry, and the scratch entry its group is ordered through.
  static constexpr size_t kIndexBytes = 2 * sizeof(uint32_t);
  // Bytes of memory that one word of `length` characters takes: its
  // characters and blank, and its index bytes.
  static constexpr size_t Footprint(size_t length) { return length + 1 + kIndexBytes; }
  // The most memory the finisher can use: its index entries address the
  // words' characters in this many bytes.
  static constexpr size_t kMaxMemory = size_t{1} << 21;

  // Starts finishing with `memory` of `size` bytes (followed by kWordSlack
  // readable bytes) and the last pass `depth`, writing to `out`. Groups
  // whose Footprint sum is at most CapacityFor(size) fit.
  void Start(unsigned char* memory, size_t size, size_t depth, TextWriter* out);
  // Moves the finisher to other memory, as Start takes it; it must hold no
  // words.
  void UseMemory(unsigned char* memory, size_t size);
  // The memory the finisher works in.
  const unsigned char* Memory() const { return text_; }
  // The capacity, in Footprint bytes, that memory of `size` bytes gives.
  static constexpr size_t CapacityFor(size_t size) {
    const size_t usable = (size < kMaxMemory ? size : kMaxMemory) & ~size_t{3};
    return usable > kWordSlack ? usable - kWordSlack : 0;
  }

  // Adds a word (2 to 38 characters, followed by readable bytes as for
  // CopyWord) to the group being collected. Returns false, adding nothing,
  // when the group would outgrow its capacity.
  bool Add(const unsigned char* word, size_t length);
  // Bytes of memory that `size` bytes of bucket lines holding `words` words
  // take when added whole (AddLines).
  static constexpr size_t LinesFootprint(size_t size, size_t words) {
    return size + kIndexBytes * words;
  }
  // Adds the words of `size` bytes of whole bucket lines (each word followed
  // by one blank, CR LF after a line, or none after the last), which are
  // kept as they stand: the blank after each word is its seam. Returns false
  // when they do not fit in its capacity; the group then holds only some of
  // them, and must not be finished.
  bool AddLines(const char* lines, size_t size);
  // Where bucket lines of `size` bytes may be written to be added in place
  // (AddLinesInPlace), or null when they do not fit in its capacity.
  char* LinesRoom(size_t size);
  // AddLines for the `size` bytes of whole bucket lines written at
  // LinesRoom() since the last word was added: they are not copied.
  bool AddLinesInPlace(size_t size);
  // Writes the final lines of the group collected so far, taken as a group
  // of the pass at `position` (2 or more): the lines that the passes
  // position .. depth write for it. Starts an empty group. `last`: the group
  // is the last of its pass.
  void FinishGroup(size_t position, bool last);
  // Writes the final lines of the words collected so far, taken as what the
  // pass at `position` drains from bucket `letter` of a group: the lines
  // that the passes position + 1 .. depth write for them. Starts an empty
  // group. `last`: the bucket is the last one the pass drains.
  void FinishBucket(int letter, size_t position, bool last);
  // The words written since Start.
  int64_t Written() const { return written_; }
  // The words collected and not yet finished.
  size_t Collected() const { return words_; }
  // Forgets the words collected: an empty group. For a finish given up, as
  // when the run fails.
  void Drop() { used_ = text_used_ = words_ = 0; }
  // Hands the words collected so far to `take(word, length)` in the order
  // they were added (each followed by readable bytes as for CopyWord), and
  // starts an empty group: for a group that the pass streams after all.
  template <class Take>
  void HandOver(Take take) {
    for (size_t i = 0; i < words_; ++i) {
      const uint32_t entry = index_end_[-1 - static_cast<ptrdiff_t>(i)];
      take(Text(entry), Length(entry));
    }
    used_ = text_used_ = words_ = 0;
  }

 private:
  // An index entry: where the word's characters begin, and its length.
  static constexpr unsigned kOffsetBits = 21;
  static constexpr uint32_t kOffsetMask = (1u << kOffsetBits) - 1;
  static_assert(kMaxMemory == size_t{1} << kOffsetBits && kMaxWord < 1u << (32 - kOffsetBits));
  const unsigned char* Text(uint32_t entry) const { return text_ + (entry & kOffsetMask); }
  static size_t Length(uint32_t entry) { return entry >> kOffsetBits; }
  // The bucket letter at position p of the word of `entry`, `column` being
  // text_ + p - 1. Order visits a word at p only while it has p - 1
  // characters or more (its group prefix is that long, or it had a letter
  // at p - 1): the byte read is then its character at p, or the seam after
  // it, which has bucket letter 0 as the end of a word has. So no length is
  // compared.
  static uint32_t LetterAt(const unsigned char* column, uint32_t entry) {
    return BucketTable[column[entry & kOffsetMask]];
  }
  // How a word in the final order stands to the word before it: in the same
  // bucket of the last pass, in the same group but another bucket, or in
  // another group. Kept in the byte after the word's characters; none is a
  // word character, so each has bucket letter 0, as the end of a word has
  // (see LetterAt).
  enum Seam : unsigned char { kJoined = ' ', kNewBucket = '\x01', kNewGroup = '\x02' };
  void SetSeam(uint32_t entry, Seam seam) { text_[(entry & kOffsetMask) + Length(entry)] = seam; }
  // The seam between two words that part at `position`: their bucket
  // letters differ there, or one of them ends before it and the other has
  // an apostrophe there.
  Seam PartAt(size_t position) const { return position < depth_ ? kNewGroup : kNewBucket; }

  // The entries of the words collected, in the order they were added; sets
  // `*scratch` to room for as many.
  uint32_t* CollectedInOrder(uint32_t** scratch);
  // True when each of the `count` words has bucket letter `letter` at
  // `position` (for the debug checks).
  bool InBucket(const uint32_t* words, size_t count, int letter, size_t position) const;
  // Puts the `count` words of a group of the pass at `position` in the
  // order in which the passes position .. depth leave them.
  void Order(uint32_t* words, uint32_t* scratch, size_t count, size_t position);
  // Order for the `count` entries at `from`, with `spare` room for as many:
  // the result stands at `spare` with `to_spare`, else at `from`; the other
  // room's entries are then undefined. Chooses how the group is ordered at
  // each position, from `position` on, until it parts.
  void OrderTo(uint32_t* from, uint32_t* spare, size_t count, size_t position, bool to_spare);
  // OrderTo for the words of bucket '@' of a group of the pass at
  // `position`: each run of one group prefix is a group of the next pass.
  void OrderRuns(uint32_t* from, uint32_t* spare, size_t count, size_t position, bool to_spare);
  // The end of the run of words from `from` on (before `count`) that go on
  // past `position`, with `goes_on`, or that end before it.
  static size_t RunEnd(const uint32_t* words, size_t from, size_t count, size_t position, bool goes_on);
  // Copies `count` entries.
  static void Place(const uint32_t* from, uint32_t* to, size_t count);

  // The counts of the letters at a position, with room for 32 so that they
  // are read in blocks of four (0 past the 27 letters).
  using LetterSizes = std::array<uint32_t, 32>;
  // The words of each bucket letter at `position` of the `count` words (more
  // than kOrderedByKeys) in `*sizes`, and for a group of kCountInRows words
  // or more those of its first half (count / 2 words) in `*first_half`, as
  // Scatter takes them; returns the mask of the letters counted.
  uint32_t CountAt(const uint32_t* words, size_t count, size_t position, LetterSizes* sizes,
                   LetterSizes* first_half) const;
  // Adds the words of each bucket letter at `position` to `sizes`, and
  // returns the mask of the letters counted. Every word has at least
  // position - 1 characters. For a group of fewer than kCountInRows words.
  uint32_t CountLetters(const uint32_t* words, size_t count, size_t position, uint32_t* sizes) const;
  // CountLetters for a group of kCountInRows words or more, counted in rows,
  // with the words of its first half also counted in `first_half`.
  uint32_t CountLettersInHalves(const uint32_t* words, size_t count, size_t position, uint32_t* sizes,
                                uint32_t* first_half) const;
  // The stable distribution of the `count` words at `from` by their bucket
  // letters at `position` into `spare`, bucket after bucket in drain order,
  // by the counts CountAt gave.
  void Scatter(const uint32_t* from, uint32_t* spare, size_t count, size_t position, uint32_t letters,
               const LetterSizes& sizes, const LetterSizes& first_half);
  // Orders on each bucket of the `letters` whose words stand at `data`,
  // bucket after bucket, `room` beside them (the result in `room` with
  // `into_room`), and parts each bucket but the first from the one before
  // it, in `to`, the room the result stands in.
  void OrderBuckets(uint32_t* data, uint32_t* room, bool into_room, uint32_t* to, uint32_t letters,
                    const LetterSizes& sizes, size_t position);
  // Order for a group of two words.
  void OrderTwo(uint32_t* words, size_t position);
  // OrderTo for a group of 3 to kOrderedByKeys words, ordered by keys of
  // kKeyLetters letters at a time.
  void OrderByKeys(uint32_t* from, uint32_t* spare, size_t count, size_t position, bool to_spare);
  // The words of a group ordered by keys: keys[i], the bucket letters of
  // word i's first kKeyLetters positions from the group's position, the
  // first in the highest byte, 0 past its letters, and i in the lowest
  // byte, so that words of one key keep their order; entries[i], its entry;
  // letters[i], its letters up to depth, or up to an apostrophe that cuts
  // its key (bit i of cut).
  struct KeyedWords {
    uint64_t keys[kOrderedByKeys];
    uint32_t entries[kOrderedByKeys];
    uint8_t letters[kOrderedByKeys];
    uint32_t cut;
  };
  void MakeKeys(const uint32_t* from, size_t count, size_t position, KeyedWords* keyed) const;
  // Orders on each run of words of one key, the words in key order at `to`
  // and `other` room beside them, and parts each run from the one before.
  void OrderKeyRuns(uint32_t* to, uint32_t* other, size_t count, size_t position, const KeyedWords& keyed);
  // True when the `count` words (2 or more) all have one key up to depth.
  bool HaveOneKey(const uint32_t* words, size_t count) const;
  // Writes the `count` words, in their final order, in the lines of the
  // last pass. `last`: their last group is the last of the run.
  void Emit(const uint32_t* words, size_t count, bool last);
  // Ends the bucket line of `used` characters made at `line` in the
  // output's buffer, and returns the room for the next.
  unsigned char* CloseLine(unsigned char* line, size_t used);
  // Ends a group of the last pass of `words` words, whose last line, of
  // `used` characters, is open at `line`; returns the room for the next.
  // `last`: it is the last group of the run.
  unsigned char* CloseGroup(unsigned char* line, size_t used, size_t words, bool last);
  // The room a bucket line is made in.
  static constexpr size_t kLineRoom = kBucketCapacity + 2 + kWordSlack;

  // The memory lent, in three regions. text_[0, text_used_) holds the
  // characters of the words collected, each word followed by one byte: its
  // seam (a word added alone) or the blank or line end that followed it in
  // the lines added whole. The words_ index entries grow down from
  // index_end_, the memory's end rounded down to 4 bytes, the one added
  // first highest. The room between is free; used_, the Footprint sum of
  // the words, stays within capacity_, so that a group's scratch room
  // (CollectedInOrder) fits there too.
  unsigned char* text_ = nullptr;
  uint32_t* index_end_ = nullptr;
  size_t capacity_ = 0;
  size_t used_ = 0;
  size_t text_used_ = 0;
  size_t words_ = 0;
  size_t depth_ = 2;
  int64_t written_ = 0;
  TextWriter* out_ = nullptr;
};

}  // namespace vord
