// The sorter's arguments read (sorter_args.h).

#include "sorter/sorter_args.h"

#include <cstdint>

namespace vord {
namespace {

// Turns argument text into a depth, split letters and a buffer drive choice, by functions that
// share no state. Text that cannot be used shows in the result: an empty optional for the depth,
// kRefused for the drive. BufferChoiceFrom settles folders and overlong arguments first, then
// leaves the two-character prefix to BufferDriveFrom, whose empty result means no buffer drive.
char Capital(char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch; }

int HexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<int> ParseDepth(std::string_view text) {
  constexpr int kMax = 38;
  if (!text.empty() && text[0] == '$') {
    text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char ch : text) {
      int digit = HexDigit(ch);
      if (digit < 0) return std::nullopt;
      value = value * 16 + static_cast<uint64_t>(digit);
      // Checked at each digit, so value stays below 2^36 and cannot overflow, however long the
      // text.
      if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    // $80000005 gives 5; $FFFFFFFF gives 255, which the next line caps at 38.
    if (value & 0x80000000u) value &= 0xFF;
    return value > kMax ? kMax : static_cast<int>(value);
  }
  // A lone '+' is refused, and so is "+$10", since '$' is no decimal digit.
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(ch - '0');
    if (value > 0x7FFFFFFFu) return std::nullopt;
  }
  return value > kMax ? kMax : static_cast<int>(value);
}

std::string SplitLettersFrom(std::string_view text) {
  std::string letters(text.substr(0, 28));
  for (char& ch : letters) ch = Capital(ch);
  return letters;
}

std::string BufferDriveFrom(std::string_view argument, std::string_view current_drive) {
  std::string drive(argument.substr(0, 2));
  if (drive.size() < 2) return {};
  drive[0] = Capital(drive[0]);
  // The capital made above lets "c:" match a current drive "C:".
  if (drive == current_drive) return {};
  return drive;
}

BufferChoice BufferChoiceFrom(std::string_view argument, std::string_view current_drive) {
  const bool drive_letter = argument.size() >= 2 && argument[1] == ':' &&
                            Capital(argument[0]) >= 'A' && Capital(argument[0]) <= 'Z';
  // "D:/x" holds a '/' too, but its drive letter sends it on to the length test, which refuses it.
  if (!drive_letter && argument.find('/') != std::string_view::npos) {
    std::string prefix(argument);
    if (prefix.back() != '/') prefix += '/';
    return {BufferChoice::kFolder, prefix, std::string(argument)};
  }
  // A drive is given alone: a path after it (C:\tmp\x) would be lost.
  if (argument.size() > 2 && !(drive_letter && argument.size() == 3 &&
                               (argument[2] == '\\' || argument[2] == '/'))) {
    return {BufferChoice::kRefused, "", std::string(argument)};
  }
  std::string drive = BufferDriveFrom(argument, current_drive);
  if (drive.empty()) return {};
  if (drive.find('\\') != std::string::npos || drive[0] == '.') {
    return {BufferChoice::kRefused, "", std::string(argument)};
  }
  return {BufferChoice::kDrive, drive, drive};
}

}  // namespace vord
