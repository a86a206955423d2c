/*
 * Keeps a text screen as an array of bytes with a cursor and turns a stream of bytes into changes
 * of both. Put stores glyphs and acts on control codes; when the cursor would pass the last row,
 * it scrolls instead. Rows about to be lost, by a scroll or a clear, go to the row sink before
 * their cells are overwritten, since the sink gets a view into those cells. One call may raise the
 * version more than once, so a display can test it only for being different.
 */
#include "platform/screen.h"

#include <algorithm>

namespace vord {
namespace {

bool IsBlank(unsigned char ch) { return ch == ' ' || ch == 0; }

}  // namespace

Screen::Screen() {
  for (auto& row : cells_) row.fill(' ');
}

void Screen::Clear() {
  int last = 0;
  // Searches from the bottom up; on a blank screen `last` stays 0 and the sink gets no rows, just
  // Cleared.
  for (int r = kRows; r >= 1 && last == 0; --r) {
    for (unsigned char ch : cells_[static_cast<size_t>(r - 1)]) {
      if (!IsBlank(ch)) {
        last = r;
        break;
      }
    }
  }
  if (sink_ != nullptr) {
    for (int r = 1; r <= last; ++r) sink_->RowLeaving(Row(r));
  }
  for (auto& row : cells_) row.fill(' ');
  column_ = 1;
  row_ = 1;
  ++version_;
  if (sink_ != nullptr) sink_->Cleared();
}

void Screen::GotoXY(int column, int row) {
  if (column < 1 || column > kColumns || row < 1 || row > kRows) return;
  if (column == column_ && row == row_) return;
  column_ = column;
  row_ = row;
  ++version_;
}

void Screen::ClearToEndOfRow() {
  auto& row = cells_[static_cast<size_t>(row_ - 1)];
  std::fill(row.begin() + (column_ - 1), row.end(), static_cast<unsigned char>(' '));
  ++version_;
}

void Screen::Put(unsigned char ch) {
  ++version_;
  // Bits of the control codes that act: 7, 8, 10 and 13.
  constexpr uint32_t kActing = (1u << 7) | (1u << 8) | (1u << 10) | (1u << 13);
  // The comparison with 32 must come first, because shifting a 32-bit value by 32 or more is
  // undefined. A tab (9) has no bit in kActing and is drawn as a glyph.
  if (ch >= 32 || (kActing & (1u << ch)) == 0) {
    // Copies, so that the byte store need not be followed by reloads.
    const int column = column_;
    const int row = row_;
    cells_[static_cast<size_t>(row - 1)][static_cast<size_t>(column - 1)] = ch;
    if (column < kColumns) {
      column_ = column + 1;
    } else {
      NewLine();
    }
    return;
  }
  switch (ch) {
    case 7:
      ++bells_;
      break;
    case 8:
      if (column_ > 1) --column_;
      break;
    case 10:
      if (row_ == kRows) {
        ScrollUp();
      } else {
        ++row_;
      }
      break;
    default:  // 13
      column_ = 1;
      break;
  }
}

void Screen::NewLine() {
  column_ = 1;
  if (row_ == kRows) {
    ScrollUp();
  } else {
    ++row_;
  }
  ++version_;
}

void Screen::ScrollUp() {
  if (sink_ != nullptr) sink_->RowLeaving(Row(1));
  std::move(cells_.begin() + 1, cells_.end(), cells_.begin());
  cells_.back().fill(' ');
  ++version_;
}

std::string Screen::RowText(int row) const {
  std::string_view text = Row(row);
  size_t end = text.size();
  while (end > 0 && IsBlank(static_cast<unsigned char>(text[end - 1]))) --end;
  return std::string(text.substr(0, end));
}

std::string Screen::Text() const {
  int last = 0;
  // Blank rows above the last filled one stay as empty lines: "a" in row 1 and "b" in row 3 give
  // "a\n\nb\n".
  for (int r = 1; r <= kRows; ++r) {
    if (!RowText(r).empty()) last = r;
  }
  std::string out;
  for (int r = 1; r <= last; ++r) {
    out += RowText(r);
    out += '\n';
  }
  return out;
}

}  // namespace vord
