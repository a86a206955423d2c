/*
 * Turns typed language answers into fixed five-byte records and swaps one record for another
 * inside the loaded program image. The records must be built before the patch runs, since the
 * search compares all five bytes, length and padding included. Only the image in memory changes
 * here; the caller writes it to disk afterwards.
 */
#include "installer/language_patch.h"

#include <algorithm>
#include <cstddef>

#include "platform/program.h"

namespace vord::installer {

namespace {

constexpr size_t kStringCapacity = 255;
constexpr size_t kAnswerCapacity = 4;

// The L characters of a record.
std::string_view RecordText(const LanguageRecord& record) {
  // The view points into the record, so the record must outlive it.
  return {reinterpret_cast<const char*>(record.data() + 1), record[0]};
}

}  // namespace

std::string UpperCase(std::string_view text) {
  std::string result(text.substr(0, kStringCapacity));
  for (char& ch : result) {
    // Only ASCII letters change; accented code page 437 letters stay as typed.
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return result;
}

LanguageRecord MakeLanguageRecord(std::string_view answer) {
  const std::string upper = UpperCase(answer.substr(0, kAnswerCapacity));
  LanguageRecord record{};
  size_t length = 0;
  auto append = [&](char ch) {
    // The full stop takes one of the four places, so "nl" gives 3 . N L 0, and "DUTCH" gives 4 . D
    // U T.
    if (length < kAnswerCapacity) record[++length] = static_cast<uint8_t>(ch);
  };
  append('.');
  for (char ch : upper) append(ch);
  record[0] = static_cast<uint8_t>(length);
  return record;
}

int ReplaceLanguageRecords(std::span<uint8_t> image, const LanguageRecord& current,
                           const LanguageRecord& replacement) {
  int replaced = 0;
  // After a replacement the scan moves on by one byte, not five, so a later match may include
  // bytes just written. Adding on the left keeps an image shorter than a record from wrapping the
  // unsigned size.
  for (size_t p = 0; p + current.size() <= image.size(); ++p) {
    if (std::equal(current.begin(), current.end(), image.begin() + p)) {
      std::copy(replacement.begin(), replacement.end(), image.begin() + p);
      ++replaced;
    }
  }
  return replaced;
}

void PatchDefaultLanguage(InstallerState& state, Console& console) {
  const int replaced = ReplaceLanguageRecords(
      std::span(state.TargetImage).first(state.ImageLength), state.CurrentLanguage,
      state.NewLanguage);
  for (int i = 0; i < replaced; ++i) {
    console.Write("Changing to ");
    console.Write(RecordText(state.NewLanguage));
    console.WriteLn();
    state.PatchFound = true;
  }
  // FailWith throws, so the caller never reaches its write-back.
  if (!state.PatchFound) {
    console.Write("Error !!! ");
    console.Write(RecordText(state.CurrentLanguage));
    console.Write(" not found in VORD.EXE");
    console.WriteLn();
    FailWith("language record " + std::string(RecordText(state.CurrentLanguage)) + " not found");
  }
}

}  // namespace vord::installer
