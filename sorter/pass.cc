// One distribution pass: words of the input spread over the letter buckets by
// their key character at Position, drained at the end of every group.

#include <algorithm>
#include <cstring>

#include "sorter/char_tables.h"
#include "sorter/sorter.h"

namespace vord {
namespace {

constexpr unsigned char kIJ = 0x98;  // ÿ, written as "IJ" in pass 1
constexpr unsigned char kApostrophe = 0x27;
// The count on screen is brought up to date after this many input lines, and
// always at the end of the pass; the picture of the screen is coalesced
// anyway, and a line costs less than a screen update.
constexpr int kLinesPerCountUpdate = 1024;

}  // namespace

void Sorter::ShowWordCount() {
  console.GotoXY(11, 6);
  console.WriteInt(WordCount, 6);
}

void Sorter::RunPass(std::string_view in_name, std::string_view out_name) {
  PassOutput.Create(files, out_name);
  PassInput.Open(files, in_name);
  WordCount = 0;
  GroupCount = 0;
  console.GotoXY(1, 5);
  console.Write("Position:     ");
  console.WriteInt(Position, 2);
  console.WriteLn();
  console.Write("Words: ");
  try {
    int lines = 0;
    do {
      ScanLine(PassInput.ReadLine());
      if (++lines == kLinesPerCountUpdate || BreakPending()) {
        ShowWordCount();
        lines = 0;
      }
    } while (!PassInput.Eof());
  } catch (const RunError&) {
    ShowWordCount();  // the screen shows how far the pass came
    throw;
  }
  ShowWordCount();
  PassInput.Close();
  if (SplitMode) {
    DrainSplit();
  } else {
    DrainBuckets();
  }
  PassOutput.Close();
  if (Position > 1) files.Delete(kTempName);
}

void Sorter::ScanLine(std::string_view line) {
  const auto* p = reinterpret_cast<const unsigned char*>(line.data());
  const auto* end = p + line.size();
  for (;;) {
    while (p != end && WordCharTable[*p] == kSeparator) ++p;
    if (p == end) return;
    const auto* start = p;
    while (p != end && WordCharTable[*p] != kSeparator) ++p;
    size_t length = static_cast<size_t>(p - start);
    if (length >= 2) {
      // Letters beyond the 38th are dropped; they do not start a new word.
      CurWordLength = std::min(length, kMaxWord);
      std::memcpy(CurWord, start, CurWordLength);
      DistributeWord();
    }
  }
}

void Sorter::DistributeWord() {
  size_t length = CurWordLength;
  if (Position == 1) {
    if (auto* at = static_cast<unsigned char*>(std::memchr(CurWord, kIJ, length))) {
      size_t i = static_cast<size_t>(at - CurWord);
      std::memmove(CurWord + i + 2, CurWord + i + 1, length - i - 1);
      CurWord[i] = 'I';
      CurWord[i + 1] = 'J';
      length = std::min(length + 1, kMaxWord);
      CurWordLength = length;
    }
  }

  // Only the key characters up to Position are ever looked at.
  const size_t position = static_cast<size_t>(Position);
  const size_t key_length = std::min(length, position);
  unsigned char key[kMaxWord];
  for (size_t k = 0; k < key_length; ++k) key[k] = KeyTable[CurWord[k]];

  if (position > 1 && WordCount > 0) {
    size_t prev = std::min(PrevKeyLength, position - 1);
    size_t cur = std::min(key_length, position - 1);
    if (prev != cur || std::memcmp(PrevKey, key, cur) != 0) {
      if (GroupCount == 1) {
        PassOutput.WriteLine(
            std::string_view(reinterpret_cast<const char*>(PrevWord), PrevWordLength));
        ClearBucket(PrevLetter);
      } else {
        DrainBuckets();
      }
      GroupCount = 0;
    }
  }

  int letter = 0;  // '@': the word ends before Position, or has an apostrophe there
  if (length >= position && key[position - 1] != kApostrophe) letter = key[position - 1] - '@';

  std::memcpy(PrevWord, CurWord, length);
  PrevWordLength = length;
  std::memcpy(PrevKey, key, key_length);
  PrevKeyLength = key_length;
  PrevLetter = letter;

  AddToBucket(letter, CurWord, length);
  ++WordCount;
  ++GroupCount;
}

}  // namespace vord
