#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/console.h"

namespace vord {
namespace {

constexpr int kBreak = KeyInput::kBreak;

struct DecodeCase {
  const char* name;
  std::string bytes;
  std::vector<int> keys;
};

// Names the case in test listings.
void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }


std::vector<int> Decode(const std::string& bytes) {
  KeyDecoder decoder;
  std::vector<int> keys;
  decoder.Feed(bytes, keys);
  return keys;
}

class DecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, GivesPcKeys) {
  const DecodeCase& c = GetParam();
  EXPECT_EQ(Decode(c.bytes), c.keys);
  // Byte by byte, as a slow terminal delivers them, gives the same keys.
  KeyDecoder decoder;
  std::vector<int> keys;
  for (char byte : c.bytes) decoder.Feed(std::string(1, byte), keys);
  EXPECT_EQ(keys, c.keys);
}

INSTANTIATE_TEST_SUITE_P(
    KeyDecoder, DecodeTest,
    testing::Values(
        DecodeCase{"Ascii", "aZ1 ~", {'a', 'Z', '1', ' ', '~'}},
        DecodeCase{"Utf8BoxDrawing", "┼", {197}},
        DecodeCase{"Utf8Accents", "éÅñ", {130, 143, 164}},
        DecodeCase{"Utf8Greek", "Σπ", {228, 227}},
        DecodeCase{"Utf8WithoutCodeIgnored", "a€😀b", {'a', 'b'}},
        DecodeCase{"InvalidBytesIgnored", "a\xff\x80\xc3(b", {'a', '(', 'b'}},
        DecodeCase{"CarriageReturn", "\r", {13}},
        DecodeCase{"LineFeed", "\n", {13}},
        DecodeCase{"CrLfIsOneEnter", "a\r\nb", {'a', 13, 'b'}},
        DecodeCase{"LfCrIsTwoEnters", "\n\r", {13, 13}},
        DecodeCase{"TwoCrLf", "\r\n\r\n", {13, 13}},
        DecodeCase{"DeleteIsBackspace", "\x7f\b", {8, 8}},
        DecodeCase{"Tab", "\t", {9}},
        DecodeCase{"CtrlCIsBreak", "a\x03", {'a', kBreak}},
        DecodeCase{"OtherControlCodes", "\x01\x1a", {1, 26}},
        DecodeCase{"NulIgnored", std::string("a\0b", 3), {'a', 'b'}},
        DecodeCase{"XtermArrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {0, 72, 0, 80, 0, 77, 0, 75}},
        DecodeCase{"XtermHomeEnd", "\x1b[H\x1b[F", {0, 71, 0, 79}},
        DecodeCase{"Ss3Arrows", "\x1bOA\x1bOD", {0, 72, 0, 75}},
        DecodeCase{"Ss3HomeEnd", "\x1bOH\x1bOF", {0, 71, 0, 79}},
        DecodeCase{"Ss3F1ToF4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {0, 59, 0, 60, 0, 61, 0, 62}},
        DecodeCase{"Vt220F5ToF10", "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
                   {0, 63, 0, 64, 0, 65, 0, 66, 0, 67, 0, 68}},
        DecodeCase{"Vt220F1ToF4", "\x1b[11~\x1b[14~", {0, 59, 0, 62}},
        DecodeCase{"Vt220Editing", "\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~",
                   {0, 71, 0, 82, 0, 83, 0, 79, 0, 73, 0, 81}},
        DecodeCase{"RxvtHomeEnd", "\x1b[7~\x1b[8~", {0, 71, 0, 79}},
        DecodeCase{"LinuxConsoleF1ToF5", "\x1b[[A\x1b[[C\x1b[[E", {0, 59, 0, 61, 0, 63}},
        DecodeCase{"ModifiersIgnored", "\x1b[1;5A\x1b[1;2P\x1b[15;3~\x1bO5P",
                   {0, 72, 0, 59, 0, 63, 0, 59}},
        DecodeCase{"UnknownSequencesSwallowed", "\x1b[99~x\x1b[<0;3;4My\x1b[?1;2c\x1b[Iz\x1bOxw",
                   {'x', 'y', 'z', 'w'}},
        DecodeCase{"EscThenLetterIsEscAndLetter", "\x1b" "a", {27, 'a'}},
        DecodeCase{"EscEscSequence", "\x1b\x1b[A", {27, 0, 72}},
        DecodeCase{"BreakInsideSequence", "\x1b[1\x03x", {kBreak, 'x'}},
        DecodeCase{"ControlEndsBrokenSequence", "\x1b[1\r", {13}}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

TEST(KeyDecoder, LoneEscWaitsForTimeout) {
  KeyDecoder decoder;
  std::vector<int> keys;
  decoder.Feed("a\x1b", keys);
  EXPECT_EQ(keys, std::vector<int>{'a'});
  EXPECT_TRUE(decoder.Pending());
  decoder.Timeout(keys);
  EXPECT_EQ(keys, (std::vector<int>{'a', 27}));
  EXPECT_FALSE(decoder.Pending());
  decoder.Feed("[A", keys);  // after the timeout these are plain characters
  EXPECT_EQ(keys, (std::vector<int>{'a', 27, '[', 'A'}));
}

TEST(KeyDecoder, SequenceSplitAcrossReadsBeforeTimeout) {
  KeyDecoder decoder;
  std::vector<int> keys;
  decoder.Feed("\x1b[", keys);
  EXPECT_TRUE(decoder.Pending());
  decoder.Feed("1;5", keys);
  EXPECT_TRUE(decoder.Pending());
  decoder.Feed("D", keys);
  EXPECT_EQ(keys, (std::vector<int>{0, 75}));
  EXPECT_FALSE(decoder.Pending());
}

TEST(KeyDecoder, TimeoutInsideSequence) {
  struct Case {
    const char* bytes;
    std::vector<int> keys;
  };
  const Case cases[] = {
      {"\x1b[", {27, '['}},  // Esc and '[' typed quickly
      {"\x1bO", {27, 'O'}},
      {"\x1b[12", {}},  // a cut sequence is dropped
  };
  for (const Case& c : cases) {
    KeyDecoder decoder;
    std::vector<int> keys;
    decoder.Feed(c.bytes, keys);
    decoder.Timeout(keys);
    EXPECT_EQ(keys, c.keys) << testing::PrintToString(std::string(c.bytes));
    EXPECT_FALSE(decoder.Pending());
  }
}

TEST(KeyDecoder, ResetForgetsPartialInput) {
  KeyDecoder decoder;
  std::vector<int> keys;
  decoder.Feed("\xe2\x94", keys);  // first two bytes of a three-byte character
  decoder.Reset();
  decoder.Feed("\xbcx\x1b[", keys);
  decoder.Reset();
  EXPECT_FALSE(decoder.Pending());
  decoder.Feed("A", keys);
  EXPECT_EQ(keys, (std::vector<int>{'x', 'A'}));
}

}  // namespace
}  // namespace vord
