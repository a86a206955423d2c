// One distribution pass: words of the input spread over the letter buckets by
// their key character at Position, drained at the end of every group.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "sorter/char_tables.h"
#include "sorter/sorter.h"
#include "sorter/word_mask.h"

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
  const auto* text = reinterpret_cast<const unsigned char*>(line.data());
  const size_t length = line.size();
  if (length == 0) return;
  // One bit per character: set for word characters. A line has at most 255
  // characters and is followed by readable padding, so whole blocks of 16
  // may be classified; the bits past the line's end are cleared.
  static_assert(TextReader::kLineCapacity < 256 && TextReader::kLinePadding >= 16);
  uint64_t bits[4] = {0, 0, 0, 0};
  const size_t kept = std::min(length, TextReader::kLineCapacity);
  const size_t blocks = (kept + 15) / 16;
  for (size_t b = 0; b < blocks; ++b) {
    bits[b / 4] |= static_cast<uint64_t>(WordCharMask16(text + b * 16)) << (16 * (b % 4));
  }
  if (kept % 64 != 0) bits[kept / 64] &= (uint64_t{1} << (kept % 64)) - 1;

  // Each run of set bits is a word; the end of the line ends the last one.
  size_t pos = 0;
  for (;;) {
    size_t w = pos / 64;
    uint64_t rest = bits[w] & (~uint64_t{0} << (pos % 64));
    while (rest == 0) {
      if (++w == 4) return;
      rest = bits[w];
    }
    const size_t start = w * 64 + static_cast<size_t>(std::countr_zero(rest));
    rest = ~bits[w] & (~uint64_t{0} << (start % 64));
    while (rest == 0) rest = ~bits[++w];  // bit 255 is always clear
    pos = w * 64 + static_cast<size_t>(std::countr_zero(rest));
    if (pos - start >= 2) {
      // Letters beyond the 38th are dropped; they do not start a new word.
      CurWord = text + start;
      CurWordLength = std::min(pos - start, kMaxWord);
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
  // of the previous word. Where the characters themselves agree so do their
  // keys, so keys are looked up only from the first character that differs.
  const size_t position = static_cast<size_t>(Position);
  const size_t prefix = std::min(length, position - 1);
  bool same_group = PrevKeyLength == prefix;
  if (same_group) {
    size_t k = FirstDifference(word, PrevWord, prefix);
    while (k < prefix && KeyTable[word[k]] == KeyTable[PrevWord[k]]) ++k;
    same_group = k == prefix;
  }
  std::memcpy(PrevWord, word, 16);
  if (length > 16) {
    std::memcpy(PrevWord + 16, word + 16, 16);
    if (length > 32) std::memcpy(PrevWord + 32, word + 32, 8);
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
