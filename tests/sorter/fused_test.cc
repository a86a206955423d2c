// The run finished in memory against the same run pass by pass: the same
// files, the same screen, fewer physical passes.

#include <string>
#include <vector>

#include "support/faulty_file_system.h"
#include "tests/sorter/sorter_fixture.h"
#include "tests/sorter/texts.h"

namespace vord::testing {
namespace {

// Keeps every text that row 5 shows, in order, each once per change.
class Row5Recorder : public Display {
 public:
  void Update(const Screen& screen, bool) override {
    // A row whose number has been written in full.
    std::string row = screen.RowText(5);
    if (row.size() == 16 && (rows.empty() || rows.back() != row)) rows.push_back(row);
  }
  void Finish(const Screen&) override {}
  std::vector<std::string> rows;
};

class FusedTest : public SorterTest {
 protected:
  // Sorts IN.TXT in one of the two ways; records the calls to the files.
  std::string Run(int depth, bool fused, std::vector<std::string> extra = {}) {
    FaultyFileSystem recording(real_files);
    files = &recording;
    settings.finish_in_memory = fused;
    std::vector<std::string> args = {"IN.TXT", std::to_string(depth)};
    args.insert(args.end(), extra.begin(), extra.end());
    EXPECT_EQ(Sort(args), 0) << screen;
    files = &real_files;
    calls = recording.calls();
    return TempDir::ReadFile("SORT.1");
  }
  // The physical passes of the last Run: one, and one more for each TEMP.$((
  // that a pass deleted.
  int Passes() const {
    int passes = 1;
    for (const auto& call : calls) passes += call.kind == "Delete" && call.name == "TEMP.$((";
    return passes;
  }

  // The calls of the last Run, but for those on spill files.
  std::vector<std::string> PassFiles() const {
    std::vector<std::string> kept;
    for (const auto& call : calls) {
      const std::string& name = call.name;
      const bool spill = name.size() >= 5 && name.compare(name.size() - 4, 4, ".$((") == 0 &&
                         name.find("TEMP") == std::string::npos && name.find('*') == std::string::npos;
      if (!spill) kept.push_back(call.kind + " " + name);
    }
    return kept;
  }

  std::vector<FaultyFileSystem::Call> calls;
};

// A text and the memory the finish may use on it.
struct FusedCase {
  const char* name;
  std::string (*text)();
  size_t budget;
};

std::string SampleText() { return TempDir::ReadFile(std::string(SAMPLES_DIR) + "/PROSE.TXT"); }

class FusedAtEveryDepth : public FusedTest, public ::testing::WithParamInterface<FusedCase> {};

TEST_P(FusedAtEveryDepth, SameFilesAndScreenAsPassByPass) {
  TempDir::WriteFile("IN.TXT", GetParam().text());
  settings.finish_budget = GetParam().budget;
  for (int depth = 1; depth <= 38; ++depth) {
    const std::string by_pass = Run(depth, false);
    const std::string by_pass_screen = screen;
    EXPECT_EQ(Passes(), depth) << "depth " << depth;
    ASSERT_EQ(Difference(Run(depth, true), by_pass), "") << "depth " << depth;
    EXPECT_EQ(screen, by_pass_screen) << "depth " << depth;
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, FusedAtEveryDepth,
                         ::testing::Values(FusedCase{"Corners", CornerText, SpillStore::kArenaSize},
                                           FusedCase{"Sample", SampleText, SpillStore::kArenaSize},
                                           FusedCase{"LongPrefixesSmallBudget", LongPrefixText, 4096},
                                           FusedCase{"ShortRunsSmallBudget", ShortRunsText, 4096},
                                           FusedCase{"SiblingBucketsSmallBudget", SiblingBucketsText, 4096},
                                           FusedCase{"ApostropheRunsSmallBudget", ApostropheRunsText, 4096}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FusedTest, EveryRunOfDepthTwoOrMoreTakesTwoPasses) {
  // The family with a 30-letter prefix stays one group over a small budget
  // up to its 30th letter: pass 2 replays its buckets in the spill files.
  TempDir::WriteFile("IN.TXT", LongPrefixText());
  for (size_t budget : {size_t{4096}, SpillStore::kArenaSize}) {
    settings.finish_budget = budget;
    for (int depth : {2, 3, 31, 38}) {
      Run(depth, true);
      EXPECT_EQ(Passes(), 2) << "budget " << budget << ", depth " << depth;
    }
  }
}

TEST_F(FusedTest, RowFiveShowsPassOneThenDepth) {
  TempDir::WriteFile("IN.TXT", LongPrefixText());
  settings.finish_budget = 4096;
  Row5Recorder recorder;
  display = &recorder;
  Run(38, true);
  EXPECT_EQ(recorder.rows, (std::vector<std::string>{"Position:      1", "Position:     38"}));
}

TEST_F(FusedTest, ThePassesKeepTheirFilesAndTheirOrder) {
  // With a buffer drive, a run at Depth 38 touches the files of the passes
  // as a run of two passes does, in the same order; only what the spill
  // files see may differ.
  TempDir::WriteFile("IN.TXT", CornerText());
  settings.finish_budget = 4096;
  Run(38, true, {"D:"});
  ASSERT_EQ(Passes(), 2);
  const std::vector<std::string> fused = PassFiles();
  Run(2, false, {"D:"});
  EXPECT_EQ(fused, PassFiles());
}

TEST_F(FusedTest, AFailureInTheFinishingPassIsARunTimeError) {
  // The finishing pass writes D:sort.1; the disk fills up under it.
  TempDir::WriteFile("IN.TXT", SampleText());
  FaultyFileSystem faulty(real_files);
  faulty.FailWriteAfter("D:SORT.1", 1000);
  files = &faulty;
  EXPECT_EQ(Sort({"IN.TXT", "38", "D:"}), 101);
  EXPECT_NE(screen.find("Position:     38\nWords: "), std::string::npos) << screen;
  EXPECT_NE(screen.find("Runtime error 101 at "), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Ready"), std::string::npos) << screen;
}

}  // namespace
}  // namespace vord::testing
