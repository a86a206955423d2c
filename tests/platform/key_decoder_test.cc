/*
 * Feeds bytes to a KeyDecoder and checks the PC key codes that come out, both for a terminal and
 * for a pipe. Extended keys appear as two values, 0 and then a code. The table covers whole
 * inputs, while the tests after it cover what stays undecided between calls: a lone Esc or an
 * unfinished sequence is held back, Pending reports it, and Timeout or Reset settles it.
 */
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/console.h"

namespace vord {
namespace {

constexpr int kBreak = KeyInput::kBreak;

// Bytes and the keys they give on a terminal; `pipe_keys` when a pipe gives
// other keys.
struct DecodeCase {
  const char* name;
  std::string bytes;
  std::vector<int> keys;
  // Left empty when both sources agree; the test then compares the pipe with `keys` as well.
  std::optional<std::vector<int>> pipe_keys = std::nullopt;
};

// Names the case in test listings.
void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }

// The vector parameter lets a table row pass a plain braced list where the optional would need its
// full type.
std::optional<std::vector<int>> Pipe(std::vector<int> keys) { return keys; }

// Uses a fresh decoder and never calls Timeout, so whatever the decoder still holds at the end is
// missing from the result.
std::vector<int> Decode(KeySource source, const std::string& bytes) {
  KeyDecoder decoder(source);
  std::vector<int> keys;
  decoder.Feed(bytes, keys);
  return keys;
}

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, GivesPcKeys) {
  const DecodeCase& c = GetParam();
  EXPECT_EQ(Decode(KeySource::kTerminal, c.bytes), c.keys) << "terminal";
  EXPECT_EQ(Decode(KeySource::kPipe, c.bytes), c.pipe_keys.value_or(c.keys)) << "pipe";
  // Byte by byte, as a slow terminal delivers them within the Esc wait,
  // gives the same keys.
  KeyDecoder decoder(KeySource::kTerminal);
  std::vector<int> keys;
  // One decoder takes all the bytes, because the partial sequence lives inside it: Esc [ A is
  // complete only at the third Feed.
  for (char byte : c.bytes) decoder.Feed(std::string(1, byte), keys);
  EXPECT_EQ(keys, c.keys) << "byte by byte";
}

// In LineEnds a pipe gives one 13 for CR LF, for a lone LF and for a lone CR, so the four line
// ends give four. A control byte inside a sequence drops the sequence but still counts itself, as
// Esc [ 1 followed by CR gives 13. Literals such as "\x1b" "1" are split because a hex escape
// takes in the hex digits that follow it, and the row with a zero byte passes its length because
// the string would otherwise end there.
INSTANTIATE_TEST_SUITE_P(
    KeyDecoder, DecodeTest,
    ::testing::Values(
        DecodeCase{"Ascii", "aZ1 ~", {'a', 'Z', '1', ' ', '~'}},
        DecodeCase{"Utf8BoxDrawing", "┼", {197}},
        DecodeCase{"Utf8Accents", "éÅñ", {130, 143, 164}},
        DecodeCase{"Utf8Greek", "Σπ", {228, 227}},
        DecodeCase{"Utf8WithoutCodeIgnored", "a€😀b", {'a', 'b'}},
        DecodeCase{"InvalidBytesIgnored", "a\xff\x80\xc3(b", {'a', '(', 'b'}},
        // Enter sends CR and Ctrl-J LF; a script's line ends are Enter.
        DecodeCase{"LineEnds", "a\r\nb\n\r\r\n", {'a', 13, 10, 'b', 10, 13, 13, 10},
                   Pipe({'a', 13, 'b', 13, 13, 13})},
        DecodeCase{"DeleteIsBackspace", "\x7f\b", {8, 8}},
        DecodeCase{"Tab", "\t", {9}},
        DecodeCase{"CtrlCIsBreak", "a\x03", {'a', kBreak}},
        DecodeCase{"OtherControlCodes", "\x01\x1a\x1c\x13\x11\x16", {1, 26, 28, 19, 17, 22}},
        DecodeCase{"CtrlAtIsZeroThenThree", std::string("a\0b", 3), {'a', 0, 3, 'b'}},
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
        // Alt and a key: 0 and the PC's Alt code on a terminal, two keys from
        // a pipe.
        DecodeCase{"AltLetters", "\x1bx\x1bX\x1bq\x1bm", {0, 45, 0, 45, 0, 16, 0, 50},
                   Pipe({27, 'x', 27, 'X', 27, 'q', 27, 'm'})},
        DecodeCase{"AltDigitsMinusEquals", "\x1b" "1\x1b" "9\x1b" "0\x1b-\x1b=",
                   {0, 120, 0, 128, 0, 129, 0, 130, 0, 131},
                   Pipe({27, '1', 27, '9', 27, '0', 27, '-', 27, '='})},
        DecodeCase{"AltSignsByTheirKeys", "\x1b;\x1b/\x1b!\x1b+\x1b\\\x1b~",
                   {0, 39, 0, 53, 0, 120, 0, 131, 0, 43, 0, 41},
                   Pipe({27, ';', 27, '/', 27, '!', 27, '+', 27, '\\', 27, '~'})},
        DecodeCase{"AltControlKeys", "\x1b\x7f\x1b\r\x1b\t\x1b\x01\x1b\n",
                   {0, 14, 0, 28, 0, 165, 0, 30, 0, 36},
                   Pipe({27, 8, 27, 13, 27, 9, 27, 1, 27, 13})},
        DecodeCase{"AltBlankAndAccentGiveTheCharacter", "\x1b \x1b\xc3\xa9", {' ', 130},
                   Pipe({27, ' ', 27, 130})},
        DecodeCase{"EscThenBreak", "\x1b\x03", {27, kBreak}},
        DecodeCase{"EscEscSequence", "\x1b\x1b[A", {27, 0, 72}},
        DecodeCase{"BreakInsideSequence", "\x1b[1\x03x", {kBreak, 'x'}},
        DecodeCase{"ControlEndsBrokenSequence", "\x1b[1\r", {13}}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

TEST(KeyDecoder, LoneEscWaitsForTimeout) {
  KeyDecoder decoder(KeySource::kTerminal);
  std::vector<int> keys;
  decoder.Feed("a\x1b", keys);
  EXPECT_EQ(keys, std::vector<int>{'a'});
  // The Esc may still turn out to be the start of a sequence, so it is withheld until Timeout
  // settles that nothing follows.
  EXPECT_TRUE(decoder.Pending());
  decoder.Timeout(keys);
  EXPECT_EQ(keys, (std::vector<int>{'a', 27}));
  EXPECT_FALSE(decoder.Pending());
  decoder.Feed("[A", keys);  // after the timeout these are plain characters
  EXPECT_EQ(keys, (std::vector<int>{'a', 27, '[', 'A'}));
}

TEST(KeyDecoder, SequenceSplitAcrossReadsBeforeTimeout) {
  KeyDecoder decoder(KeySource::kTerminal);
  std::vector<int> keys;
  // Esc [ 1 ; 5 D arrives in three reads and gives nothing before its final letter. The modifier 5
  // is ignored, which leaves the plain cursor-left key, 0 and 75.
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
    KeySource source;
    const char* bytes;
    std::vector<int> keys;
  };
  // Esc and one more character can also be an Alt key, so when time runs out there, a terminal
  // gives 0 and the Alt code, while a pipe gives the two characters apart. Once digits have
  // followed, as in Esc [ 1 2, that reading no longer fits and no key comes out.
  const Case cases[] = {
      {KeySource::kTerminal, "\x1b[", {0, 26}},  // Alt+[
      {KeySource::kTerminal, "\x1bO", {0, 24}},  // Alt+O
      {KeySource::kPipe, "\x1b[", {27, '['}},
      {KeySource::kPipe, "\x1bO", {27, 'O'}},
      {KeySource::kTerminal, "\x1b[12", {}},  // a cut sequence is dropped
  };
  for (const Case& c : cases) {
    KeyDecoder decoder(c.source);
    std::vector<int> keys;
    decoder.Feed(c.bytes, keys);
    decoder.Timeout(keys);
    const char* source = c.source == KeySource::kPipe ? "pipe " : "terminal ";
    EXPECT_EQ(keys, c.keys) << source << ::testing::PrintToString(std::string(c.bytes));
    EXPECT_FALSE(decoder.Pending());
  }
}

TEST(KeyDecoder, ResetForgetsPartialInput) {
  KeyDecoder decoder(KeySource::kTerminal);
  std::vector<int> keys;
  decoder.Feed("\xe2\x94", keys);  // first two bytes of a three-byte character
  decoder.Reset();
  // Without the reset, 0xBC would complete the box drawing character begun by E2 94 and give key
  // 197. After it, the byte is a stray continuation byte and is ignored, so x is the first key.
  decoder.Feed("\xbcx\x1b[", keys);
  decoder.Reset();
  EXPECT_FALSE(decoder.Pending());
  // The second reset has dropped Esc [ as well; otherwise this A would finish a cursor-up sequence
  // and give 0 and 72.
  decoder.Feed("A", keys);
  EXPECT_EQ(keys, (std::vector<int>{'x', 'A'}));
}

}  // namespace
}  // namespace vord
