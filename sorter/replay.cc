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
#include <array>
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
  // in their buckets without a group test (StreamBucketLines). Bucket '@' is
  // a run of groups.
  if (letter != 0) {
    Spills.ReadBelowLines(letter, spills, [this, &level](const char* lines, size_t size) {
      StreamBucketLines(level, lines, size);
    });
  } else {
    Spills.ReadBelow(letter, spills, [this, &level](const unsigned char* word, size_t length) {
      DistributeBucketWord(level, word, length);
      NoteReplayed(1);
    });
  }
  // The bucket's last group is the last of the pass when the bucket is.
  EndGroup(last);
  Spills.CloseLevel(spills, letter);
}

// The words of a bucket 'A'..'Z' go to their buckets of the child level as
// StreamWord puts them, once its first word has started the group; what
// is counted per word is counted per call. Taking whole lines at a time
// spares per word the hand-over of each word and the checks of the count on
// screen and of the break key, which are made once per call instead: on the
// bench corpus Depth 38 took 4,688 M instructions instead of 5,085 M. The
// words reach the same buckets in the same order, so the lines are the same.
void Sorter::StreamBucketLines(Level& level, const char* lines, size_t size) {
  size_t skip = 0;
  if (level.WordCount == 0) {
    skip = ForEachBucketWordWhile(lines, size, [&](const unsigned char* word, size_t length) {
      DistributeBucketWord(level, word, length);
      return false;
    });
    // The group starts here and is streamed (StartGroup): no drain can come
    // before its end, at the end of the bucket.
    if (level.Way != GroupWay::kStream) throw std::logic_error("a replayed bucket 'A'..'Z' not streamed");
    NoteReplayed(1);
  }
  const size_t position = static_cast<size_t>(level.Position);
  // Level::Unsettled (none when the buckets take no measure), kept here as
  // the level changes it: TakeMeasure changes only the bit of the letter it
  // measures, and no bucket is cleared before the group ends. A byte is
  // tested in fewer instructions than a bit of a mask (on the bench corpus
  // at Depth 38, 3,695.6 M instructions to 3,651.2 M).
  std::array<unsigned char, 32> unsettled{};
  if (level.MeasureBuckets) unsettled = level.Unsettled();
  int64_t count = 0;
  ForEachBucketWordWhile(lines + skip, size - skip, [&](const unsigned char* word, size_t length) {
    const int letter = BucketLetter(word, length, position);
    if (unsettled[letter] != 0) [[unlikely]] {
      TakeMeasure(level, letter, word, length);
      unsettled[letter] = !level.Mixed(letter);
    }
    AddToBucket(letter, word, length);
    ++count;
    return true;
  });
  level.WordCount += count;
  level.GroupCount += count;
  NoteReplayed(count);
}

void Sorter::NoteReplayed(int64_t words) {
  const int64_t before = Replayed;
  Replayed += words;
  if ((before ^ Replayed) >= kWordsPerBreakCheck &&
      (Replayed / kWordsPerCountUpdate != before / kWordsPerCountUpdate || BreakPending())) {
    ShowWordCount();
  }
}

}  // namespace vord
