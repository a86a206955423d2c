// The 27 letter buckets and the drains into the pass output. The lines a
// bucket closes go to the spill store (spill_store.h).

#include <algorithm>
#include <bit>
#include <cstring>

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
  const uint64_t start = PassOutput.Offset();
  // The bucket's lines are final when it is a group of the next pass whose
  // words all have one key, and that group is drained there (it has more
  // than one word, or it is the last): every later pass writes them the same.
  // Only the buckets of a streamed group are measured; a group of one key
  // leaves its last line in bucket '@'.
  const bool measured = FinishEarly && MeasureNextPass && Way == GroupWay::kStream;
  bool final_lines = measured && letter != 0 && !take.mixed && (take.words > 1 || last);
  BucketLine& bucket = LetterBucket[letter];
  const size_t arena = std::min(Settings.finish_budget, SpillStore::kArenaSize);
  if (measured && !final_lines && take.all <= GroupFinisher::CapacityFor(arena) &&
      OutputRanges.HasRoom(RangesToCopy())) {
    // Its words fit in the store's whole memory, once the lines waiting
    // there are on disk: the passes after this one are replayed on them here.
    Spills.FlushAll();
    Finisher.UseMemory(Spills.Arena(), arena);
    auto add = [this](const unsigned char* word, size_t length) { Finisher.Add(word, length); };
    Spills.DrainWords(letter, add);
    ForEachBucketWord(reinterpret_cast<const char*>(bucket.text), bucket.length, add);
    bucket.Clear();
    Finisher.FinishDrainedBucket(letter, last);
    Finisher.UseMemory(Spills.Spare(), std::min(Settings.finish_budget, SpillStore::kSpareSize));
    final_lines = true;
  } else {
    Spills.Drain(letter, PassOutput);
    if (!bucket.empty()) {
      PassOutput.WriteLine(bucket.Line());
      bucket.Clear();
    }
    if (take.mixed && take.footprint > NextGroupFootprint) NextGroupFootprint = take.footprint;
  }
  if (final_lines) {
    OutputRanges.Add(start, PassOutput.Offset() - start, take.words, RangesToCopy());
  }
  take.Clear();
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
