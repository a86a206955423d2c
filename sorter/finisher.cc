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
// The replay follows the passes exactly, with the rules of line_rules.h. The
// pass at p spreads a group over the buckets by BucketLetter at p and writes
// the buckets in drain order, each keeping the order in which its words came.
// The groups of the pass at p + 1 are the runs of words with one group prefix
// in that order. Each lies within one bucket: a bucket 'A'..'Z' is one group
// whole; bucket '@' holds words that end at p - 1 and words with an
// apostrophe at p in their input order, and every run of either kind is a
// group of its own (so "ab ab'c ab" stays three groups, not brought
// together). The replay is therefore a stable bucket distribution per
// position, repeated on each such run, and not a sort on the keys.
//
// Only the last pass's lines are written. A group of one word that is not the
// last of its pass is a single-word line in that pass and in every later one.
// The last group of a pass is always drained, and the last run of the last
// group is the last group of every later pass, so the `last` flag follows it
// down. A group whose words all have one key (GroupHasOneKey) goes whole to
// bucket '@' in every later pass: its final lines are its words in order,
// closed past kSpillThreshold characters, as the drain of the last pass
// writes them. A bucket's words in order, closed at that threshold, are the
// very lines a drain writes for it: the lines spilled, in the order spilled,
// then the remainder.
//
// Where the finish is used. Pass 2 finishes the run. It finishes here each
// group that fits (FinishGroup), and each bucket it drains whose words fit
// (FinishDrainedBucket): the bucket's words are the groups of the pass at
// p + 1 that it holds, a whole group for a bucket 'A'..'Z' and its runs for
// bucket '@', and the groups before and after it differ from them in their
// group prefix already. A group too big for memory is streamed through the
// buckets and spill files as in a pass; a bucket of it too big for memory is
// replayed one position further in the spill files, as the next pass would
// stream it (Sorter::NestBucket), until its groups and buckets fit.

#include "sorter/finisher.h"

#include <array>
#include <utility>

namespace vord {

void GroupFinisher::Start(unsigned char* memory, size_t size, size_t depth, TextWriter* out) {
  UseMemory(memory, size);
  used_ = text_used_ = words_ = 0;
  depth_ = depth;
  out_ = out;
  written_ = 0;
  line_.Clear();
}

void GroupFinisher::UseMemory(unsigned char* memory, size_t size) {
  text_ = memory;
  // The index entries are 4-byte aligned below the end of the memory.
  index_end_ = reinterpret_cast<uint32_t*>(memory + (size & ~size_t{3}));
  capacity_ = CapacityFor(size);
}

bool GroupFinisher::Add(const unsigned char* word, size_t length) {
  const size_t footprint = Footprint(length);
  if (used_ + footprint > capacity_) return false;
  CopyWord(text_ + text_used_, word, length);
  text_[text_used_ + length] = ' ';
  index_end_[-1 - static_cast<ptrdiff_t>(words_)] =
      static_cast<uint32_t>(text_used_ << kLengthBits | length);
  text_used_ += length + 1;
  used_ += footprint;
  ++words_;
  return true;
}

void GroupFinisher::FinishGroup(size_t position, bool last) {
  if (words_ != 0) {
    uint32_t* scratch = nullptr;
    uint32_t* words = CollectedInOrder(&scratch);
    Finish(words, scratch, words_, position, last);
  }
  used_ = text_used_ = words_ = 0;
}

void GroupFinisher::FinishDrainedBucket(int letter, size_t position, bool last) {
  if (words_ != 0) {
    uint32_t* scratch = nullptr;
    uint32_t* words = CollectedInOrder(&scratch);
    FinishBucket(words, scratch, words_, letter, position, last);
  }
  used_ = text_used_ = words_ = 0;
}

uint32_t* GroupFinisher::CollectedInOrder(uint32_t** scratch) {
  // The entries were stored downwards; they are put in input order just
  // below, and their old place becomes the scratch room of the distribution.
  *scratch = index_end_ - words_;
  uint32_t* words = *scratch - words_;
  for (size_t i = 0; i < words_; ++i) words[i] = index_end_[-1 - static_cast<ptrdiff_t>(i)];
  return words;
}

// Writes the final lines of one group of the pass at `position`, given as
// `count` entries at `words`; `scratch` has room for as many.
void GroupFinisher::Finish(uint32_t* words, uint32_t* scratch, size_t count, size_t position,
                           bool last) {
  for (;;) {
    if (EndsAsSingleWordLine(static_cast<int64_t>(count), last)) {
      out_->WriteLine(std::string_view(reinterpret_cast<const char*>(Text(words[0])),
                                       Length(words[0])));
      ++written_;
      return;
    }
    if (count == 1 || GroupHasOneKey(Length(words[0]), position) || HaveOneKey(words, count)) {
      WriteBucket(words, count);
      return;
    }
    std::array<uint32_t, kBucketCount> sizes{};
    uint32_t letters = 0;
    for (size_t i = 0; i < count; ++i) {
      const int letter = BucketLetter(Text(words[i]), Length(words[i]), position);
      ++sizes[letter];
      letters |= 1u << letter;
    }
    const bool one_bucket = (letters & (letters - 1)) == 0;
    if (one_bucket && letters != 1 && position < depth_) {
      // One bucket 'A'..'Z': the whole group is one group of the next pass.
      ++position;
      continue;
    }
    if (!one_bucket) {
      // A stable distribution by bucket letter, into scratch.
      std::array<uint32_t, kBucketCount> next;
      uint32_t start = 0;
      ForEachInDrainOrder(letters, [&](int letter) {
        next[letter] = start;
        start += sizes[letter];
      });
      for (size_t i = 0; i < count; ++i) {
        scratch[next[BucketLetter(Text(words[i]), Length(words[i]), position)]++] = words[i];
      }
      std::swap(words, scratch);
    }
    const int last_letter = 31 - std::countl_zero(letters);
    size_t begin = 0;
    ForEachInDrainOrder(letters, [&](int letter) {
      const size_t size = sizes[letter];
      FinishBucket(words + begin, scratch + begin, size, letter, position,
                   last && letter == last_letter);
      begin += size;
    });
    return;
  }
}

// Writes the final lines of the `size` words at `bucket` that the pass at
// `position` drains from bucket `letter`; `room` has room for as many.
void GroupFinisher::FinishBucket(uint32_t* bucket, uint32_t* room, size_t size, int letter,
                                 size_t position, bool last) {
  if (position == depth_) {
    WriteBucket(bucket, size);
    return;
  }
  if (letter != 0) {
    Finish(bucket, room, size, position + 1, last);
    return;
  }
  // Bucket '@': each run of one group prefix is a group of the next pass.
  const size_t next_position = position + 1;
  size_t run = 0;
  while (run < size) {
    size_t end = run + 1;
    const unsigned char* prev = Text(bucket[run]);
    size_t prev_prefix = GroupPrefixLength(Length(bucket[run]), next_position);
    while (end < size) {
      const unsigned char* word = Text(bucket[end]);
      const size_t prefix = GroupPrefixLength(Length(bucket[end]), next_position);
      if (!SameGroup(word, prefix, prev, prev_prefix)) break;
      prev = word;
      prev_prefix = prefix;
      ++end;
    }
    Finish(bucket + run, room + run, end - run, next_position, last && end == size);
    run = end;
  }
}

// A group whose words all have one key up to depth goes whole to one bucket
// in every later pass, as a group of GroupHasOneKey does: its final lines are
// its words in order.
bool GroupFinisher::HaveOneKey(const uint32_t* words, size_t count) const {
  const size_t depth = depth_ + 1;
  const unsigned char* first = Text(words[0]);
  const size_t first_prefix = GroupPrefixLength(Length(words[0]), depth);
  auto same = [&](uint32_t entry) {
    return SameGroup(Text(entry), GroupPrefixLength(Length(entry), depth), first, first_prefix);
  };
  // Most groups of more than one key differ at their ends already.
  if (!same(words[count - 1])) return false;
  for (size_t i = 1; i + 1 < count; ++i) {
    if (!same(words[i])) return false;
  }
  return true;
}

// Writes the words in order as the lines of one bucket.
void GroupFinisher::WriteBucket(const uint32_t* words, size_t count) {
  written_ += static_cast<int64_t>(count);
  for (size_t i = 0; i < count; ++i) {
    if (line_.Add(Text(words[i]), Length(words[i]))) {
      out_->WriteLine(line_.Line());
      line_.Clear();
    }
  }
  if (!line_.empty()) {
    out_->WriteLine(line_.Line());
    line_.Clear();
  }
}

}  // namespace vord
