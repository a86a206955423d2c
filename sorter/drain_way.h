#pragma once

// How a drain takes one bucket to the pass output: the choice, made from the
// bucket's measures and the memory and disk the drain may use, and nothing
// else.

#include <cstddef>
#include <cstdint>

namespace vord {

// The ways a bucket is drained, and what each promises:
// - kAsTheyStand: its spilled lines and its remainder are written as they
//   stand; they are the lines the run keeps (the pass does not finish, or
//   they are final already).
// - kFinishInSpare: its lines fit in the spill store's spare half; the
//   finisher writes their final lines there, while lines of other buckets
//   still wait in the store's memory.
// - kFinishInArena: its lines fit only in the whole of the store's memory;
//   the lines waiting there go to disk first, and the finisher writes the
//   final lines in all of it.
// - kReplay: too big for memory; the positions after this one are replayed
//   on its lines in the spill files, which give back what they read, so
//   that its words stand on disk in one place only.
// - kLeaveForNextPass: too big for memory, and the spill files cannot give
//   back what they read; its lines are written as this position's pass
//   writes them, and a further pass takes them on.
enum class DrainWay { kAsTheyStand, kFinishInSpare, kFinishInArena, kReplay, kLeaveForNextPass };

// What the drain knows of the bucket.
struct BucketMeasures {
  // The buckets took their measure: the pass finishes the run, and its
  // position is not the last.
  bool measured = false;
  // Some word of the bucket has another key (up to the last position) than
  // its first word.
  bool mixed = false;
  // The words the bucket took.
  int64_t words = 0;
  // It is the last bucket the pass drains.
  bool last = false;
  // The memory its lines take in the finisher
  // (GroupFinisher::LinesFootprint).
  size_t footprint = 0;

  // Its lines as they stand are final: its words have one key, so it is a
  // group of the next position that never changes again, unless it is a
  // group of one word that is not the last, which loses its blank in the
  // next pass.
  constexpr bool FinalLines() const { return !mixed && (words > 1 || last); }
};

// What the drain may use.
struct DrainBudgets {
  // GroupFinisher::CapacityFor the finish's memory in the store's spare half
  // and in the whole of it.
  size_t spare_capacity = 0;
  size_t arena_capacity = 0;
  // The spill files give back the space of the lines read
  // (SpillStore::GivesBack).
  bool gives_back = false;
};

// The way `bucket` is drained with `budgets`. A bucket finished in memory
// is finished in the spare half when it fits there: the lines waiting in the
// store's memory then stay where they are.
constexpr DrainWay ChooseDrainWay(const BucketMeasures& bucket, const DrainBudgets& budgets) {
  if (!bucket.measured || bucket.FinalLines()) return DrainWay::kAsTheyStand;
  if (bucket.footprint <= budgets.arena_capacity) {
    return bucket.footprint <= budgets.spare_capacity ? DrainWay::kFinishInSpare : DrainWay::kFinishInArena;
  }
  return budgets.gives_back ? DrainWay::kReplay : DrainWay::kLeaveForNextPass;
}

}  // namespace vord
