// The 27 letter buckets and the drains into the pass output. The lines a
// bucket closes go to the spill store (spill_store.h).

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

#include "sorter/sorter.h"

namespace vord {

void Sorter::ResetBuckets() {
  Spills.CreateFiles(files, BufferDrive);
  for (BucketLine& bucket : LetterBucket) bucket.Clear();
  for (BucketTake& take : BucketTakes) take.Clear();
}

void Sorter::SpillBucket(int letter) {
  Spills.Spill(letter, LetterBucket[letter].Line());
  LetterBucket[letter].Clear();
}

void Sorter::ClearBucket(int letter) {
  LetterBucket[letter].Clear();
  BucketTakes[letter].Clear();
}

uint32_t Sorter::Pending() const {
  uint32_t pending = Spills.DirtyLetters();
  for (int letter = 0; letter < kBucketCount; ++letter) {
    if (!LetterBucket[letter].empty()) pending |= 1u << letter;
  }
  return pending;
}

void Sorter::DrainLetter(int letter, bool last) {
  BucketTake& take = BucketTakes[letter];
  BucketLine& bucket = LetterBucket[letter];
  // A bucket 'A'..'Z' whose words all have one key (up to Depth) is a group
  // of the next position that never changes again; drained, its lines are
  // final, unless it is a group of one word that is not the last: that one
  // loses its blank in the next pass.
  const bool measured = MeasureBuckets && Way == GroupWay::kStream;
  const bool final_lines = letter != 0 && !take.mixed && (take.words > 1 || last);
  const size_t arena = std::min(Settings.finish_budget, SpillStore::kArenaSize);
  if (!measured || final_lines) {
    Spills.Drain(letter, PassOutput);
    if (!bucket.empty()) {
      PassOutput.WriteLine(bucket.Line());
      bucket.Clear();
    }
  } else if (take.footprint <= GroupFinisher::CapacityFor(arena)) {
    // Its words fit in the store's whole memory, once the lines waiting
    // there are on disk: the positions after this one are replayed on them
    // here.
    Spills.FlushAll();
    Finisher.UseMemory(Spills.Arena(), arena);
    auto add = [this](const unsigned char* word, size_t length) { Finisher.Add(word, length); };
    Spills.DrainWords(letter, add);
    ForEachBucketWord(reinterpret_cast<const char*>(bucket.text), bucket.length, add);
    bucket.Clear();
    Finisher.FinishDrainedBucket(letter, static_cast<size_t>(Position), last);
    Finisher.UseMemory(Spills.Spare(), std::min(Settings.finish_budget, SpillStore::kSpareSize));
  } else {
    NestBucket(letter, last);
  }
  take.Clear();
}

int Sorter::NestedPosition(int letter, const SpillStore::Level& below) {
  const size_t next = static_cast<size_t>(Position) + 1;
  if (letter == 0) return static_cast<int>(next);
  // The last position up to which every word read so far has the same
  // letter 'A'..'Z' as the first word.
  size_t same = 0;
  size_t first_length = 0;
  unsigned char first[kMaxWord + kWordSlack];
  Spills.ReadBelow(letter, below, [&](const unsigned char* word, size_t length) {
    size_t i = next;
    if (first_length == 0) {
      CopyWord(first, word, length);
      first_length = length;
      while (BucketLetter(word, length, i) != 0) ++i;
    } else {
      // Up to `same`, the first word has a letter 'A'..'Z' at every position.
      while (i <= same && BucketLetter(word, length, i) == BucketLetter(first, first_length, i)) ++i;
    }
    same = i - 1;
    return same >= next;
  });
  return static_cast<int>(std::min(std::max(same + 1, next), static_cast<size_t>(Depth)));
}

// A bucket drained at position p holds the groups of position p + 1 that
// follow each other in the next pass: one group for a bucket 'A'..'Z', the
// runs of one group prefix for bucket '@' (see finisher.cc). NestBucket reads
// the bucket's words back from its spill file and distributes them at p + 1
// exactly as the next pass would distribute them when reading its input,
// ending its groups as that pass would; so it writes the lines that pass
// would write for them, and, replaying the positions after it the same way,
// their final lines. The level of spill files opened for p + 1 stands above
// the lines still to be drained at p (SpillStore::OpenLevel), and everything
// the pass at p keeps of its group in progress is put back afterwards: its
// buckets are empty and its spills clean at every group end of the level
// above, so nothing else crosses between the two.
void Sorter::NestBucket(int letter, bool last) {
  if (Nesting == static_cast<int>(kMaxWord)) throw std::logic_error("a bucket nested too deep");
  // The remainders of the buckets still to be drained join their spilled
  // lines, so that the buckets are free for the level above.
  for (int k = 0; k < kBucketCount; ++k) {
    if (!LetterBucket[k].empty()) SpillBucket(k);
  }
  NestFrame& frame = Frames[Nesting++];
  frame.position = Position;
  std::memcpy(frame.prev_word, PrevWord, sizeof PrevWord);
  frame.prev_key_length = PrevKeyLength;
  frame.prev_letter = PrevLetter;
  frame.word_count = WordCount;
  frame.group_count = GroupCount;
  frame.way = Way;
  frame.measure = MeasureBuckets;
  frame.takes = BucketTakes;
  Spills.OpenLevel(&frame.spills);

  Position = NestedPosition(letter, frame.spills);
  MeasureBuckets = Position < Depth;
  GroupCount = 0;
  PrevKeyLength = SIZE_MAX;  // the first word begins a group
  for (BucketTake& take : BucketTakes) take.Clear();
  Spills.ReadBelow(letter, frame.spills, [this](const unsigned char* word, size_t length) {
    if (BreakPending()) ShowWordCount();
    DistributeBucketWord(word, length);
    return true;
  });
  Spills.DiscardBelow(letter, frame.spills);
  // The bucket's last group is the last of the pass when the bucket is.
  EndGroup(last);
  Spills.CloseLevel(frame.spills, letter);

  Position = frame.position;
  std::memcpy(PrevWord, frame.prev_word, sizeof PrevWord);
  PrevKeyLength = frame.prev_key_length;
  PrevLetter = frame.prev_letter;
  WordCount = frame.word_count;
  GroupCount = frame.group_count;
  Way = frame.way;
  MeasureBuckets = frame.measure;
  BucketTakes = frame.takes;
  --Nesting;
}

void Sorter::DrainBuckets(bool last) {
  const uint32_t pending = Pending();
  const int last_letter = pending == 0 ? -1 : 31 - std::countl_zero(pending);
  ForEachInDrainOrder(pending, [&](int letter) { DrainLetter(letter, last && letter == last_letter); });
}

void Sorter::DrainSplit() {
  PassOutput.Close();
  PassOutput.Create(files, "sortA.1");
  const uint32_t pending = Pending();
  for (int letter = 0; letter < kBucketCount; ++letter) {
    if (pending & (1u << letter)) DrainLetter(letter, false);
    // Each letter 'B'..'Z' of the split letters, and '[' after 'Z', begins a
    // new file. 'A' matches nothing: sortA.1 is the first file already, and
    // the words of bucket '@' stay in it.
    if (letter >= 1) {
      char next = static_cast<char>('@' + letter + 1);
      if (SplitLetters.find(next) != std::string::npos) {
        PassOutput.Close();
        PassOutput.Create(files, std::string("sort") + next + ".1");
      }
    }
  }
}

}  // namespace vord
