#pragma once

// Input texts that several sorter tests share.

#include <iterator>
#include <string>

namespace vord::testing {

// Numbers below n, the same for the same seed on every machine (a linear
// congruential generator): the made-up texts stay the same from run to run.
class Draw {
 public:
  explicit Draw(unsigned seed) : seed_(seed) {}
  unsigned operator()(unsigned n) {
    seed_ = seed_ * 1103515245 + 12345;
    return (seed_ >> 8) % n;
  }

 private:
  unsigned seed_;
};

// A text that visits the corners: apostrophes at every place, ÿ, case and
// accents, words of 1 to 45 letters, runs of one word long enough to spill,
// separators of every kind, lone LF and lone CR line ends, over-long lines.
inline std::string CornerText() {
  std::string text;
  const char* words[] = {"ab",     "ab'c",   "'tis", "don't", "AB",    "\x90t\xA0", "et\xA0",
                         "z\x98n", "a\x98\x98", "o'",  "''",    "abc'",  "ABC",       "abcd",
                         "x\x87y", "\xE0\xE1", "Zz",   "zz",    "\x81" "ber", "uber"};
  unsigned seed = 7;
  for (int line = 0; line < 4000; ++line) {
    int count = 1 + static_cast<int>(seed % 9);
    for (int w = 0; w < count; ++w) {
      seed = seed * 1103515245 + 12345;
      unsigned pick = (seed >> 8) % 40;
      if (pick < 20) {
        text += words[pick];
      } else {
        size_t length = 1 + (seed >> 16) % 45;
        for (size_t k = 0; k < length; ++k) text += static_cast<char>('a' + (seed >> (k % 20)) % 3);
      }
      text += " ,.;1-\t"[(seed >> 4) % 7];
    }
    text += (line % 17 == 0) ? "\n" : (line % 29 == 0) ? "\r" : "\r\n";
    if (line % 500 == 0) text += std::string(300, 'k') + " spill\r\n";
    if (line % 7 == 0) {
      for (int r = 0; r < 90; ++r) text += "Same same ";
      text += "\r\n";
    }
  }
  return text;
}

// Words in families that share long key prefixes, written with apostrophes,
// shortened forms, capitals and accents at many places, in a shuffled order.
// Under a small finish budget, the families with the longest prefixes stay
// one group bigger than the budget for many passes, while the others split
// early and cross it.
inline std::string LongPrefixText() {
  const char* stems[] = {"bo", "convert", "tran'sfigur", "INTERNATIONALISATION",
                         "pneumonoultramicroscopicsilico"};
  const char* tails[] = {"", "s", "'s", "'", "e's", "ed", "ing", "'d", "\x82" "e", "ation's",
                         "istically", "o"};
  std::string text;
  unsigned seed = 11;
  int on_line = 0;
  for (int i = 0; i < 2400; ++i) {
    seed = seed * 1103515245 + 12345;
    std::string stem = stems[(seed >> 8) % std::size(stems)];
    // Now and then a shortened stem, so that words end inside the prefix.
    if ((seed >> 12) % 6 == 0) stem.resize(stem.size() - 1 - (seed >> 16) % 2);
    if (!stem.empty() && (seed >> 20) % 4 == 0) stem[0] = static_cast<char>(stem[0] ^ 0x20);
    std::string word = stem + tails[(seed >> 4) % std::size(tails)];
    if (word.size() > 2 && (seed >> 24) % 9 == 0) word[1] = word[1] == 'e' ? '\x82' : '\'';
    text += word;
    text += ++on_line == 5 ? "\r\n" : " ";
    if (on_line == 5) on_line = 0;
  }
  // A word repeated far beyond the budget: one key in every pass.
  for (int i = 0; i < 400; ++i) text += i % 10 == 9 ? "abracadabra'\r\n" : "abracadabra' ";
  return text + "\r\n";
}

// Runs of short words, each of one key, that fill bucket lines with one word
// left over, inside a family that stays bigger than a small budget for some
// passes, its shortened forms and apostrophes too: the short words reach the
// later passes as groups of one key, written line by line.
inline std::string ShortRunsText() {
  std::string text;
  unsigned seed = 5;
  for (int i = 0; i < 1500; ++i) {
    seed = seed * 1103515245 + 12345;
    if (i == 700) {
      for (int r = 0; r < 74; ++r) text += "ab ";
      for (int r = 0; r < 56; ++r) text += "AbC ";
      for (int r = 0; r < 45; ++r) text += "abcd ";
    }
    text += (seed >> 8) % 2 == 0 ? "ab'" : "ab";
    for (int k = 0; k < 6; ++k) text += static_cast<char>('a' + (seed >> (k + 12)) % 4);
    text += i % 9 == 8 ? "\r\n" : " ";
  }
  return text + "\r\n";
}

// One group of the second pass with two sibling buckets, each far bigger
// than a small finish budget and of many keys: ab?????? and ac?????? words,
// alternating. The second bucket is measured while the first is replayed.
inline std::string SiblingBucketsText() {
  std::string text;
  unsigned seed = 3;
  for (int i = 0; i < 4000; ++i) {
    text += i % 2 == 0 ? "ab" : "ac";
    for (int k = 0; k < 6; ++k) {
      seed = seed * 1103515245 + 12345;
      text += static_cast<char>('a' + (seed >> 16) % 26);
    }
    text += i % 8 == 7 ? "\r\n" : " ";
  }
  return text;
}

// Runs of ab'cd, each longer than the spill store's read buffer, each ended
// by one ab: replayed, bucket '@' of "ab" holds runs of two group prefixes,
// and the end of each long run drains a bucket through the read buffer while
// the run after it still waits there.
inline std::string ApostropheRunsText() {
  std::string text;
  for (int run = 0; run < 4; ++run) {
    for (int i = 0; i < 7000; ++i) text += i % 40 == 39 ? "ab'cd\r\n" : "ab'cd ";
    text += "ab\r\n";
  }
  return text;
}

// Words of one group too big for a small budget, some with two ÿ (the
// first becomes IJ in pass 1, the second stays), and a ÿ on the last line:
// the words replayed in the spill files must not meet the IJ rule again.
inline std::string TwoIJText() {
  std::string text;
  unsigned seed = 9;
  for (int i = 0; i < 3000; ++i) {
    seed = seed * 1103515245 + 12345;
    text += "ab";
    for (int k = 0; k < 4; ++k) text += static_cast<char>('a' + (seed >> (8 + 3 * k)) % 3);
    if (i % 7 == 0) text += "\x98\x98";
    text += i % 9 == 8 ? "\r\n" : " ";
  }
  return text + "\r\nab\x98\r\n";
}

// Words along one stem of 38 letters, about `bytes` of them, six to a line.
// `shape` says which words:
// - kShared: every word has the stem's first 37 letters, the 38th varies;
// - kPeel: each word leaves the stem at a letter of its own, so that a few
//   words part from the group at every position;
// - kRare: as kShared, with a short word of the stem now and then.
enum class StemShape { kShared, kPeel, kRare };
inline std::string StemText(StemShape shape, size_t bytes) {
  const std::string stem = "thequickbrownfoxjumpsoverthelazydogsxy";
  std::string text;
  unsigned seed = 17;
  auto next = [&](unsigned n) {
    seed = seed * 1103515245 + 12345;
    return (seed >> 8) % n;
  };
  for (int count = 1; text.size() < bytes; ++count) {
    size_t length = 38;
    if (shape == StemShape::kPeel && next(2) == 0) length = 2 + next(36);
    std::string word = stem.substr(0, length - 1) + static_cast<char>('a' + next(26));
    if (shape == StemShape::kRare && next(1000) == 0) word = stem.substr(0, 2 + next(30));
    text += word;
    text += count % 6 == 0 ? "\r\n" : " ";
  }
  return text + "\r\n";
}

// Under a budget of three spill buffers (an arena of 96 KiB, a spare half of
// 48), pass 1's bucket B, 5,000 words of three letters, fits only in the
// arena; bucket C, 14,000 words, does not fit at all and is replayed; its
// buckets CA to CD, 3,500 words each, fit in the spare half, and are
// finished there while the lines of the buckets after them wait in the
// store's memory, below the spare half.
inline std::string ArenaThenSpareText() {
  std::string text;
  Draw next(17);
  auto word = [&](char first, char second) {
    text += first;
    text += second;
    text += static_cast<char>('a' + next(26));
    text += text.size() % 200 < 4 ? "\r\n" : " ";
  };
  for (int i = 0; i < 5000; ++i) word('b', static_cast<char>('a' + next(26)));
  for (int i = 0; i < 14000; ++i) word('c', static_cast<char>('a' + next(4)));
  return text;
}

}  // namespace vord::testing
