#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "installer/installer_state.h"
#include "platform/console.h"

namespace vord::installer {

// The same text with each letter a to z replaced by its capital; every other
// byte, the accented letters of code page 437 included, is kept. At most the
// first 255 characters are kept, as a string of capacity 255 would.
std::string UpperCase(std::string_view text);

// The record for an answer to a language prompt: a full stop followed by the
// upper-cased first 4 characters of the answer, cut to 4 characters, padded
// with zero bytes. "nl" gives 03 2E 4E 4C 00, "abcdef" gives 04 2E 41 42 43.
LanguageRecord MakeLanguageRecord(std::string_view answer);

// Replaces every copy of `current` in `image` by `replacement`, scanning from
// the start; a copy counts only when all five bytes match, and later
// comparisons see the bytes already replaced. Returns the number of copies
// replaced.
int ReplaceLanguageRecords(std::span<uint8_t> image, const LanguageRecord& current,
                           const LanguageRecord& replacement);

// Replaces every copy of CurrentLanguage within the first ImageLength bytes of
// TargetImage by NewLanguage, writing "Changing to " and the new code on a
// line for each, and sets PatchFound. When there is no copy it writes
// "Error !!! <code> not found in VORD.EXE" and ends the program with exit
// code 1 (FailWith) and the complaint "language record <code> not found",
// which names no file: the caller puts the file in front of it.
void PatchDefaultLanguage(InstallerState& state, Console& console);

}  // namespace vord::installer
