/*
 * Edits a table of 256 characters on the screen and stamps it into a program image held in memory.
 * An entry is the character its code stands for, '*' for a code that may still be selected, or '#'
 * for one that may not. The table starts from DefaultSelectionTable, EditSelectionTable turns '*'
 * entries into selected ones, and PatchSelectionTable writes the result over the marked tables in
 * the image; nothing here touches a file.
 */
#include "installer/selection_table.h"

#include <algorithm>

#include "platform/program.h"

namespace vord::installer {

namespace {

constexpr uint8_t kEsc = 27;
constexpr uint8_t kBell = 7;
constexpr int kGridColumns = 30;
constexpr int kGridFirstRow = 3;
// The box-drawing cross that the prompt names as its example.
constexpr uint8_t kCross = 197;

void DrawEditor(const CharacterTable& table, Console& console) {
  console.ClrScr();
  console.Write("Default table (downcase):                           # = Can not be used.");
  console.WriteLn();
  for (int code = 0; code < 256; ++code) {
    // Code 31 lands in column 2 of row 4 and code 255 in column 16 of row 11, so the grid takes
    // nine rows.
    console.GotoXY(code % kGridColumns + 1, code / kGridColumns + kGridFirstRow);
    console.WriteChar(table[static_cast<size_t>(code)]);
  }
  console.WriteLn();
  console.WriteLn();
  console.WriteLn();
  console.Write("Enter character to add to selection table. (E.g ");
  console.WriteChar(kCross);
  console.Write(" is ALT-197)");
  console.WriteLn();
  console.Write("ESC to save, CRTL-Break to cancel.");
  console.WriteLn();
  console.WriteLn();
  console.Write("Character: ");
}

}  // namespace

CharacterTable DefaultSelectionTable() {
  CharacterTable table;
  // Codes that nothing below names stay selectable: 43 to 64, 91 to 95, 123 to 127, 174 to 223 and
  // 240 to 255.
  table.fill(kNotSelected);
  auto set_range = [&table](int first, int last, auto entry) {
    for (int code = first; code <= last; ++code) {
      table[static_cast<size_t>(code)] = static_cast<uint8_t>(entry(code));
    }
  };
  auto itself = [](int code) { return code; };
  auto usable_not = [](int) { return kNotUsable; };
  set_range(0, 38, usable_not);
  set_range(39, 39, itself);
  set_range(40, 42, usable_not);
  set_range(65, 90, [](int code) { return code + 32; });
  set_range(96, 96, usable_not);
  set_range(97, 122, itself);
  set_range(129, 141, itself);
  set_range(145, 145, itself);
  set_range(147, 152, itself);
  set_range(156, 164, itself);
  set_range(166, 168, itself);
  set_range(169, 170, usable_not);
  set_range(171, 173, itself);
  set_range(224, 239, itself);
  // Capitals that stand for their small letter, and the cent sign, which
  // stands for the c with cedilla.
  table[128] = 135;
  table[142] = 132;
  table[143] = 134;
  table[144] = 130;
  table[146] = 145;
  table[153] = 148;
  table[154] = 129;
  table[155] = 135;
  table[165] = 164;
  return table;
}

// Covers the codes that DefaultSelectionTable marks '#', and also 39, which is selected from the
// start.
bool IsRefusedKey(uint8_t code) {
  return code < 43 || code == 96 || code == 169 || code == 170;
}

void EditSelectionTable(InstallerState& state, Console& console) {
  for (;;) {
    DrawEditor(state.SelectionTable, console);
    const uint8_t key = console.ReadKey();
    // Esc only leaves the loop, with the changes already in state. The break key cancels instead,
    // by the exception that the console throws.
    if (key == kEsc) return;
    console.WriteChar(key);
    if (IsRefusedKey(key)) {
      console.WriteChar(kBell);
      console.Write(" Not allowed !!, hit any key.");
      // A function key arrives as 0, which is refused; its scan code then ends this wait and is
      // not taken for a character.
      console.ReadKey();
    } else if (state.SelectionTable[key] == kNotSelected) {
      state.SelectionTable[key] = key;
    }
  }
}

int WriteSelectionTable(std::span<uint8_t> image, const CharacterTable& table) {
  int found = 0;
  constexpr size_t kMarkerLength = sizeof kTableMarker;
  // The marker length is added on the left because subtracting it from the unsigned size would
  // wrap for a very short image. The first comparison needs an image of 20004 bytes.
  for (size_t p = kFirstMarkerIndex; p + kMarkerLength <= image.size(); ++p) {
    if (!std::equal(std::begin(kTableMarker), std::end(kTableMarker), image.begin() + p)) {
      continue;
    }
    ++found;
    for (int code = kFirstPatchedCode; code <= kLastPatchedCode; ++code) {
      const uint8_t entry = table[static_cast<size_t>(code)];
      // The table's byte for code 130 is the marker's first byte.
      const size_t at = p + static_cast<size_t>(code) - 130;
      // A marker at 19999 sends code 42 to 19911 and code 255 to 20124. The lower end cannot fall
      // below zero because p starts at 19999, so only the upper end is tested.
      if (entry != kNotUsable && at < image.size()) image[at] = entry;
    }
  }
  return found;
}

void PatchSelectionTable(InstallerState& state, Console& console) {
  console.WriteLn();
  console.WriteLn();
  console.Write("Changing ASCII table");
  console.WriteLn();
  // ImageLength must not exceed the size of TargetImage, as first() requires.
  if (WriteSelectionTable(std::span(state.TargetImage).first(state.ImageLength),
                          state.SelectionTable) > 0) {
    state.PatchFound = true;
  }
  if (!state.PatchFound) {
    console.Write("Error !!!,  ASCII table not found in VORD.EXE");
    console.WriteLn();
    FailWith("ASCII table not found");
  }
}

}  // namespace vord::installer
