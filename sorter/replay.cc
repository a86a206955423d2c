// Buckets replayed in the spill files: the second pass finishes a bucket too
// big for its memory by distributing the bucket's words one position
// further, in the same 27 spill files, as the next pass would.
//
// A bucket drained at position p holds the groups of position p + 1 that
// follow each other in the next pass: one group for a bucket 'A'..'Z', the
// runs of one group prefix for bucket '@' (see finisher.cc). ReplayBucket reads
// the bucket's words back from its spill file and distributes them at p + 1
// exactly as the next pass would distribute them when reading its input,
// ending its groups as that pass would; so it writes the lines that pass
// would write for them, and, replaying the positions after it the same way,
// their final lines. Its drains may replay buckets of their own, one level
// further up.
//
// The replay is a Level of its own, at p + 1 or further, on the C++ stack
// for as long as it reads; in the spill files it stands above the lines
// still to be drained at p (SpillStore::OpenLevel). At every group end of a
// level its buckets are empty and its spills clean, so the level below,
// which the replay never touches, goes on where it stood when the replay
// returns.

#include <algorithm>
#include <stdexcept>

#include "sorter/sorter.h"

namespace vord {

int Sorter::SharedLetters(int letter, const SpillStore::Level& below) {
  if (letter == 0) return 0;
  const size_t next = static_cast<size_t>(Current->Position) + 1;
  // `shared` is the number of positions from `next` on at which every word
  // read so far has the letter 'A'..'Z' of the first word; the words are
  // read only as long as some remain.
  size_t shared = 0;
  size_t first_length = 0;
  unsigned char first[kMaxWord + kWordSlack];
  Spills.PeekBelow(letter, below, [&](const unsigned char* word, size_t length) {
    size_t i = next;
    if (first_length == 0) {
      CopyWord(first, word, length);
      first_length = length;
      while (BucketLetter(word, length, i) != 0) ++i;
    } else {
      while (i < next + shared && BucketLetter(word, length, i) == BucketLetter(first, first_length, i)) {
        ++i;
      }
    }
    shared = i - next;
    return shared > 0;
  });
  return static_cast<int>(shared);
}

void Sorter::ReplayBucket(int letter, bool last) {
  Level& below = *Current;
  if (below.Position >= Depth) throw std::logic_error("a bucket replayed past the last position");
  // The remainders of the buckets still to be drained join their spilled
  // lines, so that the buckets are free for the level above.
  for (int k = 0; k < kBucketCount; ++k) {
    if (!LetterBucket[k].empty()) SpillBucket(k);
  }
  SpillStore::Level spills;
  Spills.OpenLevel(&spills);

  // Pass by the positions at which every pass would write the bucket as it
  // stands; the last position is replayed in any case.
  Level level(std::min(below.Position + 1 + SharedLetters(letter, spills), Depth), &below);
  level.MeasureBuckets = level.Position < Depth;
  const EnterLevel entered(*this, level);
  // A bucket 'A'..'Z' is one group where it is replayed: its words all have
  // the letters up to there. Its first word starts the group, which is
  // streamed, as a bucket that did not fit in memory is; the others are put
  // in their buckets without a group test. Bucket '@' is a run of groups.
  Spills.ReadBelow(letter, spills, [this, letter, &level](const unsigned char* word, size_t length) {
    // The count on screen, and so the break key, are seen to every so often.
    if ((++Replayed & (kWordsPerBreakCheck - 1)) == 0 &&
        (Replayed % kWordsPerCountUpdate == 0 || BreakPending())) {
      ShowWordCount();
    }
    if (letter != 0 && level.WordCount > 0 && level.Way == GroupWay::kStream) {
      StreamGroupWord(level, word, length);
    } else {
      DistributeBucketWord(level, word, length);
    }
  });
  // The bucket's last group is the last of the pass when the bucket is.
  EndGroup(last);
  Spills.CloseLevel(spills, letter);
}

}  // namespace vord
