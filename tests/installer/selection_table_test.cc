/*
 * Checks the 256-entry selection table from its default values, through the keyboard editor, to
 * the bytes patched into an image. The editor runs on scripted keys that are queued before it
 * starts, and is judged by the screen, the bell count and the table left in InstallerState. The
 * writer looks for markers in an image and patches the table around each one, so its tests compare
 * the bytes around, before and behind a marker. The last fixture joins the two through
 * InstallerState, with the messages and the program's end when no marker is found.
 */
#include "installer/selection_table.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "installer_test_support.h"

namespace vord::installer {
namespace {

using testing::Filler;
using testing::PlaceTable;
using testing::ScriptedKeys;

// The default table as a list of code ranges with one rule each.
enum class Rule { kNotUsable, kNotSelected, kItself, kPlus32, kValue };
// Both ends of the range are included, and `value` counts only with kValue.
struct DefaultRow {
  int first;
  int last;
  Rule rule;
  int value = 0;
};

// The rows must stay in ascending order without gaps or overlaps, because the test walks them once
// from code 0 to 255. Capitals give their small letters: 65 to 90 by adding 32, accented ones by a
// row of their own, as 144 gives 130.
constexpr DefaultRow kDefaultRows[] = {
    {0, 38, Rule::kNotUsable},     {39, 39, Rule::kItself},
    {40, 42, Rule::kNotUsable},    {43, 64, Rule::kNotSelected},
    {65, 90, Rule::kPlus32},       {91, 95, Rule::kNotSelected},
    {96, 96, Rule::kNotUsable},    {97, 122, Rule::kItself},
    {123, 127, Rule::kNotSelected}, {128, 128, Rule::kValue, 135},
    {129, 141, Rule::kItself},     {142, 142, Rule::kValue, 132},
    {143, 143, Rule::kValue, 134}, {144, 144, Rule::kValue, 130},
    {145, 145, Rule::kItself},     {146, 146, Rule::kValue, 145},
    {147, 152, Rule::kItself},     {153, 153, Rule::kValue, 148},
    {154, 154, Rule::kValue, 129}, {155, 155, Rule::kValue, 135},
    {156, 164, Rule::kItself},     {165, 165, Rule::kValue, 164},
    {166, 168, Rule::kItself},     {169, 170, Rule::kNotUsable},
    {171, 173, Rule::kItself},     {174, 223, Rule::kNotSelected},
    {224, 239, Rule::kItself},     {240, 255, Rule::kNotSelected},
};

// '#' (35) and '*' (42) can serve as signs in the table because both codes lie in kNotUsable
// ranges, so neither can stand for a selected character.
int Expected(const DefaultRow& row, int code) {
  switch (row.rule) {
    case Rule::kNotUsable: return '#';
    case Rule::kNotSelected: return '*';
    case Rule::kItself: return code;
    case Rule::kPlus32: return code + 32;
    case Rule::kValue: return row.value;
  }
  // No entry of a byte table can equal -1, so a rule without a case would fail the comparison.
  return -1;
}

TEST(DefaultSelectionTableTest, MatchesTheRangesOfTheDefaultTable) {
  const CharacterTable table = DefaultSelectionTable();
  int next = 0;
  for (const DefaultRow& row : kDefaultRows) {
    // `next` is the first code not yet covered. A gap or overlap stops the test here, before codes
    // are compared with the wrong row.
    ASSERT_EQ(row.first, next) << "rows must cover every code once";
    for (int code = row.first; code <= row.last; ++code) {
      EXPECT_EQ(table[static_cast<size_t>(code)], Expected(row, code)) << "code " << code;
    }
    next = row.last + 1;
  }
  // Catches rows missing at the end, which the check inside the loop cannot see.
  EXPECT_EQ(next, 256);
}

TEST(DefaultSelectionTableTest, RefusedKeysAreTheUnusableEntriesAndTheApostrophe) {
  const CharacterTable table = DefaultSelectionTable();
  for (int code = 0; code < 256; ++code) {
    const bool refused = IsRefusedKey(static_cast<uint8_t>(code));
    // The apostrophe needs its own term: its entry is the character itself, not '#', and yet the
    // key is refused.
    EXPECT_EQ(refused, table[static_cast<size_t>(code)] == '#' || code == '\'')
        << "code " << code;
  }
}

class EditorTest : public ::testing::Test {
 protected:
  // Runs the editor on the keys given plus a final Esc.
  void EditWith(std::initializer_list<int> codes) {
    // The editor does not return until it reads Esc, so the whole input is queued before it is
    // called.
    for (int code : codes) keys_.AddCode(code);
    keys_.AddCode(27);
    EditSelectionTable(state_, console_);
  }
  const Screen& screen() const { return console_.screen(); }

  InstallerState state_;
  ScriptedKeys keys_;
  Console console_{nullptr, &keys_};
};

TEST_F(EditorTest, DrawsHeaderGridAndPrompt) {
  EditWith({});
  EXPECT_EQ(screen().RowText(1),
            "Default table (downcase):                           # = Can not be used.");
  EXPECT_EQ(screen().RowText(2), "");
  const CharacterTable table = DefaultSelectionTable();
  for (int code = 0; code < 256; ++code) {
    // The grid has 30 codes to a row and starts at column 1 of row 3. Code 255 is thus at column
    // 255 % 30 + 1 = 16 and row 255 / 30 + 3 = 11.
    EXPECT_EQ(screen().At(code % 30 + 1, code / 30 + 3), table[static_cast<size_t>(code)])
        << "code " << code;
  }
  EXPECT_EQ(screen().At(1, 3), '#');     // code 0
  EXPECT_EQ(screen().At(30, 3), '#');    // code 29
  EXPECT_EQ(screen().At(1, 4), '#');     // code 30
  EXPECT_EQ(screen().At(16, 11), '*');   // code 255
  // The last grid row holds only the 16 codes from 240 to 255.
  EXPECT_EQ(screen().RowText(11).size(), 16u);
  EXPECT_EQ(screen().RowText(12), "");
  EXPECT_EQ(screen().RowText(13), "");
  EXPECT_EQ(screen().RowText(14),
            "Enter character to add to selection table. (E.g \xC5 is ALT-197)");
  EXPECT_EQ(screen().RowText(15), "ESC to save, CRTL-Break to cancel.");
  EXPECT_EQ(screen().RowText(16), "");
  // Esc is not echoed.
  EXPECT_EQ(screen().RowText(17), "Character:");
  // The prompt ends in a blank that RowText does not show: 11 characters written from column 1
  // leave the cursor in column 12.
  EXPECT_EQ(screen().column(), 12);
  EXPECT_EQ(screen().row(), 17);
  EXPECT_EQ(screen().RowText(18), "");
  EXPECT_EQ(screen().bells(), 0);
}

TEST_F(EditorTest, SelectsOnlyCharactersThatAreNotSelected) {
  // + selects itself; A and é are selected already; ┼ (197) and ~ are not,
  // and a second + changes nothing.
  EditWith({'+', 'A', 130, 130, 197, '~', '+'});
  CharacterTable expected = DefaultSelectionTable();
  expected['+'] = '+';
  expected[197] = 197;
  expected['~'] = '~';
  EXPECT_EQ(state_.SelectionTable, expected);
  // Typing 'A' must not replace its small letter with the capital.
  EXPECT_EQ(state_.SelectionTable['A'], 'a');
  // Code 43 is at column 43 % 30 + 1 = 14 and row 43 / 30 + 3 = 4; in the same way 197 is at
  // column 18 and row 9.
  EXPECT_EQ(screen().At(14, 4), '+');
  EXPECT_EQ(screen().At(18, 9), 197);
  EXPECT_EQ(screen().bells(), 0);
  EXPECT_EQ(keys_.left(), 0u);
}

struct RefusedCase {
  const char* name;
  std::vector<int> keys;  // the refused key and the key that is dropped
  int bells = 1;          // the bell key rings once more as it is echoed
  friend void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }
};

// EditorTest is already a GoogleTest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class EditorRefusalTest : public EditorTest,
                          public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(EditorRefusalTest, RingsTheBellDropsOneKeyAndKeepsTheTable) {
  // The dropped key is one that would select a character if it were taken.
  for (int code : GetParam().keys) keys_.AddCode(code);
  // This Esc also checks that just one key is dropped: if two were, the editor would lose it and
  // run out of input.
  keys_.AddCode(27);
  EditSelectionTable(state_, console_);
  EXPECT_EQ(state_.SelectionTable, DefaultSelectionTable());
  EXPECT_EQ(screen().bells(), GetParam().bells);
  EXPECT_EQ(keys_.left(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, EditorRefusalTest,
    ::testing::Values(RefusedCase{"Star", {42, '+'}}, RefusedCase{"Grave", {96, '+'}},
                      RefusedCase{"ReversedNot", {169, '+'}}, RefusedCase{"Not", {170, '+'}},
                      RefusedCase{"Enter", {13, '+'}}, RefusedCase{"Backspace", {8, '+'}},
                      RefusedCase{"Bell", {7, '+'}, 2}, RefusedCase{"Blank", {' ', '+'}},
                      RefusedCase{"Apostrophe", {'\'', '+'}},
                      // F1 arrives as 0 and then its scan code 59 (';'), which
                      // is the key the refusal waits for.
                      RefusedCase{"FunctionKey", {0, 59}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditorTest, RefusalShowsTheMessageBehindTheEchoAndWaits) {
  keys_.AddCode(42);  // then the input ends while the editor waits for any key
  EXPECT_THROW(EditSelectionTable(state_, console_), ProgramExit);
  // The prompt, the echoed star and the message take 11 + 1 + 29 = 41 characters.
  EXPECT_EQ(screen().RowText(17).substr(0, 41), "Character: * Not allowed !!, hit any key.");
  EXPECT_EQ(screen().bells(), 1);
}

TEST_F(EditorTest, ControlKeyActsOnTheConsoleWhenEchoed) {
  keys_.AddCode(13);  // the carriage return takes the cursor to column 1
  EXPECT_THROW(EditSelectionTable(state_, console_), ProgramExit);
  // From column 1 the message's 29 characters cover the 11 of the prompt, so "Character: " is gone
  // from the row.
  EXPECT_EQ(screen().RowText(17).substr(0, 29), " Not allowed !!, hit any key.");
}

TEST_F(EditorTest, RedrawsAfterARefusal) {
  EditWith({96, 'x'});
  // The message and the echoed key must be gone from the prompt's row once the editor goes on.
  EXPECT_EQ(screen().RowText(17), "Character:");
  EXPECT_EQ(screen().RowText(1).substr(0, 25), "Default table (downcase):");
}

// Break leaves by ProgramExit even after a character was selected, so control does not return to
// the caller as it does after Esc.
TEST_F(EditorTest, BreakEndsTheProgramWith255) {
  keys_.AddCode('+');
  keys_.AddCode(KeyInput::kBreak);
  try {
    EditSelectionTable(state_, console_);
    FAIL() << "the program should have ended";
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.code, 255);
  }
}

// A table as VORD.EXE would hold it: each code's byte is the code itself.
// The default table patched over it gives these bytes.
TEST(WriteSelectionTableTest, WritesEveryUsableEntryFrom42To255AroundTheMarker) {
  // The marker starts at the byte for code 130, so code c is at marker + c - 130: code 42 at
  // marker - 88 and code 255 at marker + 125.
  const size_t marker = 30000;
  std::vector<uint8_t> image = Filler(40000);
  PlaceTable(image, marker);
  const std::vector<uint8_t> before = image;
  const CharacterTable table = DefaultSelectionTable();

  EXPECT_EQ(WriteSelectionTable(image, table), 1);

  // The image is captured by reference, so this reads the bytes as they are after the patch.
  auto at = [&](int code) { return image[marker + static_cast<size_t>(code) - 130]; };
  EXPECT_EQ(at(39), 39);    // below 42: never written
  EXPECT_EQ(at(41), 41);
  EXPECT_EQ(at(42), 42);    // '#': kept as it was
  // Unlike '#', which leaves the byte alone, '*' is itself written into the image.
  EXPECT_EQ(at(43), '*');
  EXPECT_EQ(at(65), 'a');
  EXPECT_EQ(at(96), 96);
  EXPECT_EQ(at(155), 135);  // P + 25
  EXPECT_EQ(at(169), 169);
  EXPECT_EQ(at(170), 170);
  EXPECT_EQ(at(176), '*');
  EXPECT_EQ(at(255), '*');  // P + 125
  // Nothing before P - 88 or after P + 125 changes.
  for (size_t i = 0; i < image.size(); ++i) {
    if (i < marker - 88 || i > marker + 125) {
      ASSERT_EQ(image[i], before[i]) << "index " << i;
    }
  }
  for (int code = 42; code <= 255; ++code) {
    const uint8_t entry = table[static_cast<size_t>(code)];
    EXPECT_EQ(at(code), entry == '#' ? code : entry) << "code " << code;
  }
}

struct MarkerCase {
  const char* name;
  size_t image_length;
  std::vector<size_t> markers;  // 0-based index of each marker's first byte
  int found;
  friend void PrintTo(const MarkerCase& c, std::ostream* os) { *os << c.name; }
};

class MarkerSearchTest : public ::testing::TestWithParam<MarkerCase> {};

// Index 19999 is the first byte that may start a marker.
TEST_P(MarkerSearchTest, PatchesEveryMarkerFromIndex19999AndNothingPastTheEnd) {
  const MarkerCase& c = GetParam();
  // The 300 extra bytes give room for tables that run past the image, and let a write behind its
  // end be seen by comparison instead of leaving the vector.
  std::vector<uint8_t> bytes = Filler(c.image_length + 300);
  for (size_t marker : c.markers) PlaceTable(bytes, marker);
  const std::vector<uint8_t> before = bytes;
  std::span<uint8_t> image(bytes.data(), c.image_length);

  EXPECT_EQ(WriteSelectionTable(image, DefaultSelectionTable()), c.found);

  for (size_t i = c.image_length; i < bytes.size(); ++i) {
    ASSERT_EQ(bytes[i], before[i]) << "written past the image at " << i;
  }
  if (c.found == 0) {
    EXPECT_EQ(bytes, before);
  } else {
    for (size_t marker : c.markers) {
      if (marker < 19999) {
        // Index marker - 87 holds code 130 - 87 = 43, the '+'. The default table has '*' for it,
        // so this one byte tells whether the table was patched.
        EXPECT_EQ(bytes[marker - 87], '+');  // not patched
      } else {
        EXPECT_EQ(bytes[marker - 87], '*') << "marker " << marker;
      }
    }
  }
}

// In a 30000-byte image, a marker at 29995 just fits its five bytes, while one at 29997 has only
// three and is not found. The table itself may be cut: from 29950 the run would reach 30075, so
// only the codes up to 179 are written. With a length of 19999 + 126 the last byte, for code 255,
// is exactly the image's last.
INSTANTIATE_TEST_SUITE_P(
    Cases, MarkerSearchTest,
    ::testing::Values(
        MarkerCase{"At19999", 30000, {19999}, 1},
        MarkerCase{"At19998", 30000, {19998}, 0},
        MarkerCase{"At19999RunEndsAtImageEnd", 19999 + 126, {19999}, 1},
        MarkerCase{"TwoMarkers", 64000, {25000, 40000}, 2},
        MarkerCase{"BeforeAndAfterTheLimit", 64000, {15000, 40000}, 1},
        MarkerCase{"RunPassesTheEnd", 30000, {29950}, 1},
        MarkerCase{"MarkerIsTheLastFiveBytes", 30000, {29995}, 1},
        MarkerCase{"MarkerCutByTheEnd", 30000, {29997}, 0},
        MarkerCase{"Length19999", 19999, {}, 0},
        MarkerCase{"Length19999WithMarkerBehind", 19999, {19999}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

class PatchSelectionTableTest : public ::testing::Test {
 protected:
  InstallerState state_;
  ScriptedKeys keys_;
  Console console_{nullptr, &keys_};
};

TEST_F(PatchSelectionTableTest, AnnouncesTheChangeAndSetsPatchFound) {
  std::vector<uint8_t> image = Filler(64000);
  PlaceTable(image, 20000);
  std::copy(image.begin(), image.end(), state_.TargetImage.begin());
  state_.ImageLength = 64000;
  state_.SelectionTable['+'] = '+';

  PatchSelectionTable(state_, console_);

  EXPECT_TRUE(state_.PatchFound);
  EXPECT_EQ(console_.screen().Text(), "\n\nChanging ASCII table\n");
  // The default table would have put '*' here, so a '+' shows that the entry set in the state was
  // used.
  EXPECT_EQ(state_.TargetImage[20000 - 87], '+');
}

TEST_F(PatchSelectionTableTest, NoMarkerEndsWithTheErrorLine) {
  std::vector<uint8_t> image = Filler(64000);
  PlaceTable(image, 19990);  // before the first place a marker may start
  std::copy(image.begin(), image.end(), state_.TargetImage.begin());
  state_.ImageLength = 64000;

  try {
    PatchSelectionTable(state_, console_);
    FAIL() << "the program should have ended";
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.code, 1);
    EXPECT_EQ(exit.complaint, "ASCII table not found");
  }
  EXPECT_FALSE(state_.PatchFound);
  // The announcement comes before the search, so it is on the screen even when nothing is found.
  EXPECT_EQ(console_.screen().Text(),
            "\n\nChanging ASCII table\nError !!!,  ASCII table not found in VORD.EXE\n");
  EXPECT_TRUE(std::equal(image.begin(), image.end(), state_.TargetImage.begin()));
}

}  // namespace
}  // namespace vord::installer
