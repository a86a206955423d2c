// One distribution pass: words of the input spread over the letter buckets by
// their key character at Position, drained at the end of every group.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "sorter/char_tables.h"
#include "sorter/sorter.h"
#include "sorter/word_mask.h"

namespace vord {
namespace {

constexpr unsigned char kIJ = 0x98;  // ÿ, written as "IJ" in pass 1
// The count on screen is brought up to date after this many input lines, and
// always at the end of the pass; the picture of the screen is coalesced
// anyway, and a line costs less than a screen update.
constexpr int kLinesPerCountUpdate = 1024;

}  // namespace

void Sorter::ShowWordCount() {
  // While pass 1 finishes, the words written; otherwise those read, which,
  // while buckets are replayed, are counted in the frame of the pass itself.
  const int64_t count = CountingWritten ? WordsWritten + Finisher.Written()
                        : Nesting > 0   ? Frames[0].saved.WordCount
                                        : Pass.WordCount;
  console.GotoXY(11, 6);
  console.WriteInt(count, 6);
}

void Sorter::ShowProgressHeader(int position) {
  ShowPosition(position);
  console.WriteLn();
  console.Write("Words: ");
  // A count shown before may stand further right than the one to come.
  console.ClrEol();
}

void Sorter::RunPass(std::string_view in_name, std::string_view out_name) {
  PassOutput.Create(files, out_name);
  if (!PassInput.IsOpen()) PassInput.Open(files, in_name);
  Pass.WordCount = 0;
  Pass.GroupCount = 0;
  WordsWritten = 0;
  Finishing = FinishesRun();
  Spills.GiveBackDrained(Finishing);
  LeftForNextPass = false;
  CountingWritten = false;
  Pass.MeasureBuckets = Finishing && Pass.Position < Depth;
  if (Finishing) {
    // Groups are collected in the spare memory, which no spill touches.
    Finisher.Start(Spills.LendSpare().memory, SpareBudget(),
                   static_cast<size_t>(Depth), &PassOutput);
  }
  // Pass 1 shows its own position while it reads, and Depth while it
  // finishes (FinishBuckets).
  ShowProgressHeader(Finishing && Pass.Position >= 2 ? Depth : Pass.Position);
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
  // The IJ rule is for the words of the input's lines only: the words a
  // drain replays have had it applied.
  LineHasIJ = false;
  if (Pass.Position >= 2) {
    EndGroup(true);
  } else if (SplitMode) {
    DrainSplit();
  } else if (Finishing) {
    FinishBuckets();
  } else {
    DrainBuckets();
  }
  // Every word read is written once; a pass that lost or made up a word
  // must not hand on its output as a result.
  const int64_t written = WordsWritten + (Finishing ? Finisher.Written() : 0);
  if (written != Pass.WordCount) {
    throw std::logic_error("the pass wrote " + std::to_string(written) + " words of the " +
                           std::to_string(Pass.WordCount) + " it read");
  }
  PassOutput.Close();
  if (Pass.Position > 1) files.Delete(kTempName);
}

// The buckets of pass 1 are the groups of pass 2, word for word and in the
// same order: pass 2 reads them back from TEMP.$(( as pass 1 drained them
// there, and at position 2 every word of a bucket has the bucket's first key
// character. So draining each bucket in its final lines (DrainLetter, at
// position 1 as the group of pass 1 that holds them all) writes what pass 2
// and every pass after it would write, and TEMP.$(( is never needed. The
// count on screen now counts the words written.
void Sorter::FinishBuckets() {
  ShowProgressHeader(Depth);
  CountingWritten = true;
  ShowWordCount();
  DrainBuckets(true);
  ShowWordCount();
}

void Sorter::ShowPosition(int position) {
  console.GotoXY(1, 5);
  console.Write("Position:     ");
  console.WriteInt(position, 2);
}

void Sorter::WriteOneKeyWord(const unsigned char* word, size_t length) {
  BucketLine& bucket = LetterBucket[0];
  if (bucket.Add(word, length)) {
    PassOutput.WriteLine(bucket.Line());
    WordsWritten += static_cast<int64_t>(bucket.words);
    bucket.Clear();
  }
}

static_assert(TextReader::kLineCapacity < 256 && TextReader::kLinePadding >= 16,
              "WordBits needs lines of at most 255 characters and 15 bytes of padding");

void Sorter::ScanLine(std::string_view line) {
  const auto* text = reinterpret_cast<const unsigned char*>(line.data());
  const size_t length = std::min(line.size(), TextReader::kLineCapacity);
  if (length == 0) return;
  // The input of pass 2 and later is the output of the pass before: words
  // and single blanks only.
  const WordBits words =
      Pass.Position >= 2 ? WordBits::OfWordList(text, length) : WordBits(text, length);
  if (Pass.Position >= 3 && PassLineThrough(line.substr(0, length), words)) return;
  // Only pass 1 can meet a ÿ; most lines have none.
  LineHasIJ = Pass.Position == 1 && std::memchr(text, kIJ, length) != nullptr;

  // Each run of word characters is a word; the end of the line ends the last.
  size_t start = 0;
  size_t end = 0;
  while (words.NextRun(end, &start, &end)) {
    if (end - start >= 2) {
      // Letters beyond the 38th are dropped; they do not start a new word.
      CurWord = text + start;
      CurWordLength = std::min(end - start, kMaxWord);
      CutWords += end - start > kMaxWord;
      DistributeWord();
    }
  }
}

// A line of the input of pass 2 or later holds words of one group of the
// previous pass only, each followed by a blank, or one word alone. Two kinds
// of line come out of this pass exactly as they go in, and are written as
// they stand once the group before them has ended:
// - a word alone on its line was a group of one in the pass before, so its
//   neighbours differ from it in a shorter key prefix already: it is a group
//   of one again, and never the last group (that is always drained);
// - when all the words of a line have at most Position - 3 characters, they
//   all have one key, shorter than Position - 2, and so have all the words
//   of their group: it is a group of this pass too, all its words go to
//   bucket '@' in the order they come, and the lines this pass writes for it
//   are the very lines it reads.
bool Sorter::PassLineThrough(std::string_view line, const WordBits& words) {
  const bool alone = line.back() != ' ';
  if (!alone && words.HasRunOfAtLeast(line.size(), static_cast<size_t>(Pass.Position) - 2)) {
    return false;
  }
  EndGroup();
  PassOutput.WriteLine(line);
  const int64_t count = alone ? 1 : static_cast<int64_t>(words.Gaps(line.size()));
  Pass.WordCount += count;
  WordsWritten += count;
  return true;
}

void Sorter::EndGroup(bool last) {
  if (Pass.GroupCount == 0) return;
  if (Pass.Way == GroupWay::kCollect) {
    Finisher.FinishGroup(static_cast<size_t>(Pass.Position), last);
  } else if (EndsAsSingleWordLine(Pass.GroupCount, last)) {
    // The group's one word waits alone in its bucket, never spilled.
    PassOutput.WriteLine(LetterBucket[Pass.PrevLetter].AloneWord());
    ++WordsWritten;
    ClearBucket(Pass.PrevLetter);
  } else if (Pass.GroupCount > 1 || last) {
    DrainBuckets(last);
  }
  Pass.GroupCount = 0;
}

void Sorter::StartGroup(const unsigned char* word, size_t length) {
  const size_t position = static_cast<size_t>(Pass.Position);
  if (!Finishing || position == 1) {
    // Pass 1 holds one group, the whole input.
    Pass.Way = GroupWay::kStream;
  } else if (GroupHasOneKey(length, position)) {
    Pass.Way = GroupWay::kOneKey;
  } else if (Nesting > 0 && BucketLetter(word, length, position - 1) != 0) {
    // The group is a bucket 'A'..'Z' of the position before, replayed in the
    // spill files: it did not fit in memory there, and does not here.
    Pass.Way = GroupWay::kStream;
  } else {
    Pass.Way = GroupWay::kCollect;
  }
}

void Sorter::GroupOutgrewMemory(const unsigned char* word, size_t length) {
  const size_t position = static_cast<size_t>(Pass.Position);
  // The pass streams the group after all: its words so far, then the rest.
  Pass.Way = GroupWay::kStream;
  Finisher.HandOver([&](const unsigned char* collected, size_t collected_length) {
    StreamWord(BucketLetter(collected, collected_length, position), collected, collected_length);
  });
  StreamWord(BucketLetter(word, length, position), word, length);
}

void Sorter::DistributeBucketWord(const unsigned char* word, size_t length) {
  CurWord = word;
  CurWordLength = length;
  DistributeWord();
}

inline void Sorter::DistributeWord() {
  const unsigned char* word = CurWord;
  size_t length = CurWordLength;
  if (LineHasIJ) {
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
  // of the previous word.
  const size_t position = static_cast<size_t>(Pass.Position);
  const size_t prefix = GroupPrefixLength(length, position);
  const bool same_group = SameGroup(word, prefix, Pass.PrevWord, Pass.PrevKeyLength);
  CopyWord(Pass.PrevWord, word, length);
  Pass.PrevKeyLength = prefix;
  if (!same_group && position > 1 && Pass.WordCount > 0) {
    EndGroup();
    // The drain may have replayed buckets in the spill files, through the
    // memory that held the word; its copy stands in PrevWord.
    word = Pass.PrevWord;
  }

  const int letter = BucketLetter(word, length, position);
  Pass.PrevLetter = letter;

  if (Pass.GroupCount == 0) StartGroup(word, length);
  switch (Pass.Way) {
    case GroupWay::kStream:
      StreamWord(letter, word, length);
      break;
    case GroupWay::kOneKey:
      WriteOneKeyWord(word, length);
      break;
    case GroupWay::kCollect:
      if (!Finisher.Add(word, length)) GroupOutgrewMemory(word, length);
      break;
  }
  ++Pass.WordCount;
  ++Pass.GroupCount;
}

}  // namespace vord
