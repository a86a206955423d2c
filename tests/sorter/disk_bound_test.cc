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
// back, a step of 256 KiB (kGiveBackStep) for a drain and one at each of up
// to four levels of replay, and the partly given back blocks at the ends of
// each of the 27 files' holes. A number of bytes, not worked out from the
// store's constants: a store that gives back in larger steps holds more disk,
// and must not be allowed more with it.
constexpr int64_t kAllowance = 5 * 256 * 1024 + 2 * 27 * 4096;

struct DiskCase {
  const char* name;
  std::string (*text)();
  size_t budget;
};

std::string SharedText() { return StemText(StemShape::kShared, 2'000'000); }
std::string PeelText() { return StemText(StemShape::kPeel, 2'000'000); }
std::string RareText() { return StemText(StemShape::kRare, 2'000'000); }
// One huge group of one key: a word repeated. Its bucket's lines as they
// stand are final; they are copied out while the spill files give back the
// space of what has been copied.
std::string OneKeyText() {
  const std::string line = "ab ab ab ab ab ab ab ab ab ab ab ab ab ab ab ab ab ab ab ab\r\n";
  std::string text;
  while (text.size() < 6'000'000) text += line;
  return text;
}
std::string ProseText() {
  const std::string sample = TempDir::ReadFile(std::string(SAMPLES_DIR) + "/PROSE.TXT");
  std::string text;
  while (text.size() < 2'000'000) text += sample;
  return text;
}

class DiskBound : public SorterTest, public ::testing::WithParamInterface<DiskCase> {
 protected:
  static constexpr int64_t kEvery = -1;
  static constexpr int64_t kNone = 0;
  static constexpr int64_t kProbeOnly = 1;  // the first, the store's probe

  // Sorts IN.TXT at Depth 38, in the model; the peaks as multiples of the
  // input's size are left in here_ and buffer_.
  // `holes`: how many the file system punches before it refuses (-1: all).
  void Run(bool buffer_drive, int64_t holes) {
    FaultyFileSystem model(real_files);
    model.AcceptDiscards(holes);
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
  Run(false, kEvery);
  EXPECT_TRUE(Within(here_, 2.5)) << "without a buffer drive";
  Run(true, kEvery);
  EXPECT_TRUE(Within(here_, 2.2)) << "here, with a buffer drive";
  EXPECT_TRUE(Within(buffer_, 1.15)) << "on the buffer drive";
}

// Where nothing can be given back, a run takes what the sort pass by pass
// takes: the input of a pass, its output and its biggest group.
TEST_P(DiskBound, WithinWhatPassByPassTakesWhereHolesAreRefused) {
  Run(false, kNone);
  EXPECT_TRUE(Within(here_, 3.0)) << "without a buffer drive";
  Run(true, kNone);
  EXPECT_TRUE(Within(here_, 2.2)) << "here, with a buffer drive";
  EXPECT_TRUE(Within(buffer_, 2.0)) << "on the buffer drive";
}

// A file system that punches the probe's hole and refuses the next is one
// that cannot punch holes: the run must take it as such from the first
// refusal on, or its replays fill the disk. The replay under way when the
// first hole is refused goes on in the spill files, so the buffer drive may
// hold its bucket's lines, the group replayed above them and the result.
TEST_P(DiskBound, WithinWhatPassByPassTakesWhereHolesAreRefusedAfterTheProbe) {
  Run(false, kProbeOnly);
  EXPECT_TRUE(Within(here_, 3.0)) << "without a buffer drive";
  Run(true, kProbeOnly);
  EXPECT_TRUE(Within(here_, 2.2)) << "here, with a buffer drive";
  EXPECT_TRUE(Within(buffer_, 3.0)) << "on the buffer drive";
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, DiskBound,
    ::testing::Values(DiskCase{"Shared37Letters", SharedText, SpillStore::kArenaSize},
                      DiskCase{"PeelOffAtEveryLetter", PeelText, SpillStore::kArenaSize},
                      DiskCase{"PeelOffSmallBudget", PeelText, 4096},
                      DiskCase{"RareShortWords", RareText, SpillStore::kArenaSize},
                      DiskCase{"Prose", ProseText, SpillStore::kArenaSize},
                      DiskCase{"OneHugeGroupOfOneKey", OneKeyText, SpillStore::kArenaSize}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vord::testing
