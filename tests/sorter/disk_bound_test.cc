// The disk a run takes, in a model of the drives that sees every file the
// sorter makes: at its highest it stays within what the free-space check asks
// for, and no space given back is ever read again.

#include <string>

#include "support/faulty_file_system.h"
#include "tests/sorter/sorter_fixture.h"
#include "tests/sorter/texts.h"

namespace vord::testing {
namespace {

// What the run may take beyond the factors: the lines read but not yet given
// back, a step (kGiveBackStep) for a drain and one at each of up to four
// levels of replay, and the partly given back blocks at the ends of each
// file's holes.
constexpr int64_t kAllowance = 5 * static_cast<int64_t>(SpillStore::kGiveBackStep) +
                               2 * kBucketCount * 4096;

struct DiskCase {
  const char* name;
  std::string (*text)();
  size_t budget;
};

std::string SharedText() { return StemText(StemShape::kShared, 2'000'000); }
std::string PeelText() { return StemText(StemShape::kPeel, 2'000'000); }
std::string RareText() { return StemText(StemShape::kRare, 2'000'000); }
std::string ProseText() {
  const std::string sample = TempDir::ReadFile(std::string(SAMPLES_DIR) + "/PROSE.TXT");
  std::string text;
  while (text.size() < 2'000'000) text += sample;
  return text;
}

class DiskBound : public SorterTest, public ::testing::WithParamInterface<DiskCase> {
 protected:
  // Sorts IN.TXT at Depth 38, in the model; the peaks as multiples of the
  // input's size are left in here_ and buffer_.
  void Run(bool buffer_drive, bool punching) {
    FaultyFileSystem model(real_files);
    if (!punching) model.RefuseDiscard();
    files = &model;
    std::vector<std::string> args = {"IN.TXT", "38"};
    if (buffer_drive) args.push_back("D:");
    ASSERT_EQ(Sort(args, "Y"), 0) << screen;
    files = &real_files;
    EXPECT_EQ(model.ReadsOfGivenBack(), std::vector<std::string>{});
    here_ = model.PeakHeld(false);
    buffer_ = model.PeakHeld(true);
  }
  // True when `peak` is at most `factor` times the input, and the allowance.
  ::testing::AssertionResult Within(int64_t peak, double factor) const {
    const double bound = factor * static_cast<double>(size_) + kAllowance;
    if (static_cast<double>(peak) <= bound) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << peak << " bytes (" << static_cast<double>(peak) / static_cast<double>(size_)
           << " x the input) over " << factor << " x the input and the allowance";
  }

  void SetUp() override {
    const std::string text = GetParam().text();
    size_ = static_cast<int64_t>(text.size());
    TempDir::WriteFile("IN.TXT", text);
    settings.finish_budget = GetParam().budget;
  }

  int64_t size_ = 0;
  int64_t here_ = 0;
  int64_t buffer_ = 0;
};

TEST_P(DiskBound, WithinWhatTheCheckAsksForWhereHolesArePunched) {
  Run(false, true);
  EXPECT_TRUE(Within(here_, 2.5)) << "without a buffer drive";
  Run(true, true);
  EXPECT_TRUE(Within(here_, 2.2)) << "here, with a buffer drive";
  EXPECT_TRUE(Within(buffer_, 1.15)) << "on the buffer drive";
}

// Where nothing can be given back, a run takes what the sort pass by pass
// takes: the input of a pass, its output and its biggest group.
TEST_P(DiskBound, WithinWhatPassByPassTakesWhereHolesAreRefused) {
  Run(false, false);
  EXPECT_TRUE(Within(here_, 3.0)) << "without a buffer drive";
  Run(true, false);
  EXPECT_TRUE(Within(here_, 2.2)) << "here, with a buffer drive";
  EXPECT_TRUE(Within(buffer_, 2.0)) << "on the buffer drive";
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, DiskBound,
    ::testing::Values(DiskCase{"Shared37Letters", SharedText, SpillStore::kArenaSize},
                      DiskCase{"PeelOffAtEveryLetter", PeelText, SpillStore::kArenaSize},
                      DiskCase{"PeelOffSmallBudget", PeelText, 4096},
                      DiskCase{"RareShortWords", RareText, SpillStore::kArenaSize},
                      DiskCase{"Prose", ProseText, SpillStore::kArenaSize}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vord::testing
