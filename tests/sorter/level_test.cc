// Levels of distribution: a bucket replayed in the spill files is a level of
// its own, and the level it came from goes on where it stood.

#include <ostream>
#include <string>
#include <vector>

#include "tests/sorter/reference_model.h"
#include "tests/sorter/sorter_fixture.h"
#include "tests/sorter/texts.h"

namespace vord::testing {
namespace {

// Groups "qa", "qb" and "qc" of many words each, whose tails spread over
// every bucket, then a few words of other groups. Under a small budget each
// of q's buckets is replayed, and between two replays the level below drains
// its next bucket by its own measures; the groups after q begin at that
// level too.
std::string SiblingGroupsText() {
  std::string text;
  Draw next(7);
  for (char second : {'a', 'b', 'c'}) {
    for (int i = 0; i < 3000; ++i) {
      text += 'q';
      text += second;
      const unsigned letters = 1 + next(7);
      for (unsigned k = 0; k < letters; ++k) text += static_cast<char>('a' + next(26));
      text += i % 6 == 5 ? "\r\n" : " ";
    }
    text += "\r\n";
  }
  text += "ra rb rab zz zy\r\n";
  return text;
}

// The passes one after another, as the model writes them.
std::string ModelResult(const std::string& text, int depth) {
  ReferenceSorter model;
  std::string result = text;
  for (int position = 1; position <= depth; ++position) {
    result = model.Pass(result, static_cast<size_t>(position));
  }
  return result;
}

struct LevelCase {
  const char* name;
  int depth;
  size_t budget;
  friend void PrintTo(const LevelCase& row, std::ostream* os) { *os << row.name; }
};

class ReplayLevels : public SorterTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(ReplayLevels, TheLevelBelowGoesOnWhereItStoodAfterAReplay) {
  const std::string text = SiblingGroupsText();
  settings.finish_budget = GetParam().budget;
  const std::string result = SortText(text, GetParam().depth);
  ASSERT_EQ(WordsLostOrMadeUp(text, result), "");
  EXPECT_EQ(Difference(result, ModelResult(text, GetParam().depth)), "");
}

INSTANTIATE_TEST_SUITE_P(Budgets, ReplayLevels,
                         ::testing::Values(LevelCase{"OneLevelOfReplays", 3, 4096},
                                           LevelCase{"ReplaysInReplays", 6, 4096},
                                           LevelCase{"EveryPosition", 38, 4096},
                                           LevelCase{"InTheArena", 6, 3 * SpillStore::kBufferSize}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vord::testing
