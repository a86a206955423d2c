// The drain's choice of way for a bucket, at every boundary of its measures
// and budgets.

#include <string>

#include <gtest/gtest.h>

#include "sorter/drain_way.h"

namespace vord::testing {
namespace {

const char* WayName(DrainWay way) {
  switch (way) {
    case DrainWay::kAsTheyStand:
      return "as they stand";
    case DrainWay::kFinishInSpare:
      return "finish in spare";
    case DrainWay::kFinishInArena:
      return "finish in arena";
    case DrainWay::kReplay:
      return "replay";
    case DrainWay::kLeaveForNextPass:
      return "leave for next pass";
  }
  return "?";
}

// Capacities as the store's halves give them, one twice the other.
constexpr size_t kSpareCap = 1000;
constexpr size_t kArenaCap = 2000;

// A measured bucket of two words with two keys, not the last: one the
// drain may finish, of `footprint`.
constexpr BucketMeasures Mixed(size_t footprint) {
  BucketMeasures bucket;
  bucket.measured = true;
  bucket.mixed = true;
  bucket.words = 2;
  bucket.footprint = footprint;
  return bucket;
}
constexpr BucketMeasures OneKey(int64_t words, bool last, size_t footprint) {
  BucketMeasures bucket = Mixed(footprint);
  bucket.mixed = false;
  bucket.words = words;
  bucket.last = last;
  return bucket;
}
constexpr BucketMeasures Last(BucketMeasures bucket) {
  bucket.last = true;
  return bucket;
}
constexpr BucketMeasures NotMeasured(size_t footprint) {
  BucketMeasures bucket = Mixed(footprint);
  bucket.measured = false;
  return bucket;
}
constexpr DrainBudgets Budgets(bool gives_back) { return {kSpareCap, kArenaCap, gives_back}; }

struct DrainWayRow {
  const char* name;
  BucketMeasures bucket;
  DrainBudgets budgets;
  DrainWay way;
};

TEST(DrainWayTest, EachBucketIsDrainedTheWayItsMeasuresAllow) {
  const DrainWayRow rows[] = {
      // Footprint against the spare's capacity, then the arena's.
      {"empty", Mixed(0), Budgets(true), DrainWay::kFinishInSpare},
      {"one below the spare", Mixed(kSpareCap - 1), Budgets(true), DrainWay::kFinishInSpare},
      {"at the spare", Mixed(kSpareCap), Budgets(true), DrainWay::kFinishInSpare},
      {"one above the spare", Mixed(kSpareCap + 1), Budgets(true), DrainWay::kFinishInArena},
      {"one below the arena", Mixed(kArenaCap - 1), Budgets(true), DrainWay::kFinishInArena},
      {"at the arena", Mixed(kArenaCap), Budgets(true), DrainWay::kFinishInArena},
      {"one above the arena, holes", Mixed(kArenaCap + 1), Budgets(true), DrainWay::kReplay},
      {"one above the arena, holes refused", Mixed(kArenaCap + 1), Budgets(false),
       DrainWay::kLeaveForNextPass},
      // Holes matter only to a bucket too big for memory.
      {"in the spare, holes refused", Mixed(kSpareCap), Budgets(false), DrainWay::kFinishInSpare},
      {"in the arena, holes refused", Mixed(kArenaCap), Budgets(false), DrainWay::kFinishInArena},
      // A finish that may use no memory: every bucket goes to disk.
      {"no memory, empty", Mixed(0), DrainBudgets{0, 0, true}, DrainWay::kFinishInSpare},
      {"no memory", Mixed(1), DrainBudgets{0, 0, true}, DrainWay::kReplay},
      // Not measured: the pass does not finish, whatever the size.
      {"not measured, small", NotMeasured(1), Budgets(true), DrainWay::kAsTheyStand},
      {"not measured, too big", NotMeasured(kArenaCap + 1), Budgets(true), DrainWay::kAsTheyStand},
      {"not measured, too big, holes refused", NotMeasured(kArenaCap + 1), Budgets(false),
       DrainWay::kAsTheyStand},
      // Lines final as they stand: one key, and more than one word or the
      // last bucket.
      {"one key, two words", OneKey(2, false, kArenaCap + 1), Budgets(true), DrainWay::kAsTheyStand},
      {"one key, two words, holes refused", OneKey(2, false, kArenaCap + 1), Budgets(false),
       DrainWay::kAsTheyStand},
      {"one key, one word, last", OneKey(1, true, 10), Budgets(true), DrainWay::kAsTheyStand},
      {"one key, many words, last", OneKey(5000, true, kArenaCap + 1), Budgets(true),
       DrainWay::kAsTheyStand},
      // A group of one word that is not the last loses its blank later.
      {"one key, one word, not last", OneKey(1, false, 10), Budgets(true), DrainWay::kFinishInSpare},
      {"one key, one word, not last, above the spare", OneKey(1, false, kSpareCap + 1), Budgets(true),
       DrainWay::kFinishInArena},
      // Two keys: never final, the last bucket too.
      {"mixed, last", Last(Mixed(kSpareCap)), Budgets(true), DrainWay::kFinishInSpare},
      {"mixed, last, too big, holes refused", Last(Mixed(kArenaCap + 1)), Budgets(false),
       DrainWay::kLeaveForNextPass},
  };
  for (const DrainWayRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_STREQ(WayName(ChooseDrainWay(row.bucket, row.budgets)), WayName(row.way));
  }
}

}  // namespace
}  // namespace vord::testing
