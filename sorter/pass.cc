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
      CurWord = start;
      CurWordLength = std::min(length, kMaxWord);
      DistributeWord();
    }
  }
}

void Sorter::DistributeWord() {
  const unsigned char* word = CurWord;
  size_t length = CurWordLength;
  if (Position == 1) {
    size_t i = 0;
    while (i < length && word[i] != kIJ) ++i;
    if (i < length) {
      // The first ÿ becomes "IJ"; the word keeps at most 38 characters.
      std::memcpy(IJWord, word, i);
      IJWord[i] = 'I';
      IJWord[i + 1] = 'J';
      std::memcpy(IJWord + i + 2, word + i + 1, length - i - 1);
      length = std::min(length + 1, kMaxWord);
      word = IJWord;
      CurWord = IJWord;
      CurWordLength = length;
    }
  }

  // The group test compares the first Position - 1 key characters with those
  // of the previous word, and keeps this word's in PrevKey for the next test.
  const size_t position = static_cast<size_t>(Position);
  const size_t prefix = std::min(length, position - 1);
  bool same_group = PrevKeyLength == prefix;
  for (size_t k = 0; k < prefix; ++k) {
    unsigned char key = KeyTable[word[k]];
    same_group &= key == PrevKey[k];
    PrevKey[k] = key;
  }
  PrevKeyLength = prefix;
  if (!same_group && position > 1 && WordCount > 0) {
    if (GroupCount == 1) {
      // The group's one word waits alone in its bucket, never spilled.
      const Bucket& alone = LetterBucket[PrevLetter];
      PassOutput.WriteLine(
          std::string_view(reinterpret_cast<const char*>(alone.text), alone.length - 1));
      ClearBucket(PrevLetter);
    } else {
      DrainBuckets();
    }
    GroupCount = 0;
  }

  // '@' when the word ends before Position or has an apostrophe there.
  int letter = 0;
  if (length >= position && word[position - 1] != kApostrophe) {
    letter = KeyTable[word[position - 1]] - '@';
  }
  PrevLetter = letter;

  AddToBucket(letter, word, length);
  ++WordCount;
  ++GroupCount;
}

}  // namespace vord
