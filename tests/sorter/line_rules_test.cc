// The rules of a pass that the streaming pass and the in-memory finish share.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sorter/line_rules.h"

namespace vord::testing {
namespace {

// A word with the readable room behind it that the rules may read.
struct Word {
  explicit Word(std::string text) : length(text.size()) {
    text.resize(64, '\0');
    bytes = std::move(text);
  }
  const unsigned char* data() const { return reinterpret_cast<const unsigned char*>(bytes.data()); }
  std::string bytes;
  size_t length;
};

TEST(LineRules, BucketLetter) {
  struct Row {
    const char* word;
    size_t position;
    char letter;
  } rows[] = {
      {"abc", 2, 'B'},      {"abc", 3, 'C'},       {"ab", 3, '@'},  // ends before the position
      {"a'c", 2, '@'},      {"'tis", 1, '@'},      {"\x90t", 1, 'E'},  // É
      {"\x87" "a", 1, 'X'}, {"z\x98n", 2, 'Y'},    {"AB", 2, 'B'},
  };
  for (const Row& row : rows) {
    Word word(row.word);
    EXPECT_EQ('@' + BucketLetter(word.data(), word.length, row.position), row.letter)
        << row.word << " at " << row.position;
  }
}

TEST(LineRules, SameGroup) {
  struct Row {
    std::string a;
    std::string b;
    size_t position;
    bool same;
  } rows[] = {
      {"The", "then", 4, true},           // case: the prefix THE
      {"\x82t\xA0", "Eta", 4, true},      // accents: ETA
      {"abc", "abd", 3, true},            // only the first two count
      {"abc", "abd", 4, false},
      {"ab", "ab'c", 4, false},           // AB against AB'
      {"ab", "abc", 3, true},             // both have the prefix AB
      {"a", "ab", 3, false},              // prefixes of different length
      {"x", "y", 1, true},                // pass 1: one group
      {std::string(37, 'k'), std::string(36, 'k') + "q", 38, false},
  };
  for (const Row& row : rows) {
    Word a(row.a), b(row.b);
    EXPECT_EQ(SameGroup(a.data(), GroupPrefixLength(a.length, row.position), b.data(),
                        GroupPrefixLength(b.length, row.position)),
              row.same)
        << row.a << " / " << row.b << " at " << row.position;
  }
}

TEST(LineRules, ABucketLineClosesPast216Characters) {
  BucketLine line;
  Word aa("aa");
  for (int i = 0; i < 71; ++i) ASSERT_FALSE(line.Add(aa.data(), aa.length)) << i;
  EXPECT_FALSE(line.Add(aa.data(), aa.length)) << "216 characters stay";
  EXPECT_TRUE(line.Add(aa.data(), aa.length)) << "219 close the line";
  EXPECT_EQ(line.Line(), [] {
    std::string text;
    for (int i = 0; i < 73; ++i) text += "aa ";
    return text;
  }());
  line.Clear();
  line.Add(aa.data(), aa.length);
  EXPECT_EQ(line.AloneWord(), "aa");
}

TEST(LineRules, BucketWordsAreReadBackFromTheirLines) {
  const std::string long_word(38, 'x');
  // Lines longer than the 64 bytes read at a time: the 61st to 68th bytes
  // are a word ("straddle"), and a word ends on the 64th.
  const std::string across = std::string(20, 'a') + " " + std::string(30, 'b') + " \r\n" +
                             std::string(5, 'c') + " straddle " + long_word + " \r\n";
  const std::string at_64 = std::string(30, 'a') + " " + std::string(32, 'b') + " " + long_word + " \r\n";
  const std::vector<std::string> across_words = {std::string(20, 'a'), std::string(30, 'b'),
                                                 std::string(5, 'c'), "straddle", long_word};
  const std::vector<std::string> at_64_words = {std::string(30, 'a'), std::string(32, 'b'), long_word};
  std::string many;
  std::vector<std::string> many_words;
  size_t after_20 = 0;  // the bytes up to the blank after the 20th word
  for (int i = 0; i < 40; ++i) {
    many_words.push_back(std::string(2 + i % 37, static_cast<char>('a' + i % 26)));
    many += many_words.back() + " ";
    if (i == 19) after_20 = many.size();
    if (i % 6 == 5) many += "\r\n";
  }
  many += "\r\n";
  struct Row {
    const char* name;
    std::string lines;
    size_t stop_after;  // the words handed on before the reader stops
    std::vector<std::string> words;
    size_t passed;
  } rows[] = {
      {"two lines", "ab cd \r\nef \r\n", 9, {"ab", "cd", "ef"}, 13},
      {"longest word", long_word + " ab \r\n", 9, {long_word, "ab"}, 44},
      {"stop", "ab cd \r\nef \r\n", 2, {"ab", "cd"}, 6},
      {"stop at a line end", "ab \r\ncd \r\n", 1, {"ab"}, 3},
      {"no blank at the end", "ab cd", 9, {"ab", "cd"}, 5},
      {"a word across 64 bytes", across, 9, across_words, across.size()},
      {"stop on the word across", across, 4, {across_words.begin(), across_words.begin() + 4}, 69},
      {"a blank as the 64th byte", at_64, 9, at_64_words, at_64.size()},
      {"stop at the 64th byte", at_64, 2, {at_64_words.begin(), at_64_words.begin() + 2}, 64},
      {"many lines", many, 99, many_words, many.size()},
      {"stop in the middle", many, 20, {many_words.begin(), many_words.begin() + 20}, after_20},
      // Not bucket lines (no blank in the first 48 bytes): the reader still
      // comes to their end, in one piece.
      {"no blank in 64 bytes", std::string(70, 'x') + " ab \r\n", 9, {std::string(70, 'x') + " ab \r\n"}, 76},
  };
  for (const Row& row : rows) {
    std::string bytes = row.lines;
    bytes.resize(bytes.size() + kWordSlack, '\0');
    std::vector<std::string> words;
    auto take = [&](const unsigned char* word, size_t length) {
      words.emplace_back(reinterpret_cast<const char*>(word), length);
      return words.size() < row.stop_after;
    };
    const size_t passed = ForEachBucketWordWhile(bytes.data(), row.lines.size(), take);
    EXPECT_EQ(words, row.words) << row.name;
    EXPECT_EQ(passed, row.passed) << row.name;
  }
}

}  // namespace
}  // namespace vord::testing
