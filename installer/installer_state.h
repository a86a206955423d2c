#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vord::installer {

// Number of bytes of VORD.EXE that the installer loads and may patch.
constexpr size_t kImageCapacity = 64000;

// A language record as VORD.EXE holds its default language: the number of
// characters L (1 to 4), the L characters, then zero bytes up to 5 bytes.
// Two records are the same only when all five bytes match.
using LanguageRecord = std::array<uint8_t, 5>;

// VORD's character selection table, one entry per code page 437 code:
// '#' the character can not be used, '*' it is not selected, any other value
// the character that stands for the selected character.
using CharacterTable = std::array<uint8_t, 256>;

constexpr uint8_t kNotUsable = '#';
constexpr uint8_t kNotSelected = '*';

// The selection table as every run starts with it.
CharacterTable DefaultSelectionTable();

// Both records start as length 4 with four zero characters.
constexpr LanguageRecord kEmptyLanguageRecord = {4, 0, 0, 0, 0};

// Everything the installer knows during one run. It lives for the whole run
// and needs no memory beyond its own fixed size.
struct InstallerState {
  // The first bytes of VORD.EXE as read, then as patched. Index 0 holds the
  // first byte of the file; only the first ImageLength bytes are file data.
  std::array<uint8_t, kImageCapacity> TargetImage{};
  // Number of bytes read into TargetImage: the file's length, or 64000.
  uint16_t ImageLength = 0;
  // Set by a patch each time it finds its target; never cleared.
  bool PatchFound = false;
  LanguageRecord CurrentLanguage = kEmptyLanguageRecord;
  LanguageRecord NewLanguage = kEmptyLanguageRecord;
  // The character of the key pressed at the menu; 0 when the languages come
  // from the command line.
  uint8_t MenuChoice = 0;
  CharacterTable SelectionTable = DefaultSelectionTable();
};

}  // namespace vord::installer
