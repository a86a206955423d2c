/*
 * Checks the mapping between code page 437 bytes and Unicode in both directions, for single
 * characters and for UTF-8 strings. A table pins known pairs, and loops over the byte values check
 * that no character repeats and that the conversions undo each other.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace vord {
namespace {

TEST(Cp437, KnownGlyphs) {
  struct Case {
    unsigned char byte;
    char32_t ch;
  };
  const Case cases[] = {
      {0x00, U' '}, {0x01, U'☺'}, {0x03, U'♥'}, {0x0A, U'◙'}, {0x1B, U'←'}, {0x1F, U'▼'},
      {0x20, U' '}, {0x41, U'A'}, {0x7E, U'~'}, {0x7F, U'⌂'}, {0x80, U'Ç'}, {0x82, U'é'},
      {0x9E, U'₧'}, {0xA9, U'⌐'}, {0xB3, U'│'}, {0xC5, U'┼'}, {0xC9, U'╔'}, {0xDB, U'█'},
      {0xE0, U'α'}, {0xE1, U'ß'}, {0xE4, U'Σ'}, {0xEA, U'Ω'}, {0xF9, U'∙'}, {0xFA, U'·'},
      {0xFE, U'■'}, {0xFF, U'\u00A0'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437ToUnicode(c.byte), c.ch) << "byte " << int{c.byte};
  }
}

TEST(Cp437, TableIsOneToOneAndRoundTrips) {
  std::set<char32_t> seen;
  // Byte 0 is left out: it gives a blank, as 0x20 does, and would come back as 0x20.
  for (int b = 1; b < 256; ++b) {
    const char32_t ch = Cp437ToUnicode(static_cast<unsigned char>(b));
    EXPECT_TRUE(seen.insert(ch).second) << "byte " << b << " repeats a character";
    EXPECT_EQ(UnicodeToCp437(ch), b) << "byte " << b;
    // From 0xA0 up, a character lies beyond both ranges of control codes.
    if (b < 0x20 || b >= 0x7F) {
      EXPECT_GE(ch, 0xA0u) << "byte " << b << " would reach a terminal raw";
    }
  }
}

TEST(Cp437, CharactersWithoutACode) {
  EXPECT_EQ(UnicodeToCp437(U'€'), -1);
  EXPECT_EQ(UnicodeToCp437(U'ő'), -1);
  EXPECT_EQ(UnicodeToCp437(U'😀'), -1);
  EXPECT_EQ(UnicodeToCp437(U' '), 0x20);
  EXPECT_EQ(UnicodeToCp437(U'μ'), 0xE6);  // Greek mu looks like the micro sign
}

TEST(Cp437, Utf8Conversions) {
  EXPECT_EQ(Cp437ToUtf8("caf\x82 \xc5\x01"), "café ┼☺");
  EXPECT_EQ(Utf8ToCp437("café ┼ Σ"), "caf\x82 \xc5 \xe4");
  // One character gives one question mark, however long its UTF-8 form: three bytes for the euro
  // sign, four for the emoji.
  EXPECT_EQ(Utf8ToCp437("a€b😀c"), "a?b?c");
  // Bytes that are not UTF-8 stay as they are.
  EXPECT_EQ(Utf8ToCp437("\x82x\xe2\x94"), "\x82x\xe2\x94");
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    if (b != 0) {
      EXPECT_EQ(Utf8ToCp437(Cp437ToUtf8(byte)), byte) << "byte " << b;
    }
  }
}

}  // namespace
}  // namespace vord
