/*
 * Checks the text screen, a grid of 80 columns and 25 rows counted from 1, through its cursor, its
 * cells and the rows it gives up. Text goes in through Write, Put and NewLine, and the tests read
 * it back through At, RowText and Text. Rows that scroll off the top or are wiped by Clear go to a
 * RowSink, which must be set before they leave; RecordingSink keeps them for comparison. The
 * version number is checked as a sign that something visible changed.
 */
#include "platform/screen.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace vord {
namespace {

class RecordingSink : public RowSink {
 public:
  // Rows arrive padded to the full 80 columns. A failed ASSERT returns from this method, so a row
  // of another width is not stored.
  void RowLeaving(std::string_view row) override {
    ASSERT_EQ(row.size(), 80u);
    size_t end = row.find_last_not_of(' ');
    // An all-blank row has no last non-space and is kept as an empty string. The text is copied,
    // so it does not depend on the view after the call.
    rows.emplace_back(row.substr(0, end == std::string_view::npos ? 0 : end + 1));
  }
  std::vector<std::string> rows;
};

// The start position goes to GotoXY before the text is written; column and row are where the
// cursor must be afterwards.
struct CursorCase {
  const char* name;
  int start_column;
  int start_row;
  std::string text;
  int column;
  int row;
};

// Names the case in test listings.
void PrintTo(const CursorCase& c, std::ostream* out) { *out << c.name; }


class CursorTest : public ::testing::TestWithParam<CursorCase> {};

TEST_P(CursorTest, MovesCursor) {
  const CursorCase& c = GetParam();
  Screen screen;
  screen.GotoXY(c.start_column, c.start_row);
  screen.Write(c.text);
  EXPECT_EQ(screen.column(), c.column);
  EXPECT_EQ(screen.row(), c.row);
}

// Wrapping happens as soon as column 80 is filled: 170 characters are two full rows and 10 more,
// so the cursor ends at column 11 of row 3. A GotoXY outside the grid leaves the cursor at its
// initial 1, 1. The names become part of the test names, so they must be unique and free of spaces
// and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Screen, CursorTest,
    ::testing::Values(
        CursorCase{"Text", 1, 1, "abc", 4, 1},
        CursorCase{"Column80WrapsToNextRow", 79, 3, "ab", 1, 4},
        CursorCase{"LongTextWraps", 1, 1, std::string(170, 'x'), 11, 3},
        CursorCase{"BackspaceMovesLeft", 5, 2, "\b\b", 3, 2},
        CursorCase{"BackspaceStopsAtColumn1", 1, 2, "\b", 1, 2},
        CursorCase{"LineFeedKeepsColumn", 7, 2, "\n", 7, 3},
        CursorCase{"CarriageReturn", 7, 2, "\r", 1, 2},
        CursorCase{"CrLf", 7, 2, "\r\n", 1, 3},
        CursorCase{"LineFeedOnRow25Scrolls", 4, 25, "\n", 4, 25},
        CursorCase{"BellDoesNotMove", 4, 2, "\a", 4, 2},
        CursorCase{"GotoOutsideIgnored", 81, 1, "", 1, 1},
        CursorCase{"GotoRow26Ignored", 1, 26, "", 1, 1},
        CursorCase{"GotoColumn0Ignored", 0, 5, "", 1, 1}),
    [](const ::testing::TestParamInfo<CursorCase>& info) { return info.param.name; });

TEST(Screen, ControlCodesDrawNothing) {
  Screen screen;
  // After "ab" the cursor is at column 3; two backspaces take it to column 1 without erasing, so X
  // replaces only the a.
  screen.Write("ab\a\b\bX\r\nY");
  EXPECT_EQ(screen.Text(), "Xb\nY\n");
  EXPECT_EQ(screen.bells(), 1);
}

TEST(Screen, OtherBytesAreGlyphs) {
  Screen screen;
  screen.Write(std::string("\x01\x1b\x7f\xc5", 4));
  EXPECT_EQ(screen.At(1, 1), 0x01);
  EXPECT_EQ(screen.At(2, 1), 0x1b);
  EXPECT_EQ(screen.At(3, 1), 0x7f);
  // At has to give the byte as unsigned: a signed char would compare as a negative number here.
  EXPECT_EQ(screen.At(4, 1), 0xc5);
  EXPECT_EQ(screen.column(), 5);
}

TEST(Screen, WritingAtRow25Column80ScrollsAtOnce) {
  Screen screen;
  RecordingSink sink;
  screen.SetRowSink(&sink);
  screen.Write("top");
  screen.GotoXY(80, 25);
  screen.Write("Z");
  // Z fills the last cell, so the screen scrolls before anything else is written: "top" leaves
  // from row 1 and Z moves up to row 24.
  EXPECT_EQ(sink.rows, std::vector<std::string>{"top"});
  EXPECT_EQ(screen.At(80, 24), 'Z');
  EXPECT_EQ(screen.RowText(25), "");
  EXPECT_EQ(screen.column(), 1);
  EXPECT_EQ(screen.row(), 25);
}

TEST(Screen, ScrollingHandsRowsToSinkInOrder) {
  Screen screen;
  RecordingSink sink;
  screen.SetRowSink(&sink);
  for (int i = 1; i <= 27; ++i) {
    screen.Write("row " + std::to_string(i) + "  ");
    screen.NewLine();
  }
  // 27 rows and the cursor's empty row need 28 rows: 3 have left.
  EXPECT_EQ(sink.rows, (std::vector<std::string>{"row 1", "row 2", "row 3"}));
  EXPECT_EQ(screen.RowText(1), "row 4");
  EXPECT_EQ(screen.RowText(24), "row 27");
  EXPECT_EQ(screen.RowText(25), "");
  EXPECT_EQ(screen.row(), 25);
}

TEST(Screen, ClearHandsRowsUpToLastNonBlank) {
  Screen screen;
  RecordingSink sink;
  screen.SetRowSink(&sink);
  screen.GotoXY(3, 2);
  screen.Write("two");
  screen.GotoXY(1, 4);
  screen.Write("four   ");
  screen.GotoXY(5, 20);  // cursor below the text: no more rows
  screen.Clear();
  // Blank rows above the last text are handed over too, so the spacing survives; rows 5 to 25 are
  // not.
  EXPECT_EQ(sink.rows, (std::vector<std::string>{"", "  two", "", "four"}));
  EXPECT_EQ(screen.Text(), "");
  EXPECT_EQ(screen.column(), 1);
  EXPECT_EQ(screen.row(), 1);
  sink.rows.clear();
  screen.Clear();  // a blank screen hands over nothing
  EXPECT_TRUE(sink.rows.empty());
}

TEST(Screen, ClearToEndOfRowKeepsCursorAndOtherRows) {
  Screen screen;
  screen.Write(std::string(80, 'a'));
  // The 80 characters already moved the cursor to row 2, so no NewLine is needed.
  screen.Write("below");
  screen.GotoXY(10, 1);
  screen.ClearToEndOfRow();
  // The cell under the cursor is cleared as well, which leaves columns 1 to 9.
  EXPECT_EQ(screen.RowText(1), std::string(9, 'a'));
  EXPECT_EQ(screen.RowText(2), "below");
  EXPECT_EQ(screen.column(), 10);
  EXPECT_EQ(screen.row(), 1);
}

TEST(Screen, VersionChangesWithEveryVisibleChange) {
  Screen screen;
  const uint64_t start = screen.version();
  screen.GotoXY(1, 1);  // already there
  EXPECT_EQ(screen.version(), start);
  // Moving the cursor counts as a visible change even when no cell changes.
  screen.GotoXY(2, 1);
  const uint64_t moved = screen.version();
  EXPECT_NE(moved, start);
  screen.Put('x');
  EXPECT_NE(screen.version(), moved);
  const uint64_t written = screen.version();
  screen.Clear();
  EXPECT_NE(screen.version(), written);
}

}  // namespace
}  // namespace vord
