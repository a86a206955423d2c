// The run finished in memory against the same run pass by pass: the same
// files, the same screen, fewer physical passes.

#include <algorithm>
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

// A text and the memory the finish may use on it, at every depth or at the
// depths given.
struct FusedCase {
  const char* name;
  std::string (*text)();
  size_t budget;
  std::vector<int> depths = {};
};

std::string SampleText() { return TempDir::ReadFile(std::string(SAMPLES_DIR) + "/PROSE.TXT"); }

// Three runs of 7,000 words ab'c or ab'd and 3 to 8 letters more, each run
// ended by one ab. Under a small budget the group "ab" is replayed, and the
// ab that ends a run ends a group whose drain replays buckets in turn,
// through the memory where that ab was read.
std::string ApostropheTailsText() {
  std::string text;
  Draw next(13);
  for (int run = 0; run < 3; ++run) {
    for (int i = 0; i < 7000; ++i) {
      text += next(2) == 0 ? "ab'c" : "ab'd";
      const unsigned letters = 3 + next(6);
      for (unsigned k = 0; k < letters; ++k) text += static_cast<char>('a' + next(26));
      text += i % 8 == 7 ? "\r\n" : " ";
    }
    text += "ab\r\n";
  }
  return text;
}

class FusedAtEveryDepth : public FusedTest, public ::testing::WithParamInterface<FusedCase> {};

TEST_P(FusedAtEveryDepth, SameFilesAndScreenAsPassByPass) {
  const std::string text = GetParam().text();
  TempDir::WriteFile("IN.TXT", text);
  settings.finish_budget = GetParam().budget;
  std::vector<int> depths = GetParam().depths;
  for (int depth = 1; depths.empty() && depth <= 38; ++depth) depths.push_back(depth);
  for (int depth : depths) {
    const std::string by_pass = Run(depth, false);
    const std::string by_pass_screen = screen;
    EXPECT_EQ(Passes(), depth) << "depth " << depth;
    const std::string fused = Run(depth, true);
    ASSERT_EQ(WordsLostOrMadeUp(text, fused), "") << "depth " << depth;
    ASSERT_EQ(Difference(fused, by_pass), "") << "depth " << depth;
    EXPECT_EQ(screen, by_pass_screen) << "depth " << depth;
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, FusedAtEveryDepth,
                         ::testing::Values(FusedCase{"Corners", CornerText, SpillStore::kArenaSize},
                                           FusedCase{"Sample", SampleText, SpillStore::kArenaSize},
                                           FusedCase{"SampleMidBudget", SampleText, 3 * SpillStore::kBufferSize},
                                           FusedCase{"LongPrefixesSmallBudget", LongPrefixText, 4096},
                                           FusedCase{"ShortRunsSmallBudget", ShortRunsText, 4096},
                                           FusedCase{"SiblingBucketsSmallBudget", SiblingBucketsText, 4096},
                                           FusedCase{"ApostropheRunsSmallBudget", ApostropheRunsText, 4096},
                                           FusedCase{"TwoIJSmallBudget", TwoIJText, 4096},
                                           FusedCase{"ApostropheTailsSmallBudget", ApostropheTailsText, 4096,
                                                     {5, 38}},
                                           FusedCase{"ArenaThenSpareMidBudget", ArenaThenSpareText,
                                                     3 * SpillStore::kBufferSize, {3, 38}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FusedTest, EveryRunTakesOnePass) {
  // The family with a 30-letter prefix stays one group over a small budget
  // up to its 30th letter: pass 1 replays its buckets in the spill files.
  TempDir::WriteFile("IN.TXT", LongPrefixText());
  for (size_t budget : {size_t{4096}, SpillStore::kArenaSize}) {
    settings.finish_budget = budget;
    for (int depth : {2, 3, 31, 38}) {
      Run(depth, true);
      EXPECT_EQ(Passes(), 1) << "budget " << budget << ", depth " << depth;
    }
  }
}

TEST_F(FusedTest, WhereHolesAreRefusedFurtherPassesFinishTheRun) {
  // Pass 1 cannot replay a bucket too big for memory in the spill files: it
  // leaves it to pass 2, and so on, each pass finishing what fits.
  TempDir::WriteFile("IN.TXT", LongPrefixText());
  settings.finish_budget = 4096;
  const std::string by_pass = Run(38, false);
  FaultyFileSystem refusing(real_files);
  refusing.RefuseDiscard();
  files = &refusing;
  settings.finish_in_memory = true;
  ASSERT_EQ(Sort({"IN.TXT", "38"}), 0) << screen;
  files = &real_files;
  EXPECT_EQ(Difference(TempDir::ReadFile("SORT.1"), by_pass), "");
  calls = refusing.calls();
  EXPECT_GT(Passes(), 1);
  EXPECT_LT(Passes(), 38);
}

TEST_F(FusedTest, RowFiveShowsPassOneThenDepth) {
  TempDir::WriteFile("IN.TXT", LongPrefixText());
  settings.finish_budget = 4096;
  Row5Recorder recorder;
  display = &recorder;
  Run(38, true);
  EXPECT_EQ(recorder.rows, (std::vector<std::string>{"Position:      1", "Position:     38"}));
}

TEST_F(FusedTest, TheRunMakesTheFilesOfTheLastPassOnly) {
  // With a buffer drive, pass 1 writes its result where the last pass
  // writes, on the buffer drive, and the run brings it back from there: no
  // result of pass 1 here, no TEMP.$((.
  TempDir::WriteFile("IN.TXT", CornerText());
  settings.finish_budget = 4096;
  Run(38, true, {"D:"});
  const std::vector<std::string> fused = PassFiles();
  auto count = [&](const std::string& call) { return std::count(fused.begin(), fused.end(), call); };
  EXPECT_EQ(count("Create D:sort.1"), 1);
  EXPECT_EQ(count("Create sort.1"), 0);
  EXPECT_EQ(count("OpenRead TEMP.$(("), 0);
  EXPECT_EQ(count("Delete TEMP.$(("), 0);
  for (const std::string& call : fused) EXPECT_NE(call.rfind("Rename ", 0), 0u) << call;
  ASSERT_FALSE(fused.empty());
  EXPECT_EQ(fused.back(), "Copy D:SORT.1>SORT.1");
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
