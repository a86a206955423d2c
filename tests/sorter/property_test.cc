// On real text: the result holds every word of the input exactly once, in
// order of its first Depth key characters.

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "sorter/char_tables.h"
#include "tests/sorter/sorter_fixture.h"

namespace vord::testing {
namespace {

std::string Key(const std::string& word, size_t n) {
  std::string key;
  for (size_t k = 0; k < word.size() && k < n; ++k)
    key += static_cast<char>(KeyTable[static_cast<unsigned char>(word[k])]);
  return key;
}

// The bucket letter of a word at a 1-based position.
char Bucket(const std::string& word, size_t position) {
  if (word.size() < position) return '@';
  char key = static_cast<char>(KeyTable[static_cast<unsigned char>(word[position - 1])]);
  return key == '\'' ? '@' : key;
}

void ExpectOrdered(const std::vector<std::string>& words, size_t depth) {
  for (size_t w = 0; w + 1 < words.size(); ++w) {
    const std::string& u = words[w];
    const std::string& v = words[w + 1];
    for (size_t p = 1; p <= depth; ++p) {
      char a = Bucket(u, p);
      char b = Bucket(v, p);
      if (a == b) continue;
      // Words that parted at an earlier pass in different groups (one ended,
      // the other had an apostrophe there) keep the order of those groups.
      if (a > b && Key(u, p - 1) == Key(v, p - 1)) {
        ADD_FAILURE() << "depth " << depth << ": \"" << u << "\" before \"" << v << "\" at word " << w;
        return;
      }
      break;
    }
  }
}

TEST_F(SorterTest, RealTextKeepsEveryWordAndSortsIt) {
  std::string text = TempDir::ReadFile(std::string(SAMPLES_DIR) + "/PROSE.TXT");
  ASSERT_GT(text.size(), 100000u);
  std::vector<std::string> expected = InputWords(text);
  std::sort(expected.begin(), expected.end());
  for (int depth : {1, 2, 4, 38}) {
    std::string result = SortText(text, depth);
    std::vector<std::string> words = ResultWords(result);
    ExpectOrdered(words, static_cast<size_t>(depth));
    std::sort(words.begin(), words.end());
    EXPECT_TRUE(words == expected) << "depth " << depth << ": " << words.size() << " words, "
                                   << expected.size() << " expected";
    for (const std::string& line : Lines(result)) {
      ASSERT_FALSE(line.empty());
      ASSERT_LE(line.size(), 255u);
    }
  }
}

}  // namespace
}  // namespace vord::testing
