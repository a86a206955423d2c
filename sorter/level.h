// A level of distribution: one key position and its group in progress.

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "sorter/line_rules.h"

namespace vord {

// How the group in progress of a level is written:
// - kStream: its words go to the buckets and the spill files, and it is
//   drained at its end;
// - kCollect: its words are collected in the finisher, which writes its
//   final lines at its end;
// - kOneKey: its words have one key (GroupHasOneKey), so they are written
//   straight through bucket '@' in their final lines.
enum class GroupWay { kStream, kCollect, kOneKey };

// What a bucket took in the group in progress, while the buckets take their
// measure: the first of its words; whether it took one (Level::StartedTakes)
// and whether any other has another key up to Depth (Level::MixedTakes) are
// kept by the level. The drain decides by them, by the number of the bucket's words
// (counted by its line and the spill store, not here) and by the size of its
// lines, how the bucket is finished.
struct BucketTake {
  size_t first_length = 0;
  unsigned char first[kMaxWord + kWordSlack];
};

// One level of distribution at one key position, with the state of its group
// in progress: a pass, which reads its input, or a bucket of the level below
// replayed one position further in the spill files (Sorter::ReplayBucket),
// which reads the bucket's words back. A replayed level lives on the C++
// stack for as long as its replay; the level below it is left as it stood,
// and is the current level again when the replay returns. The letter buckets
// and the spill store are the run's, shared by the levels: at every group end
// a level's buckets are empty.
struct Level {
  // A level at `position`; `below` is the level a replayed bucket came from
  // (none for a pass).
  explicit Level(int position, const Level* below = nullptr) : Position(position), Below(below) {}
  Level(const Level&) = delete;
  Level& operator=(const Level&) = delete;

  // The key position whose character chooses a word's bucket.
  const int Position;
  // The level this one replays a bucket of; null for a pass.
  const Level* const Below;
  // The previous word as it stands, and the number of its key characters
  // that the group test compares (Position - 1, fewer when it is shorter);
  // its key is derived from it when needed. When a group of one word ends,
  // that word is also the only one in the bucket PrevLetter. The first word
  // of a replayed level always begins a group.
  unsigned char PrevWord[kMaxWord + kWordSlack] = {};
  size_t PrevKeyLength = 0;
  int PrevLetter = 0;
  // The words the level has read, and those of its group in progress.
  int64_t WordCount = 0;
  int64_t GroupCount = 0;
  GroupWay Way = GroupWay::kStream;
  // The drains of this level may finish their buckets: the pass finishes the
  // run, and Position is not yet Depth. The buckets take their measure.
  bool MeasureBuckets = false;
  // Per letter, what the bucket took in the group in progress, while
  // MeasureBuckets; bit i of StartedTakes: bucket i took a word, its first
  // in BucketTakes[i]; bit i of MixedTakes: it took a word with another key
  // than its first. A bucket once mixed stays so until it is cleared, so a
  // word it takes then costs one test of a bit.
  std::array<BucketTake, kBucketCount> BucketTakes;
  uint32_t StartedTakes = 0;
  uint32_t MixedTakes = 0;
  bool Mixed(int letter) const { return (MixedTakes >> letter & 1) != 0; }
  // Byte i not 0: bucket i is not mixed, so a word it takes can still
  // teach its measure something. A loop over words tests a byte in fewer
  // instructions than a bit of MixedTakes.
  std::array<unsigned char, 32> Unsettled() const {
    std::array<unsigned char, 32> unsettled{};
    for (int k = 0; k < kBucketCount; ++k) unsettled[k] = !Mixed(k);
    return unsettled;
  }
  // Forgets what the bucket took: it is empty again.
  void ClearTake(int letter) {
    StartedTakes &= ~(uint32_t{1} << letter);
    MixedTakes &= ~(uint32_t{1} << letter);
  }
};

}  // namespace vord
