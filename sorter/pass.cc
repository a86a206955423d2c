// One distribution pass: words of the input spread over the letter buckets by
// their key character at Position, drained at the end of every group.

#include <algorithm>
#include <array>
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
  // While pass 1 finishes, the words written; otherwise those the pass has
  // read, whatever level of it is replaying a bucket.
  const int64_t count = CountingWritten ? WordsWritten + Finisher.Written() : PassLevel->WordCount;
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

PassResult Sorter::RunPass(int position, std::string_view in_name, std::string_view out_name) {
  PassOutput.Create(files, out_name);
  if (!PassInput.IsOpen()) PassInput.Open(files, in_name);
  // Pass 1 alone reads the user's text, whose encoding it notes.
  PassInput.WatchEncoding(position == 1);
  Level pass(position);
  const EnterLevel entered(*this, pass);
  WordsWritten = 0;
  Spills.GiveBackDrained(Finishing);
  LeftForNextPass = false;
  CountingWritten = false;
  pass.MeasureBuckets = Finishing && position < Depth;
  if (Finishing) {
    // Groups are collected in the spare memory, which no spill touches.
    Finisher.Start(Spills.LendSpare().memory, SpareBudget(),
                   static_cast<size_t>(Depth), &PassOutput);
  }
  // Pass 1 shows its own position while it reads, and Depth while it
  // finishes (FinishPassOne).
  ShowProgressHeader(Finishing && position >= 2 ? Depth : position);
  try {
    int lines = 0;
    do {
      // Pass 1 takes the lines a buffer holds whole at once where it can.
      const std::string_view whole =
          position == 1 ? PassInput.ReadWholeLines() : std::string_view();
      if (!whole.empty()) {
        ScanPassOneLines(pass, whole);
        lines = kLinesPerCountUpdate - 1;  // the count is shown after it
      } else {
        ScanLine(PassInput.ReadLine());
      }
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
  PassInput.WatchEncoding(false);
  if (position >= 2) {
    EndGroup(true);
  } else if (Run.SplitMode) {
    DrainSplit();
  } else if (Finishing) {
    FinishPassOne();
  } else {
    DrainBuckets();
  }
  // Every word read is written once; a pass that lost or made up a word
  // must not hand on its output as a result.
  const int64_t written = WordsWritten + (Finishing ? Finisher.Written() : 0);
  if (written != pass.WordCount) {
    throw std::logic_error("the pass wrote " + std::to_string(written) + " words of the " +
                           std::to_string(pass.WordCount) + " it read");
  }
  PassOutput.Close();
  if (position > 1) files.Delete(kTempName);
  return PassResult{pass.WordCount, written, !Finishing || LeftForNextPass, PassOutput.Written()};
}

// The buckets of pass 1 are the groups of pass 2, word for word and in the
// same order: pass 2 reads them back from TEMP.$(( as pass 1 drained them
// there, and at position 2 every word of a bucket has the bucket's first key
// character. So draining each bucket in its final lines (DrainLetter, at
// position 1 as the group of pass 1 that holds them all) writes what pass 2
// and every pass after it would write, and TEMP.$(( is never needed. The
// count on screen now counts the words written.
void Sorter::FinishPassOne() {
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
  Level& level = *Current;
  const int position = level.Position;
  if (position == 1) {
    // A line is scanned as whole lines are: it is followed by readable
    // bytes enough, and its end ends its last word.
    ScanPassOneLines(level, line.substr(0, length));
    return;
  }
  // The input of pass 2 and later is the output of the pass before: words
  // and single blanks only.
  const WordBits words = WordBits::OfWordList(text, length);
  if (position >= 3 && PassLineThrough(line.substr(0, length), words)) return;

  // Each run of word characters is a word; the end of the line ends the last.
  size_t start = 0;
  size_t end = 0;
  while (words.NextRun(end, &start, &end)) {
    if (end - start >= 2) {
      CurWord = text + start;
      CurWordLength = std::min(end - start, kMaxWord);
      CutWordCount += end - start > kMaxWord;
      DistributeWord(level);
    }
  }
}

// Pass 1 holds one group, the whole input, which is streamed (the level's
// Way stays kStream): the group test is always passed, so neither it nor
// the previous word is needed; only the group ends of later positions read
// PrevWord and PrevLetter. What is counted per word is counted per call and
// added at its end. The words reach the same buckets in the same order as
// through DistributeWord, so the lines are the same; the bench corpus took a
// quarter fewer instructions at Depth 1 for it (1,983 M to 1,497 M) and 8 %
// fewer at Depth 38 (5,812 M to 5,326 M).
//
// Whole lines (ReadWholeLines) are scanned at once: their ends are
// separators, as the end of a line is, and no line rule can change a word
// there, so the words, and the buckets they reach, are those of the lines
// one by one. The bytes are classified 64 at a time; a word that goes on
// past them is taken with the next 64. It saves the work done per line:
// finding each line's end on its own, classifying it from a fresh mask, and
// searching the mask for a word after its last: on the bench corpus Depth 1
// took 1,232 M instructions instead of 1,436 M, on the word lists 122 M
// instead of 258 M.
//
// The words of the 64 bytes are paired from two masks, of the bytes where a
// word starts and of those where one has just ended, the last start having
// no end when the word goes on; the checks for a cut and a ÿ are one rare
// branch; the buckets' measure is asked once per call (the function is made
// twice). With the line length read once per word (AddToLine), these took
// the corpus at Depth 1 from 1,229 M instructions to 1,021 M, and 32 M
// fewer again once the line rules and the drains had been made cheaper.
void Sorter::ScanPassOneLines(Level& level, std::string_view lines) {
  if (level.MeasureBuckets) {
    ScanPassOneLines<true>(level, lines);
  } else {
    ScanPassOneLines<false>(level, lines);
  }
}

// Made once with the buckets taking their measure and once without, so that
// a word is not asked which.
template <bool kMeasure>
void Sorter::ScanPassOneLines(Level& level, std::string_view lines) {
  const auto* const text = reinterpret_cast<const unsigned char*>(lines.data());
  const size_t size = lines.size();
  int64_t count = 0;
  int64_t cut = 0;
  // Level::Unsettled, kept here as the level changes it (see
  // StreamBucketLines).
  std::array<unsigned char, 32> unsettled{};
  if constexpr (kMeasure) unsettled = level.Unsettled();
  // Puts the run of word characters from start to end in its bucket: a run
  // of one character is no word, a longer one than kMaxWord is cut, and
  // with `ij` (a ÿ may stand in it) the IJ rule is applied.
  auto take = [&](const unsigned char* word, const unsigned char* end, bool ij) __attribute__((always_inline)) {
    size_t length = static_cast<size_t>(end - word);
    if (length < 2) return;
    if ((length > kMaxWord) | ij) [[unlikely]] {
      if (length > kMaxWord) {
        // Letters beyond the 38th are dropped; they do not start a new word.
        length = kMaxWord;
        ++cut;
      }
      if (ij) {
        size_t changed = length;
        word = ApplyIJRule(word, &changed);
        length = changed;
      }
    }
    // Pass 1 has position 1, which every word of 2 or more characters has.
    const int letter = BucketTable[word[0]];
    if constexpr (kMeasure) {
      if (unsettled[letter] != 0) [[unlikely]] {
        TakeMeasure(level, letter, word, length);
        unsettled[letter] = !level.Mixed(letter);
      }
    }
    AddToBucket(letter, word, length);
    ++count;
  };
  constexpr size_t kNone = SIZE_MAX;
  size_t open = kNone;     // where a word that goes on past the last 64 began
  bool open_ij = false;    // a ÿ stands in the 64 where it began, or after
  uint64_t carry = 0;      // 1: the last of the 64 before is a word character
  for (size_t base = 0; base < size; base += 64) {
    bool ij = false;
    uint64_t bits = WordCharMask64(text + base, kIJ, &ij);
    // A ÿ past the text only costs the IJ rule a look at the word.
    if (size - base < 64) bits &= (uint64_t{1} << (size - base)) - 1;
    // Bit i of `starts`: a word begins at i; of `ends`: the word before i
    // ends there. They pair off in order; a start without an end goes on.
    const uint64_t before = bits << 1 | carry;
    uint64_t starts = bits & ~before;
    uint64_t ends = ~bits & before;
    carry = bits >> 63;
    if (open != kNone) {
      if (ends == 0) {
        open_ij = open_ij || ij;
        continue;
      }
      take(text + open, text + base + std::countr_zero(ends), open_ij || ij);
      ends &= ends - 1;
      open = kNone;
    }
    // The last word goes on past these 64 when their last byte is a word
    // character: its start is the last, and has no end here. The others
    // pair off.
    if (carry != 0) {
      const int last = 63 - std::countl_zero(starts);
      starts &= ~(uint64_t{1} << last);
      open = base + static_cast<size_t>(last);
      open_ij = ij;
    }
    const unsigned char* const block = text + base;
    while (starts != 0) {
      // Neither mask is 0 here: no test of it is needed (__builtin_ctzll).
      take(block + static_cast<unsigned>(__builtin_ctzll(starts)),
           block + static_cast<unsigned>(__builtin_ctzll(ends)), ij);
      starts &= starts - 1;
      ends &= ends - 1;
    }
  }
  if (open != kNone) take(text + open, text + size, open_ij);
  level.WordCount += count;
  level.GroupCount += count;
  CutWordCount += cut;
}

const unsigned char* Sorter::ApplyIJRule(const unsigned char* word, size_t* length) {
  size_t i = 0;
  while (i < *length && word[i] != kIJ) ++i;
  if (i == *length) return word;
  // The first ÿ becomes "IJ"; the word keeps at most 38 characters.
  std::memcpy(IJWord, word, i);
  IJWord[i] = 'I';
  IJWord[i + 1] = 'J';
  std::memcpy(IJWord + i + 2, word + i + 1, *length - i - 1);
  *length = std::min(*length + 1, kMaxWord);
  return IJWord;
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
  Level& level = *Current;
  const bool alone = line.back() != ' ';
  if (!alone && words.HasRunOfAtLeast(line.size(), static_cast<size_t>(level.Position) - 2)) {
    return false;
  }
  EndGroup();
  PassOutput.WriteLine(line);
  const int64_t count = alone ? 1 : static_cast<int64_t>(words.Gaps(line.size()));
  level.WordCount += count;
  WordsWritten += count;
  return true;
}

void Sorter::EndGroup(bool last) {
  Level& level = *Current;
  if (level.GroupCount == 0) return;
  if (level.Way == GroupWay::kCollect) {
    Finisher.FinishGroup(static_cast<size_t>(level.Position), last);
  } else if (EndsAsSingleWordLine(level.GroupCount, last)) {
    // The group's one word waits alone in its bucket, never spilled.
    PassOutput.WriteLine(LetterBucket[level.PrevLetter].AloneWord());
    ++WordsWritten;
    ClearBucket(level.PrevLetter);
  } else if (level.GroupCount > 1 || last) {
    DrainBuckets(last);
  }
  level.GroupCount = 0;
}

void Sorter::StartGroup(const unsigned char* word, size_t length) {
  Level& level = *Current;
  const size_t position = static_cast<size_t>(level.Position);
  if (!Finishing || position == 1) {
    // Pass 1 holds one group, the whole input.
    level.Way = GroupWay::kStream;
  } else if (GroupHasOneKey(length, position)) {
    level.Way = GroupWay::kOneKey;
  } else if (level.Below != nullptr && BucketLetter(word, length, position - 1) != 0) {
    // The group is a bucket 'A'..'Z' of the position before, replayed in the
    // spill files: it did not fit in memory there, and does not here.
    level.Way = GroupWay::kStream;
  } else {
    level.Way = GroupWay::kCollect;
  }
}

void Sorter::GroupOutgrewMemory(const unsigned char* word, size_t length) {
  Level& level = *Current;
  const size_t position = static_cast<size_t>(level.Position);
  // The pass streams the group after all: its words so far, then the rest.
  level.Way = GroupWay::kStream;
  Finisher.HandOver([&](const unsigned char* collected, size_t collected_length) {
    StreamWord(level, BucketLetter(collected, collected_length, position), collected, collected_length);
  });
  StreamWord(level, BucketLetter(word, length, position), word, length);
}

void Sorter::DistributeBucketWord(Level& level, const unsigned char* word, size_t length) {
  CurWord = word;
  CurWordLength = length;
  DistributeWord(level);
}

inline void Sorter::DistributeWord(Level& level) {
  const unsigned char* word = CurWord;
  const size_t length = CurWordLength;
  const size_t position = static_cast<size_t>(level.Position);
  // The group test compares the first Position - 1 key characters with those
  // of the previous word.
  const size_t prefix = GroupPrefixLength(length, position);
  const bool same_group = SameGroup(word, prefix, level.PrevWord, level.PrevKeyLength);
  CopyWord(level.PrevWord, word, length);
  level.PrevKeyLength = prefix;
  if (!same_group && level.WordCount > 0) {
    EndGroup();
    // The drain may have replayed buckets in the spill files, through the
    // memory that held the word; its copy stands in PrevWord.
    word = level.PrevWord;
  }

  const int letter = BucketLetter(word, length, position);
  level.PrevLetter = letter;

  if (level.GroupCount == 0) StartGroup(word, length);
  switch (level.Way) {
    case GroupWay::kStream:
      StreamWord(level, letter, word, length);
      break;
    case GroupWay::kOneKey:
      WriteOneKeyWord(word, length);
      break;
    case GroupWay::kCollect:
      if (!Finisher.Add(word, length)) GroupOutgrewMemory(word, length);
      break;
  }
  ++level.WordCount;
  ++level.GroupCount;
}

}  // namespace vord
