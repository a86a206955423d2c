// The in-memory finish on its own, in memory, against the model of the
// passes: each group or drained bucket it finishes must come out as the lines
// that the passes after it write for the same words, byte for byte.

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/text_file.h"
#include "sorter/char_tables.h"
#include "sorter/finisher.h"
#include "sorter/line_rules.h"
#include "support/memory_files.h"
#include "tests/sorter/reference_model.h"

namespace vord::testing {
namespace {

// The lines that the passes `from` .. `depth` write for `words`, which the
// pass before `from` wrote as one group (or as the runs of one bucket '@').
// `last`: they are the end of the run; otherwise a word of another group
// follows them, whose lines are taken off again.
std::string ModelLines(const std::vector<std::string>& words, size_t from, size_t depth, bool last) {
  std::string text;
  for (const std::string& word : words) text += word + "\r\n";
  const std::string other = KeyTable[static_cast<unsigned char>(words[0][0])] == 'Q' ? "zz" : "qq";
  if (!last) text += other + "\r\n";
  ReferenceSorter model;
  for (size_t position = from; position <= depth; ++position) text = model.Pass(text, position);
  if (last) return text;
  const std::string tail = other + " \r\n";
  if (text.size() < tail.size() || text.compare(text.size() - tail.size(), tail.size(), tail) != 0) {
    ADD_FAILURE() << "the model did not end with the word after the group";
    return text;
  }
  return text.substr(0, text.size() - tail.size());
}

// The bucket a word goes to at `position`, from the rules of the words: '@'
// (0) when it ends before it or has an apostrophe there, else its key letter.
int ModelLetter(const std::string& word, size_t position) {
  if (word.size() < position || word[position - 1] == '\'') return 0;
  return KeyTable[static_cast<unsigned char>(word[position - 1])] - '@';
}

// How the words reach the finisher.
enum class Way {
  kGroup,        // Add, then FinishGroup: a group of the pass at `position`
  kBucketWords,  // Add, then FinishBucket: a bucket drained at `position`
  kBucketLines,  // AddLines, the bucket's lines as the pass closes them, then FinishBucket
  kLinesInPlace,  // the same lines written at LinesRoom in two reads, AddLinesInPlace
};

// A finisher over memory of its own, writing into a file in memory.
class Finish {
 public:
  explicit Finish(size_t depth, size_t size = 1 << 16) : memory_(size + kWordSlack) {
    out_.Create(files_, "OUT");
    finisher_.Start(memory_.data(), size, depth, &out_);
  }
  GroupFinisher& finisher() { return finisher_; }

  // Adds the words in the given way, finishes them, and returns true when
  // they all fitted.
  bool Words(const std::vector<std::string>& words, Way way, size_t position, bool last) {
    bool fitted = true;
    if (way == Way::kBucketLines) {
      std::string lines = BucketLines(words);
      lines.append(kWordSlack, '\0');
      fitted = finisher_.AddLines(lines.data(), lines.size() - kWordSlack);
    } else if (way == Way::kLinesInPlace) {
      // As a drain reads them: whole lines at a time, the rest of the read
      // (here, the rest of the lines) written past them and read again.
      const std::string lines = BucketLines(words);
      size_t first = lines.find("\r\n");
      first = first == std::string::npos ? lines.size() : first + 2;
      for (size_t at = 0; at < lines.size() && fitted;) {
        const size_t whole = at == 0 ? first : lines.size() - at;
        char* room = finisher_.LinesRoom(lines.size() - at);
        if (room == nullptr) return false;
        std::memcpy(room, lines.data() + at, lines.size() - at);
        fitted = finisher_.AddLinesInPlace(whole);
        at += whole;
      }
    } else {
      for (const std::string& word : words) fitted = fitted && Add(word);
    }
    if (way == Way::kGroup) {
      finisher_.FinishGroup(position, last);
    } else {
      finisher_.FinishBucket(ModelLetter(words[0], position), position, last);
    }
    return fitted;
  }
  bool Add(const std::string& word) {
    std::string padded = word;
    padded.append(kWordSlack, '\0');
    return finisher_.Add(reinterpret_cast<const unsigned char*>(padded.data()), word.size());
  }
  // Everything written since the start.
  std::string Written() {
    out_.Close();
    return files_.Bytes("OUT");
  }

 private:
  // The words as a drain hands them on: bucket lines closed past 216
  // characters, CR LF after each but the last.
  static std::string BucketLines(const std::vector<std::string>& words) {
    std::string lines;
    size_t line = 0;
    for (const std::string& word : words) {
      if (line > 216) {
        lines += "\r\n";
        line = 0;
      }
      lines += word + " ";
      line += word.size() + 1;
    }
    return lines;
  }

  MemoryFiles files_;
  TextWriter out_;
  std::vector<unsigned char> memory_;
  GroupFinisher finisher_;
};

struct FinishRow {
  const char* name;
  std::vector<std::string> words;
  size_t position;
  size_t depth;
  bool last;
};

// The words of one group of the pass at `position`, `count` of them: the
// first position - 1 letters of `stem`, each spelled in one of the forms of
// its key, followed by 0 to `tail` characters of `alphabet`.
std::vector<std::string> GroupWords(const std::string& stem, size_t position, size_t count, size_t tail,
                                    const std::string& alphabet, unsigned seed) {
  auto next = [&](unsigned n) {
    seed = seed * 1103515245 + 12345;
    return (seed >> 8) % n;
  };
  std::vector<std::string> words;
  while (words.size() < count) {
    std::string word = stem.substr(0, position - 1);
    for (char& ch : word) {
      const unsigned form = next(4);
      if (form == 1 && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
      if (form == 2 && ch == 'a') ch = '\x84';  // ä
      if (form == 2 && ch == 'e') ch = '\x82';  // é
    }
    const size_t length = next(static_cast<unsigned>(tail) + 1);
    for (size_t k = 0; k < length && word.size() < kMaxWord; ++k) {
      word += alphabet[next(static_cast<unsigned>(alphabet.size()))];
    }
    if (word.size() >= 2) words.push_back(word);
  }
  return words;
}

std::vector<std::string> RepeatWords(std::vector<std::string> words, size_t times) {
  std::vector<std::string> all;
  for (size_t i = 0; i < times; ++i) all.insert(all.end(), words.begin(), words.end());
  return all;
}

// The first n letters of the alphabet, and more past 'z'.
std::string Alphabet(size_t n) {
  std::string letters;
  for (size_t i = 0; i < n; ++i) letters += static_cast<char>('a' + i % 26);
  return letters;
}

// Groups as the pass at `position` hands them to FinishGroup, each tagged.
// The sizes at which the order changes its method are the finisher's own
// constants, so that the rows follow the code.
std::vector<FinishRow> GroupRows() {
  // The letters of a key of the groups ordered by keys, from position 2 on,
  // after the one letter of the group prefix at position 2.
  const std::string key = Alphabet(1 + GroupFinisher::kKeyLetters);
  // Words as long as the one-key check compares at once, and one longer.
  const std::string same = Alphabet(GroupFinisher::kSameWordBytes);
  const std::string same_and_one = Alphabet(GroupFinisher::kSameWordBytes + 1);
  auto upper = [](std::string word) {
    for (char& ch : word) ch = static_cast<char>(ch - 'a' + 'A');
    return word;
  };
  std::vector<FinishRow> rows = {
      {"one word, not the last group: no blank", {"abc"}, 2, 3, false},
      {"one word, the last group: a blank", {"abc"}, 2, 3, true},
      {"one word of one key past its end", {"ab"}, 5, 38, false},
      {"two words in order", {"aba", "abb"}, 3, 3, false},
      {"two words the other way round", {"abb", "aba"}, 2, 38, false},
      {"two words parting at the last position", {"abcx", "abca"}, 3, 4, false},
      {"two words of one key", {"Ab", "\x84" "b"}, 2, 38, false},
      {"a word that ends and one with an apostrophe there", {"ab'c", "ab"}, 3, 6, false},
      {"a word that ends and one with an apostrophe, last pass", {"ab'c", "ab"}, 3, 3, false},
      {"two words with an apostrophe at one place", {"ab'd", "ab'c"}, 3, 5, false},
      {"apostrophe runs stay groups of their own", {"ab", "ab'c", "ab", "ab'd", "ab'c", "AB"}, 3, 6, false},
      {"apostrophe runs at the last position", {"ab", "ab'c", "ab", "ab'd", "ab'c"}, 3, 3, false},
      {"words of apostrophes", {"'''", "''", "'a", "''"}, 2, 4, true},
      {"a seam at the last position", {"aba", "abb", "aba", "abb", "abc"}, 3, 3, false},
      {"seams at the last two positions", {"abca", "abcb", "abda", "abdb", "abca"}, 3, 4, false},
      {"long words parting past 16 letters",
       {"klemmleistenanschluss", "klemmleistenanschl\x81sse", "klemmleistenanschl\x81ssen", "klemmleistenanschlusses",
        "klemmleiste"},
       2, 38, false},
      {"small group: runs past an apostrophe", {"abcd'e", "abcd", "abcdf", "abcd'e", "ABCD", "abcd'a", "abce"}, 2, 38,
       false},
      {"small group: an apostrophe at the last position", {"abcd'e", "abcd", "abcdf", "abcd'e", "abcd"}, 2, 5, false},
      {"small group: letters past depth", {"abcdefgh", "abcdefgz", "abcdefga", "abcz"}, 2, 5, false},
      {"small group: accents and capitals", {"ab\x84" "c", "abAc", "abac", "\x8E" "bad", "abz"}, 2, 38, true},
      {"small group: parting just past the key", {key + "z", key + "a", key + "m"}, 2, 38, false},
      {"small group: parting at the key's last letter", {key.substr(0, key.size() - 1) + "z", key, key + "a"}, 2,
       38, false},
      {"small group: one key past the key's letters",
       {key + "ijk", key + "ijk", upper(key + "ijj"), key + "ij"}, 2, 38, false},
      {"one key but for a word as long as the one-key check in the middle",
       {same, same.substr(0, same.size() - 1) + "z", upper(same)}, 2, 38, false},
      {"one key but for a word one longer than the one-key check in the middle",
       {same_and_one, same_and_one.substr(0, same_and_one.size() - 1) + "z", same_and_one, same_and_one}, 2, 38,
       false},
      {"buckets closed past 216 characters",
       RepeatWords({"abcdefghij", "abzzzzzzzz", "abcdefghik"}, 30), 3, 38, false},
  };
  // Groups of every size the order treats apart: 1, 2, 3, kOrderedByKeys
  // (ordered by keys) and one more, kCountInRows (counted in rows and
  // distributed in halves) and one less and more, an odd number of halves'
  // words, and many, over few letters so that they part at many positions.
  const std::string stem = "abracadabra";
  constexpr size_t kByKeys = GroupFinisher::kOrderedByKeys;
  constexpr size_t kInRows = GroupFinisher::kCountInRows;
  for (size_t count : {size_t{3}, kByKeys, kByKeys + 1, kInRows - 1, kInRows, kInRows + 1, 2 * kInRows + 1,
                       size_t{1000}}) {
    for (size_t position : {size_t{2}, size_t{4}}) {
      for (size_t depth : {position, position + 2, size_t{38}}) {
        rows.push_back({"random words", GroupWords(stem, position, count, 6, "ab'\x84z", 7 * count + depth),
                        position, depth, depth == 38});
      }
    }
  }
  return rows;
}

std::string Tag(const FinishRow& row, const char* way) {
  return std::string(row.name) + " (" + std::to_string(row.words.size()) + " words, " + way + " at " +
         std::to_string(row.position) + ", depth " + std::to_string(row.depth) +
         (row.last ? ", last)" : ")");
}

TEST(GroupFinisherTest, AGroupAsThePassesAfterItWriteIt) {
  for (const FinishRow& row : GroupRows()) {
    SCOPED_TRACE(Tag(row, "group"));
    Finish finish(row.depth);
    ASSERT_TRUE(finish.Words(row.words, Way::kGroup, row.position, row.last));
    EXPECT_EQ(finish.Written(), ModelLines(row.words, row.position, row.depth, row.last));
    EXPECT_EQ(finish.finisher().Written(), static_cast<int64_t>(row.words.size()));
  }
}

// The words of the group rows that a bucket drained at `position` holds, in
// their order: the bucket of the first word, and bucket '@' when a word goes
// there. Each row's bucket is finished as a drain finishes it.
std::vector<FinishRow> BucketRows() {
  std::vector<FinishRow> rows;
  for (const FinishRow& group : GroupRows()) {
    if (group.position >= group.depth) continue;  // the last pass writes its buckets as they stand
    const int first = ModelLetter(group.words[0], group.position);
    for (int letter : {first, 0}) {
      FinishRow bucket{group.name, {}, group.position, group.depth, group.last};
      for (const std::string& word : group.words) {
        if (ModelLetter(word, group.position) == letter) bucket.words.push_back(word);
      }
      if (!bucket.words.empty()) rows.push_back(bucket);
      if (first == 0) break;
    }
  }
  rows.push_back({"bucket '@': words that end and apostrophe runs",
                  {"ab", "Ab", "ab'c", "ab'a", "ab", "ab''", "ab'c"}, 3, 7, false});
  rows.push_back({"bucket '@': one word that ends", {"ab"}, 3, 7, false});
  rows.push_back({"bucket 'C' of one word", {"abc"}, 3, 7, false});
  return rows;
}

TEST(GroupFinisherTest, ADrainedBucketAsThePassesAfterItWriteIt) {
  for (const FinishRow& row : BucketRows()) {
    for (Way way : {Way::kBucketWords, Way::kBucketLines, Way::kLinesInPlace}) {
      SCOPED_TRACE(Tag(row, way == Way::kBucketWords   ? "bucket of words"
                            : way == Way::kBucketLines ? "bucket of lines"
                                                       : "bucket of lines read in place"));
      Finish finish(row.depth);
      ASSERT_TRUE(finish.Words(row.words, way, row.position, row.last));
      EXPECT_EQ(finish.Written(), ModelLines(row.words, row.position + 1, row.depth, row.last));
    }
  }
}

TEST(GroupFinisherTest, GroupsFinishedOneAfterAnotherFollowEachOther) {
  // Three groups of pass 3 and a bucket through one finisher: each starts
  // empty, and the lines come in the order they were finished.
  const std::vector<std::string> first = {"abz", "aba", "ab'c", "ab"};
  const std::vector<std::string> second = {"acd"};
  const std::vector<std::string> third = {"adb", "ada"};
  Finish finish(5);
  finish.Words(first, Way::kGroup, 3, false);
  finish.Words(second, Way::kGroup, 3, false);
  finish.Words(third, Way::kBucketLines, 2, true);
  std::vector<std::string> all = first;
  all.insert(all.end(), second.begin(), second.end());
  all.insert(all.end(), third.begin(), third.end());
  EXPECT_EQ(finish.Written(), ModelLines(all, 3, 5, true));
  EXPECT_EQ(finish.finisher().Written(), 7);
}

TEST(GroupFinisherTest, WordsPastTheCapacityAreRefusedAndTheGroupHandedOverInOrder) {
  // Memory for three words of 10 characters: the fourth does not fit.
  const size_t size = 60 + kWordSlack;
  ASSERT_EQ(GroupFinisher::CapacityFor(size), 60u);
  ASSERT_EQ(GroupFinisher::Footprint(10), 19u);
  Finish finish(38, size);
  const std::vector<std::string> words = {"abcdefghij", "abcdefghia", "abcdefghib", "abcdefghic"};
  EXPECT_TRUE(finish.Add(words[0]));
  EXPECT_TRUE(finish.Add(words[1]));
  EXPECT_TRUE(finish.Add(words[2]));
  EXPECT_FALSE(finish.Add(words[3]));
  std::vector<std::string> handed;
  finish.finisher().HandOver([&](const unsigned char* word, size_t length) {
    handed.emplace_back(reinterpret_cast<const char*>(word), length);
  });
  EXPECT_EQ(handed, std::vector<std::string>(words.begin(), words.begin() + 3));
  // Handed over, the group is empty: a group of the fourth word alone.
  EXPECT_TRUE(finish.Add(words[3]));
  finish.finisher().FinishGroup(2, false);
  EXPECT_EQ(finish.Written(), "abcdefghic\r\n");

  // Lines whose words do not all fit are refused: three words of 10 take
  // 33 bytes of lines and 24 of index, which 60 bytes hold and 56 do not.
  std::string three = "abcdefghij abcdefghij \r\nabcdefghij ";
  three.append(kWordSlack, '\0');
  const size_t three_size = three.size() - kWordSlack;
  ASSERT_EQ(GroupFinisher::LinesFootprint(three_size, 3), 59u);
  Finish fits(38, size);
  EXPECT_TRUE(fits.finisher().AddLines(three.data(), three_size));
  Finish short_of_an_entry(38, size - 4);
  EXPECT_FALSE(short_of_an_entry.finisher().AddLines(three.data(), three_size));
  Finish too_small_for_the_lines(38, 32 + kWordSlack);
  EXPECT_FALSE(too_small_for_the_lines.finisher().AddLines(three.data(), three_size));
  // In place: no room is given for lines that do not fit, and lines written
  // there are refused when their index does not.
  EXPECT_EQ(too_small_for_the_lines.finisher().LinesRoom(three_size), nullptr);
  Finish in_place(38, size - 4);
  char* room = in_place.finisher().LinesRoom(three_size);
  ASSERT_NE(room, nullptr);
  std::memcpy(room, three.data(), three_size);
  EXPECT_FALSE(in_place.finisher().AddLinesInPlace(three_size));
}

}  // namespace
}  // namespace vord::testing
