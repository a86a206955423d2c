// The sorter's files against a plain model of the distribution passes, kept
// in memory and written for clarity, byte for byte at many depths.

#include <string>

#include "tests/sorter/reference_model.h"
#include "tests/sorter/sorter_fixture.h"
#include "tests/sorter/texts.h"

namespace vord::testing {
namespace {

TEST_F(SorterTest, EveryPassAsTheModelWritesIt) {
  const std::string sample = TempDir::ReadFile(std::string(SAMPLES_DIR) + "/PROSE.TXT");
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {{"corners", CornerText()}, {"sample", sample}};
  for (const Case& c : cases) {
    ReferenceSorter reference;
    std::string expected = c.text;
    for (int depth = 1; depth <= 38; ++depth) {
      expected = reference.Pass(expected, static_cast<size_t>(depth));
      if (depth <= 12 || depth % 5 == 0 || depth == 38) {
        ASSERT_EQ(SortText(c.text, depth), expected) << c.name << ", depth " << depth;
      }
    }
  }
}

}  // namespace
}  // namespace vord::testing
