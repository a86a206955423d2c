// Buckets replayed in the spill files: a finishing pass finishes a bucket
// too big for its memory by distributing the bucket's words one position
// further, in the same 27 spill files, as the next pass would.
//
// A bucket drained at position p holds the groups of position p + 1 that
// follow each other in the next pass: one group for a bucket 'A'..'Z', the
// runs of one group prefix for bucket '@' (see finisher.cc). ReplayBucket
// reads the bucket's words back from its spill file and distributes them
// at p + 1 exactly as the next pass would distribute them when reading its
// input, ending its groups as that pass would; so it writes the lines that
// pass would write for them, and, replaying the positions after it the same
// way, their final lines. Its drains may replay buckets of their own, one
// level further up.
//
// The replay is a Level of its own, at p + 1 or further, on the C++ stack
// for as long as it reads; in the spill files it stands above the lines
// still to be drained at p (SpillStore::OpenLevel). At every group end of a
// level its buckets are empty and its spills clean, so the level below,
// which the replay never touches, goes on where it stood when the replay
// returns.

#include <algorithm>
#include <stdexcept>

#include "sorter/level.h"

namespace vord {

int Level::SharedLetters(int letter, const SpillStore::LevelBelow& below) {
  if (letter == 0) return 0;
  const size_t next = static_cast<size_t>(position_) + 1;
  // `shared` is the number of positions from `next` on at which every word
  // read so far has the letter 'A'..'Z' of the first word; the words are
  // read only as long as some remain. At each of them every pass would keep
  // the bucket one group and write it as it stands.
  size_t shared = 0;
  size_t first_length = 0;
  unsigned char first[kMaxWord + kWordSlack];
  buckets_.Spills().PeekBelow(letter, below, [&](const unsigned char* word, size_t length) {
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

void Level::ReplayBucket(int letter, bool last) {
  if (position_ >= depth_) throw std::logic_error("a bucket replayed past the last position");
  // The lines of the buckets still to be drained here join their spilled
  // lines, so that the buckets are free for the level above.
  buckets_.SpillAll();
  SpillStore& spills = buckets_.Spills();
  SpillStore::LevelBelow kept;
  spills.OpenLevel(&kept);
  // Pass by the positions at which every pass would write the bucket as it
  // stands; the last position is replayed in any case.
  Level above(*this, std::min(position_ + 1 + SharedLetters(letter, kept), depth_));
  // A bucket 'A'..'Z' is one group where it is replayed: its words all have
  // the letters up to there. Its first word starts the group, which is
  // streamed, as a bucket that did not fit in memory is; the others are put
  // in their buckets without a group test (StreamBucketLines). Bucket '@' is
  // a run of groups, whose words take the group test one by one.
  if (letter != 0) {
    spills.ReadBelowLines(letter, kept, [&above](const char* lines, size_t size) {
      above.StreamBucketLines(lines, size);
    });
  } else {
    spills.ReadBelow(letter, kept, [&above](const unsigned char* word, size_t length) {
      above.DistributeWord(word, length);
      above.watcher_.Replayed(above.Pass(), 1);
    });
  }
  // The bucket's last group is the last of the pass when the bucket is.
  above.EndGroup(last);
  spills.CloseLevel(kept, letter);
}

// The words of a bucket 'A'..'Z' go to their buckets of this level as
// Stream puts them, once its first word has started the group; what is
// counted per word, and the count on screen and the break key, are counted
// and looked at once per call. The words reach the same buckets in the same
// order as through DistributeWord, so the lines are the same.
void Level::StreamBucketLines(const char* lines, size_t size) {
  size_t skip = 0;
  if (word_count_ == 0) {
    skip = ForEachBucketWordWhile(lines, size, [&](const unsigned char* word, size_t length) {
      DistributeWord(word, length);
      return false;
    });
    // The group starts here and is streamed (StartGroup): no drain can come
    // before its end, at the end of the bucket.
    if (way_ != GroupWay::kStream) throw std::logic_error("a replayed bucket 'A'..'Z' not streamed");
    watcher_.Replayed(Pass(), 1);
  }
  Buckets& buckets = buckets_;
  const size_t position = static_cast<size_t>(position_);
  int64_t count = 0;
  ForEachBucketWordWhile(lines + skip, size - skip, [&](const unsigned char* word, size_t length) {
    Stream<true>(buckets, BucketLetter(word, length, position), word, length);
    ++count;
    return true;
  });
  Count(count);
  watcher_.Replayed(Pass(), count);
}

}  // namespace vord
