#include "sorter/char_tables.h"
#include "sorter/word_mask.h"

#include <string>

#include <gtest/gtest.h>

namespace vord {
namespace {

// The word characters of code page 437 as a map of the 256 byte values, one
// row per high nibble: 'w' a word character, '.' a separator.
constexpr const char* kWordCharMap[16] = {
    //0123456789ABCDEF
    "................",  // 0x00 control codes
    "................",  // 0x10 control codes
    ".......w........",  // 0x20 blank, punctuation, the apostrophe
    "................",  // 0x30 digits and punctuation
    ".wwwwwwwwwwwwwww",  // 0x40 @ A-O
    "wwwwwwwwwww.....",  // 0x50 P-Z [ \ ] ^ _
    ".wwwwwwwwwwwwwww",  // 0x60 ` a-o
    "wwwwwwwwwww.....",  // 0x70 p-z { | } ~ DEL
    ".wwwwwwwwwwwwwww",  // 0x80 Ç, then ü é â ä à å ç ê ë è ï î ì Ä Å
    "wwwwwwwwwwwwwwww",  // 0x90 É æ Æ ô ö ò û ù ÿ Ö Ü ¢ £ ¥ ₧ ƒ
    "wwwwww..........",  // 0xA0 á í ó ú ñ Ñ, then ª º ¿ and the rest
    "................",  // 0xB0 box drawing
    "................",  // 0xC0 box drawing
    "................",  // 0xD0 box drawing and blocks
    "wwwwwwwwwwwwwwww",  // 0xE0 α ß Γ π Σ σ µ τ Φ Θ Ω δ ∞ φ ε ∩
    "................",  // 0xF0 ≡ ± ≥ ≤ and the rest
};

TEST(WordCharTable, ExactlyTheWordCharactersOfTheMap) {
  for (int b = 0; b < 256; ++b) {
    const bool word = kWordCharMap[b / 16][b % 16] == 'w';
    const unsigned char expected = word ? static_cast<unsigned char>(b) : '*';
    EXPECT_EQ(WordCharTable[b], expected) << "byte 0x" << std::hex << b;
  }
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

TEST(WordCharMask64, AgreesWithTheTableForEveryByteInEveryLaneAndSeesTheMarker) {
  for (int b = 0; b < 256; ++b) {
    for (int lane = 0; lane < 64; ++lane) {
      unsigned char block[64];
      for (unsigned char& ch : block) ch = ' ';
      block[lane] = static_cast<unsigned char>(b);
      const uint64_t expected = WordCharTable[b] != '*' ? uint64_t{1} << lane : 0u;
      bool marked = false;
      ASSERT_EQ(WordCharMask64(block, 0x98, &marked), expected) << "byte " << b << " in lane " << lane;
      ASSERT_EQ(marked, b == 0x98) << "byte " << b << " in lane " << lane;
    }
  }
}

}  // namespace
}  // namespace vord

namespace vord {
namespace {

TEST(WordBits, RunsOfWordCharactersAcrossTheLine) {
  struct Row {
    const char* what;
    size_t start;   // the long run's first character
    size_t length;  // and its length
  } rows[] = {
      {"at the start", 0, 30},       {"across 64", 50, 30},     {"across 128", 120, 20},
      {"across 192", 180, 36},       {"to the end", 219, 36},   {"one letter", 100, 1},
  };
  for (const Row& row : rows) {
    std::string line(255, ' ');
    for (size_t i = 0; i < 255; i += 3) line[i] = 'a';  // short words everywhere
    for (size_t i = row.start; i < row.start + row.length; ++i) line[i] = 'b';
    if (row.start > 0) line[row.start - 1] = ' ';
    if (row.start + row.length < 255) line[row.start + row.length] = ' ';
    std::string padded = line + std::string(16, 'x');
    const auto* text = reinterpret_cast<const unsigned char*>(padded.data());
    const WordBits bits = WordBits::OfWordList(text, 255);
    const size_t longest = std::max<size_t>(row.length, 1);
    EXPECT_TRUE(bits.HasRunOfAtLeast(255, longest)) << row.what;
    EXPECT_FALSE(bits.HasRunOfAtLeast(255, longest + 1)) << row.what;
  }
  // Characters past the line's end never count.
  std::string padded = "ab cd" + std::string(16, 'x');
  const WordBits bits = WordBits::OfWordList(reinterpret_cast<const unsigned char*>(padded.data()), 5);
  EXPECT_FALSE(bits.HasRunOfAtLeast(5, 3));
  EXPECT_EQ(bits.Gaps(5), 1u);
}

}  // namespace
}  // namespace vord
