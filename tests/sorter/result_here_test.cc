// Where the result stands when a run ends: SORT.1 here, in place of the one
// an earlier run left, at every depth, with a buffer drive or folder or none.

#include <string>

#include "tests/sorter/reference_model.h"
#include "tests/sorter/sorter_fixture.h"

namespace vord::testing {
namespace {

TEST_F(SorterTest, TheResultReplacesTheOldOneHereAtEveryDepth) {
  const std::string text = "ba bb ab\r\n";
  TempDir::WriteFile("IN.TXT", text);
  ReferenceSorter model;
  std::string expected = text;
  for (int depth = 1; depth <= 3; ++depth) {
    expected = model.Pass(expected, static_cast<size_t>(depth));
    if (depth == 1) {
      ASSERT_EQ(expected, "ab \r\nba bb \r\n");
    }
    for (const char* buffer : {"", "D:", "ramdisk/"}) {
      SCOPED_TRACE("depth " + std::to_string(depth) + ", buffer \"" + buffer + "\"");
      TempDir::WriteFile("SORT.1", "an earlier result\r\n");
      std::vector<std::string> args = {"IN.TXT", std::to_string(depth)};
      if (*buffer != '\0') args.push_back(buffer);
      ASSERT_EQ(Sort(args), 0) << screen;
      EXPECT_NE(screen.find("Ready, result written to SORT.1."), std::string::npos) << screen;
      EXPECT_EQ(TempDir::ReadFile("SORT.1"), expected);
    }
  }
}

}  // namespace
}  // namespace vord::testing
