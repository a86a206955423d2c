#include "sorter/char_tables.h"
#include "sorter/word_mask.h"

#include <string>

#include <gtest/gtest.h>

namespace vord {
namespace {

TEST(WordCharTable, ExactlyTheWordCharacters) {
  int words = 0;
  for (int b = 0; b < 256; ++b) {
    bool word = b == 0x27 || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                (b >= 0x81 && b <= 0xA5) || (b >= 0xE0 && b <= 0xEF);
    unsigned char expected = word ? static_cast<unsigned char>(b) : '*';
    EXPECT_EQ(WordCharTable[b], expected) << "byte " << b;
    words += word;
  }
  EXPECT_EQ(words, 106);
  EXPECT_EQ(WordCharTable[0x80], '*') << "Ç separates words";
}

TEST(KeyTable, Table) {
  struct Row {
    const char* key;
    std::string bytes;
  } rows[] = {
      {"'", "'"},
      {"A", "\x83\x84\x85\x86\x8E\x8F\xA0"},
      {"E", "\x82\x88\x89\x8A\x90"},
      {"I", "\x8B\x8C\x8D\xA1"},
      {"N", "\xA4\xA5"},
      {"O", "\x93\x94\x95\x99\xA2"},
      {"U", "\x81\x96\x97\x9A\xA3"},
      {"Y", "\x98"},
      {"X", "\x87\x91\x92\x9B\x9C\x9D\x9E\x9F\xE0\xE5\xEF"},
  };
  for (const Row& row : rows) {
    for (unsigned char b : row.bytes) {
      EXPECT_EQ(KeyTable[b], static_cast<unsigned char>(row.key[0])) << "byte " << int(b);
    }
  }
  for (int b = 'a'; b <= 'z'; ++b) EXPECT_EQ(KeyTable[b], b - 32) << "letter " << char(b);
  for (int b = 'A'; b <= 'Z'; ++b) EXPECT_EQ(KeyTable[b], b) << "letter " << char(b);
  for (int b = 0; b < 256; ++b) {
    if (WordCharTable[b] == '*') {
      EXPECT_EQ(KeyTable[b], '*') << "separator " << b;
    }
  }
}

}  // namespace
}  // namespace vord

namespace vord {
namespace {

TEST(WordCharMask16, AgreesWithTheTableForEveryByteInEveryLane) {
  for (int b = 0; b < 256; ++b) {
    for (int lane = 0; lane < 16; ++lane) {
      unsigned char block[16];
      for (unsigned char& ch : block) ch = ' ';
      block[lane] = static_cast<unsigned char>(b);
      unsigned expected = WordCharTable[b] != '*' ? 1u << lane : 0u;
      ASSERT_EQ(WordCharMask16(block), expected) << "byte " << b << " in lane " << lane;
    }
  }
}

}  // namespace
}  // namespace vord
