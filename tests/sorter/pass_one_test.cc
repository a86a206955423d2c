// Pass 1 takes the words of the lines a buffer holds whole at once: the same
// words, in the same buckets and order, as line by line.

#include <string>
#include <vector>

#include "tests/sorter/reference_model.h"
#include "tests/sorter/sorter_fixture.h"

namespace vord::testing {
namespace {

// Words that end or begin at every byte around the 64-byte steps in which
// pass 1 classifies whole lines, a ÿ in some of them (also in a word that
// runs over a whole step, within its first 38 characters), and a line of
// 255 characters; no line is longer, so that every line can be taken whole.
std::string StraddlingText() {
  std::string text;
  for (int shift = 0; shift < 70; ++shift) {
    text += std::string(static_cast<size_t>(shift), ' ');
    text += "alpha";
    text += shift % 7 == 0 ? "\x98z" : "z";
    text += " be";
    text += std::string(static_cast<size_t>(shift % 5), 'q');
    text += " " + std::string(20, 'n') + (shift % 2 == 0 ? "\x98" : "y") + std::string(80, 'n');
    text += shift % 3 == 0 ? "\r\n" : (shift % 3 == 1 ? "\n" : "\r");
  }
  text += std::string(255, 'm') + "\r\n";
  return text;
}

struct PassOneCase {
  const char* name;
  std::string text;
  friend void PrintTo(const PassOneCase& row, std::ostream* os) { *os << row.name; }
};

class PassOne : public SorterTest, public ::testing::WithParamInterface<PassOneCase> {};

TEST_P(PassOne, TakesTheWordsOfWholeLinesAsLineByLine) {
  ReferenceSorter model;
  const std::string& text = GetParam().text;
  EXPECT_EQ(Difference(SortText(text, 1), model.Pass(text, 1)), "");
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PassOne,
    ::testing::Values(PassOneCase{"WordsAcrossEvery64Bytes", StraddlingText()},
                      PassOneCase{"EndingAtACtrlZ", StraddlingText() + "xy\x1A" + StraddlingText()},
                      PassOneCase{"ALineOf256", StraddlingText() + "ab " + std::string(253, 'k') +
                                                    "cd ef\r\n" + StraddlingText()},
                      PassOneCase{"WithoutAnLf", "one\rtwo three\rfour"},
                      PassOneCase{"LastLineWithoutItsEnd", StraddlingText() + "last words"},
                      PassOneCase{"OverManyBuffers",
                                  [] {
                                    std::string text;
                                    while (text.size() < 300'000) text += StraddlingText();
                                    return text;
                                  }()}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vord::testing
