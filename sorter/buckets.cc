// The 27 letter buckets and the drains into the pass output. The lines a
// bucket closes go to the spill store (spill_store.h).

#include <bit>
#include <cstring>

#include "sorter/sorter.h"

namespace vord {

void Sorter::ResetBuckets() {
  Spills.CreateFiles(files, BufferDrive);
  for (BucketLine& bucket : LetterBucket) bucket.Clear();
  for (BucketTake& take : BucketTakes) take.footprint = 0;
}

void Sorter::AddToBucket(int letter, const unsigned char* word, size_t length) {
  if (LetterBucket[letter].Add(word, length)) SpillBucket(letter);
}

void Sorter::TakeForNextPass(int letter, const unsigned char* word, size_t length) {
  BucketTake& take = BucketTakes[letter];
  if (take.footprint == 0) {
    CopyWord(take.first, word, length);
    take.first_length = length;
    take.mixed = false;
  } else if (!take.mixed) {
    const size_t depth = static_cast<size_t>(Depth) + 1;
    take.mixed = !SameGroup(word, GroupPrefixLength(length, depth), take.first,
                            GroupPrefixLength(take.first_length, depth));
  }
  take.footprint += GroupFinisher::Footprint(length);
}

void Sorter::SpillBucket(int letter) {
  Spills.Spill(letter, LetterBucket[letter].Line());
  LetterBucket[letter].Clear();
}

void Sorter::ClearBucket(int letter) {
  LetterBucket[letter].Clear();
  BucketTakes[letter].footprint = 0;
}

uint32_t Sorter::Pending() const {
  uint32_t pending = Spills.DirtyLetters();
  for (int letter = 0; letter < kBucketCount; ++letter) {
    if (!LetterBucket[letter].empty()) pending |= 1u << letter;
  }
  return pending;
}

void Sorter::DrainLetter(int letter) {
  Spills.Drain(letter, PassOutput);
  BucketLine& bucket = LetterBucket[letter];
  if (!bucket.empty()) {
    PassOutput.WriteLine(bucket.Line());
    bucket.Clear();
  }
  BucketTake& take = BucketTakes[letter];
  if (take.mixed && take.footprint > NextGroupFootprint) NextGroupFootprint = take.footprint;
  take.footprint = 0;
}

void Sorter::DrainBuckets() {
  ForEachInDrainOrder(Pending(), [this](int letter) { DrainLetter(letter); });
}

void Sorter::DrainSplit() {
  PassOutput.Close();
  PassOutput.Create(files, "sortA.1");
  const uint32_t pending = Pending();
  for (int letter = 0; letter < kBucketCount; ++letter) {
    if (pending & (1u << letter)) DrainLetter(letter);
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
