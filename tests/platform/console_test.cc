/*
 * Drives a Console with scripted keys and a recording display, and checks the text, cursor
 * positions and exit codes that come out. Many tests pass null for the display, the keyboard or
 * both and read the result back from the console's own screen. A break, whether it comes from a
 * key, from RequestBreak or from missing input, leaves the console as a ProgramExit, which
 * ExitCodeOf turns into a number to compare. The pending break is state outside any Console
 * object, so the shared fixture checks after each test that none is left over.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/program.h"
#include "support/recording_display.h"
#include "support/scripted_keys.h"

namespace vord {
namespace {

using testing::RecordingDisplay;
using testing::ScriptedKeys;

// Runs `body` and returns the exit code it ends with, or -1 when it returns.
template <typename Body>
int ExitCodeOf(Body body) {
  // Other exceptions pass through and fail the test instead of being taken for an exit.
  try {
    body();
  } catch (const ProgramExit& exit) {
    return exit.code;
  }
  // No test expects -1, so an operation that returns normally where a break should end it fails
  // the comparison with 255.
  return -1;
}

class ConsoleTest : public ::testing::Test {
 protected:
  // A break request outlives the Console it was meant for. Left pending, it would end the first
  // operation of the next test, so the check here blames the test that leaked it.
  void TearDown() override { EXPECT_FALSE(BreakPending()); }
};

TEST_F(ConsoleTest, WriteIntRightAlignsAndWidens) {
  struct Case {
    int64_t value;
    int width;
    const char* text;
  };
  // The width is a minimum: 42 in width 5 gets three blanks in front, 12345 in width 3 takes five
  // columns, and a zero or negative width adds nothing. The smallest int64_t is written as a
  // subtraction because 9223372036854775808 alone does not fit the type.
  const Case cases[] = {
      {42, 5, "   42"}, {42, 2, "42"},     {12345, 3, "12345"},
      {-7, 4, "  -7"},  {0, 0, "0"},       {-9223372036854775807 - 1, 1, "-9223372036854775808"},
      {5, -3, "5"},
  };
  for (const Case& c : cases) {
    Console console(nullptr, nullptr);
    console.WriteInt(c.value, c.width);
    EXPECT_EQ(console.screen().RowText(1), c.text) << c.value << ":" << c.width;
    // Columns count from 1, so the cursor stands one past the text: the five characters of "   42"
    // leave it in column 6.
    EXPECT_EQ(console.screen().column(), static_cast<int>(std::string(c.text).size()) + 1)
        << c.value << ":" << c.width;
  }
}

TEST_F(ConsoleTest, WriteRealIsFixedWithDecimals) {
  struct Case {
    double value;
    int width;
    int decimals;
    const char* text;
  };
  // The width covers sign, point and decimals together: 2.50 takes four characters, so width 7
  // adds three blanks and width 2 none. With 0 decimals the point goes too, and 1e20 is spelled
  // out in digits instead of an exponent.
  const Case cases[] = {
      {2.5, 2, 2, "2.50"},  {2.5, 7, 2, "   2.50"}, {3.14159, 0, 3, "3.142"},
      {-0.5, 6, 1, "  -0.5"}, {1234.0, 4, 0, "1234"}, {1e20, 1, 1, "100000000000000000000.0"},
  };
  for (const Case& c : cases) {
    Console console(nullptr, nullptr);
    console.WriteReal(c.value, c.width, c.decimals);
    EXPECT_EQ(console.screen().RowText(1), c.text) << c.value << ":" << c.width << ":" << c.decimals;
  }
}

struct LineCase {
  const char* name;
  std::vector<int> keys;
  std::string line;
  std::string shown;  // row 1 afterwards
};

// Names the case in test listings.
void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }


class ReadLineTest : public ConsoleTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(ReadLineTest, EditsAndEchoes) {
  const LineCase& c = GetParam();
  ScriptedKeys keys(c.keys);
  Console console(nullptr, &keys);
  // The prompt stands where a backspace on an empty line would do harm: editing has to stop at the
  // start of the input and leave the ">" alone.
  console.Write(">");
  EXPECT_EQ(console.ReadLine(), c.line);
  EXPECT_EQ(console.screen().RowText(1), c.shown);
  EXPECT_EQ(console.screen().column(), 1);  // Enter ended the line
  EXPECT_EQ(console.screen().row(), 2);
}

// Key 13 ends the line, 8 and 127 erase one character and 27 clears the input. A 0 takes the key
// after it along: in FunctionKeysIgnored the pairs 0, 59 and 0, 75 vanish, the last 0 swallows the
// first 13, and the second 13 is the one that ends the line.
INSTANTIATE_TEST_SUITE_P(
    Console, ReadLineTest,
    ::testing::Values(
        LineCase{"Plain", {'a', 'b', 13}, "ab", ">ab"},
        LineCase{"Empty", {13}, "", ">"},
        LineCase{"Backspace", {'a', 'b', 8, 'c', 13}, "ac", ">ac"},
        LineCase{"DelIsBackspace", {'a', 'b', 127, 13}, "a", ">a"},
        LineCase{"BackspaceOnEmptyLine", {8, 8, 'x', 13}, "x", ">x"},
        LineCase{"EscClearsLine", {'a', 'b', 'c', 27, 'd', 13}, "d", ">d"},
        LineCase{"EscOnEmptyLine", {27, 'q', 13}, "q", ">q"},
        LineCase{"ControlCodesIgnored", {1, 'a', 9, 7, 10, 'b', 13}, "ab", ">ab"},
        LineCase{"FunctionKeysIgnored", {0, 59, 'a', 0, 75, 0, 13, 13}, "a", ">a"},
        LineCase{"CodePageCharacters", {130, 197, 13}, "\x82\xc5", ">\x82\xc5"}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; });

TEST_F(ConsoleTest, ReadLineKeepsAt255Characters) {
  // Of the 300 characters typed, 255 are kept and 45 ignored. The backspace then removes the 255th
  // kept character, not an ignored one, which leaves 254 and room for the y.
  std::vector<int> script(300, 'x');
  script.push_back(8);
  script.push_back('y');
  script.push_back(13);
  ScriptedKeys keys(script);
  Console console(nullptr, &keys);
  const std::string line = console.ReadLine();
  EXPECT_EQ(line, std::string(254, 'x') + "y");
  // 255 characters echoed: rows 1..3 hold 80 + 80 + 80, row 4 the rest.
  EXPECT_EQ(console.screen().RowText(4), std::string(14, 'x') + "y");
}

TEST_F(ConsoleTest, ReadKeyPassesKeysAndForcesTheDisplay) {
  ScriptedKeys keys({'a', 0, 59});
  RecordingDisplay display;
  Console console(&display, &keys);
  console.Write("Press");
  EXPECT_EQ(console.ReadKey(), 'a');
  EXPECT_EQ(console.ReadKey(), 0);
  EXPECT_EQ(console.ReadKey(), 59);
  // The prompt has to be visible before the program waits for a key, so the very first forced
  // picture already holds it.
  ASSERT_FALSE(display.forced.empty());
  EXPECT_EQ(display.forced.front(), "Press\n");
  EXPECT_EQ(console.screen().Text(), "Press\n");  // no echo
}

TEST_F(ConsoleTest, BreakKeyAtReadEndsProgram) {
  struct Case {
    const char* name;
    std::vector<int> keys;
  };
  // An empty script is the end of the input and has to end the program just as the break key does,
  // since no further key can come.
  const Case cases[] = {
      {"BreakKey", {KeyInput::kBreak, 'a', 'b'}},
      {"EndOfInput", {}},
  };
  for (const Case& c : cases) {
    ScriptedKeys keys(c.keys);
    RecordingDisplay display;
    Console console(&display, &keys);
    console.Write("Name: ");
    EXPECT_EQ(ExitCodeOf([&] { console.ReadLine(); }), 255) << c.name;
    EXPECT_EQ(console.screen().Text(), "Name: ^C\n") << c.name;
    EXPECT_EQ(console.screen().row(), 2) << c.name;
    EXPECT_EQ(keys.drops, 1) << c.name;
    // Keys typed ahead are dropped with the break: 'a' and 'b' are still queued when the break key
    // is read, and none is left afterwards.
    EXPECT_EQ(keys.left(), 0u) << c.name;
    ASSERT_FALSE(display.forced.empty());
    EXPECT_EQ(display.forced.back(), "Name: ^C\n") << c.name;
  }
}

// Without a keyboard there is nothing to wait for, so a read takes the same way out as a break.
TEST_F(ConsoleTest, NoKeyboardEndsProgramAtRead) {
  Console console(nullptr, nullptr);
  EXPECT_EQ(ExitCodeOf([&] { console.ReadKey(); }), 255);
  EXPECT_EQ(console.screen().Text(), "^C\n");
}

TEST_F(ConsoleTest, RequestedBreakActsAtNextOperation) {
  struct Case {
    const char* name;
    void (*operation)(Console&);
  };
  const Case cases[] = {
      {"Write", [](Console& c) { c.Write("x"); }},
      {"WriteChar", [](Console& c) { c.WriteChar('x'); }},
      {"WriteInt", [](Console& c) { c.WriteInt(1, 3); }},
      {"WriteReal", [](Console& c) { c.WriteReal(1, 3, 1); }},
      {"WriteLn", [](Console& c) { c.WriteLn(); }},
      {"GotoXY", [](Console& c) { c.GotoXY(5, 5); }},
      {"ClrEol", [](Console& c) { c.ClrEol(); }},
      {"ClrScr", [](Console& c) { c.ClrScr(); }},
      {"ReadKey", [](Console& c) { c.ReadKey(); }},
  };
  for (const Case& c : cases) {
    ScriptedKeys keys({'k', 'e', 'y'});
    Console console(nullptr, &keys);
    console.Write("busy");
    // The request by itself writes nothing. The next operation finds it before doing its own work,
    // which is why the text ends in ^C with no x, no number and no cleared screen.
    RequestBreak();
    EXPECT_TRUE(BreakPending());
    EXPECT_EQ(ExitCodeOf([&] { c.operation(console); }), 255) << c.name;
    // Acting on the break also consumes it; otherwise the first Write of the next row would end
    // the program.
    EXPECT_FALSE(BreakPending()) << c.name;
    EXPECT_EQ(console.screen().Text(), "busy^C\n") << c.name;  // the operation did not happen
    EXPECT_EQ(keys.drops, 1) << c.name;
  }
}

TEST_F(ConsoleTest, BreakDuringKeyWaitIsSeenAfterTheRead) {
  // A SIGINT that arrives while the keyboard waits: the read returns some key,
  // but the break wins.
  class InterruptedKeys : public ScriptedKeys {
   public:
    InterruptedKeys() : ScriptedKeys({'a'}) {}
    int NextKey() override {
      // Raised inside the read, the request comes too late for a check made before the wait, so
      // ReadKey has to look again once NextKey has returned.
      RequestBreak();
      return ScriptedKeys::NextKey();
    }
  } keys;
  Console console(nullptr, &keys);
  EXPECT_EQ(ExitCodeOf([&] { console.ReadKey(); }), 255);
  EXPECT_EQ(console.screen().Text(), "^C\n");
}

TEST_F(ConsoleTest, FinishOnlyOnceAndFlushForces) {
  RecordingDisplay display;
  Console console(&display, nullptr);
  console.Write("x");
  console.Flush();
  // One entry in all: Write alone forces no picture, Flush does.
  EXPECT_EQ(display.forced, std::vector<std::string>{"x\n"});
  console.Finish();
  console.Finish();
  EXPECT_EQ(display.finishes, 1);
}

}  // namespace
}  // namespace vord
