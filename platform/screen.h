#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vord {

// Receives the rows that leave the screen, by scrolling or by a clear, in
// top-to-bottom order. Used by the plain-text display, which writes every row
// once as it goes.
class RowSink {
 public:
  virtual ~RowSink() = default;
  // `row` is the 80 code page 437 bytes of a row that is about to leave.
  virtual void RowLeaving(std::string_view row) = 0;
  // Called once a clear has handed over its rows: the screen is blank now.
  virtual void Cleared() {}
};

// The 80x25 text screen: code page 437 bytes and a cursor. Columns and rows
// are 1-based, as on the PC's text screen. Pure model: it draws nothing.
class Screen {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  Screen();

  // Sets the receiver of rows that leave the screen; nullptr for none.
  void SetRowSink(RowSink* sink) { sink_ = sink; }

  // Blanks every cell and puts the cursor at column 1, row 1. The rows up to
  // the last non-blank one are handed to the row sink first.
  void Clear();
  // Moves the cursor; positions outside the screen are ignored, as the
  // PC's GotoXY ignores them.
  void GotoXY(int column, int row);
  // Blanks the cursor's row from the cursor to column 80; the cursor stays.
  void ClearToEndOfRow();
  // Writes one byte at the cursor. 7 rings the bell (nothing is drawn),
  // 8 moves one column left (not past column 1), 10 moves one row down,
  // 13 moves to column 1; every other byte is drawn as its glyph and the
  // cursor advances, going on at the next row after column 80. A move below
  // row 25 scrolls the screen up one row.
  void Put(unsigned char ch);
  void Write(std::string_view text) {
    for (unsigned char ch : text) Put(ch);
  }
  // Column 1 of the next row, scrolling at row 25.
  void NewLine();

  int column() const { return column_; }
  int row() const { return row_; }
  // The byte at a 1-based cell.
  unsigned char At(int column, int row) const {
    return cells_[static_cast<size_t>(row - 1)][static_cast<size_t>(column - 1)];
  }
  // All 80 bytes of a row.
  std::string_view Row(int row) const {
    const auto& r = cells_[static_cast<size_t>(row - 1)];
    return {reinterpret_cast<const char*>(r.data()), r.size()};
  }
  // A row without its trailing blanks.
  std::string RowText(int row) const;
  // The rows 1..n without trailing blanks, where n is the last non-blank row,
  // each followed by '\n'. Handy in tests.
  std::string Text() const;
  // Number of bells rung so far.
  int bells() const { return bells_; }
  // Counts every change of a cell or the cursor; a display compares it with
  // the value it last drew to know whether anything is new.
  uint64_t version() const { return version_; }

 private:
  void ScrollUp();

  std::array<std::array<unsigned char, kColumns>, kRows> cells_;
  int column_ = 1;
  int row_ = 1;
  int bells_ = 0;
  uint64_t version_ = 0;
  RowSink* sink_ = nullptr;
};

}  // namespace vord
