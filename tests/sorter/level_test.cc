// Levels of distribution: a bucket replayed in the spill files is a level of
// its own, and the level it came from goes on where it stood. A Level on its
// own, over the run's Buckets on files in memory, writes what the passes
// write.

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text_file.h"
#include "sorter/buckets.h"
#include "sorter/level.h"
#include "support/memory_files.h"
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

// What the levels tell the run: here, the words replays read back.
class ReplayCount final : public LevelWatcher {
 public:
  void Replayed(const Level&, int64_t words) override { replayed += words; }
  void Drained(const Level&) override {}
  int64_t replayed = 0;
};

// A text as ReadWholeLines gives it: whole lines, followed by the padding.
std::string Padded(std::string_view text) {
  return std::string(text) + std::string(TextReader::kLinePadding, '\x7F');
}

struct LevelUnitCase {
  const char* name;
  std::string (*text)();
  int depth;
  size_t budget;
  bool replays;  // the drains of pass 1 replay some bucket in child levels
  friend void PrintTo(const LevelUnitCase& row, std::ostream* os) { *os << row.name; }
};

class PassOneLevel : public ::testing::TestWithParam<LevelUnitCase> {};

// Pass 1's level takes the words of whole lines and, at the end of the
// input, drains its buckets: at Depth 1 as pass 1 writes them, at a greater
// Depth in the lines the passes 2 .. Depth write, in memory or, past the
// budget, through the levels that replay its buckets.
TEST_P(PassOneLevel, WritesWhatThePassesWrite) {
  const LevelUnitCase& row = GetParam();
  const std::string text = row.text();
  const bool finishing = row.depth >= 2;
  MemoryFiles files;
  Buckets buckets(row.budget);
  buckets.Reset(files, "D:");
  buckets.StartPass(files, "OUT", finishing, static_cast<size_t>(row.depth));
  ReplayCount watcher;
  Level pass(buckets, watcher, 1, row.depth, finishing);
  const std::string padded = Padded(text);
  pass.ScanPassOneLines(std::string_view(padded.data(), text.size()));
  pass.EndGroup(true);
  buckets.EndPass();
  EXPECT_EQ(Difference(files.Bytes("OUT"), ModelResult(text, row.depth)), "");
  EXPECT_EQ(buckets.WordsWritten(), pass.WordCount());
  EXPECT_EQ(static_cast<size_t>(pass.WordCount()), InputWords(text).size());
  EXPECT_EQ(watcher.replayed > 0, row.replays) << watcher.replayed << " words replayed";
  EXPECT_FALSE(buckets.LeftForNextPass());
  EXPECT_EQ(files.faults(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Budgets, PassOneLevel,
    ::testing::Values(LevelUnitCase{"AsPassOneWrites", SiblingGroupsText, 1, SpillStore::kArenaSize, false},
                      LevelUnitCase{"FinishedInMemory", SiblingGroupsText, 38, SpillStore::kArenaSize, false},
                      LevelUnitCase{"ReplayedLevels", SiblingGroupsText, 6, 4096, true},
                      LevelUnitCase{"ReplayedThenFinishedInTheArena", SiblingGroupsText, 38,
                                    3 * SpillStore::kBufferSize, true},
                      LevelUnitCase{"ReplaysInReplays", LongPrefixText, 38, 4096, true},
                      LevelUnitCase{"FinishedInTheArenaThenTheSpareAndAReplay", ArenaThenSpareText, 3,
                                    3 * SpillStore::kBufferSize, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The level of a later pass, which does not finish the run, takes the lines
// the pass before wrote one by one, as TextReader gives them, and writes
// what that pass writes: its groups, single-word lines and lines passed
// through as they stand.
TEST(LaterPassLevel, WritesWhatThatPassWrites) {
  const std::string text = SiblingGroupsText() + LongPrefixText();
  ReferenceSorter model;
  std::string input = model.Pass(text, 1);
  for (int position = 2; position <= 6; ++position) {
    SCOPED_TRACE("position " + std::to_string(position));
    MemoryFiles files;
    Buckets buckets(SpillStore::kArenaSize);
    buckets.Reset(files, "D:");
    buckets.StartPass(files, "OUT", false, 6);
    ReplayCount watcher;
    Level pass(buckets, watcher, position, 6, false);
    for (const std::string& line : Lines(input)) {
      const std::string padded = Padded(line);
      pass.ScanLine(std::string_view(padded.data(), line.size()));
    }
    pass.EndGroup(true);
    buckets.EndPass();
    const std::string expected = model.Pass(input, static_cast<size_t>(position));
    ASSERT_EQ(Difference(files.Bytes("OUT"), expected), "");
    EXPECT_EQ(buckets.WordsWritten(), pass.WordCount());
    input = expected;
  }
}

}  // namespace
}  // namespace vord::testing
