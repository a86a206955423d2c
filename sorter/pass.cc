// One distribution pass: words of the input spread over the letter buckets by
// their key character at Position, drained at the end of every group.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>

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
  console.GotoXY(11, 6);
  console.WriteInt(WordCount, 6);
}

void Sorter::RunPass(std::string_view in_name, std::string_view out_name) {
  PassOutput.Create(files, out_name);
  if (!PassInput.IsOpen()) PassInput.Open(files, in_name);
  WordCount = 0;
  GroupCount = 0;
  NextGroupFootprint = 0;
  MeasureNextPass = Position < Depth && Settings.finish_in_memory && !SplitMode;
  FinishEarly = Position >= 2 && Settings.finish_in_memory && !SplitMode;
  if (Position == 1) {
    InputRanges.Reset(Settings.finished_ranges);
    OutputRanges.Reset(Settings.finished_ranges);
  }
  NextInputRange = 0;
  OutputRanges.Clear();
  if (Finishing) {
    // Every group the finisher collects fits (CanFinish); the spill store's
    // memory is free, for every spill is clean at the start of a pass.
    Finisher.Start(Spills.Arena(), std::min(Settings.finish_budget, SpillStore::kArenaSize),
                   static_cast<size_t>(Position), static_cast<size_t>(Depth), &PassOutput);
  } else if (FinishEarly) {
    Finisher.Start(Spills.Spare(), std::min(Settings.finish_budget, SpillStore::kSpareSize),
                   static_cast<size_t>(Position), static_cast<size_t>(Depth), &PassOutput);
  }
  ShowPosition(Finishing ? Depth : Position);
  console.WriteLn();
  console.Write("Words: ");
  // A count of an earlier pass may stand further right than this pass's.
  console.ClrEol();
  try {
    uint64_t next_range = InputRanges.size() > 0 ? InputRanges[0].offset : UINT64_MAX;
    int lines = 0;
    do {
      if (next_range != UINT64_MAX && PassInput.Offset() >= next_range) {
        CopyFinishedRange();
        next_range = NextInputRange < InputRanges.size() ? InputRanges[NextInputRange].offset
                                                         : UINT64_MAX;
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
  if (Position >= 2) {
    EndGroup(true);
  } else if (SplitMode) {
    DrainSplit();
  } else {
    DrainBuckets();
  }
  PassOutput.Close();
  if (NextInputRange != InputRanges.size()) {
    throw std::logic_error("the input of a pass ended before its finished stretches");
  }
  std::swap(InputRanges, OutputRanges);
  // The run is finished when every line this pass wrote is final.
  const uint64_t written = PassOutput.Offset();
  RunFinished = Finishing || (FinishEarly && (written == 0 || (InputRanges.size() == 1 &&
                                                              InputRanges[0].length == written)));
  if (RunFinished && !Finishing) {
    // The pass turned out to finish the run; row 5 says so, and the cursor
    // goes back behind the count.
    ShowPosition(Depth);
    ShowWordCount();
  }
  if (Position > 1) files.Delete(kTempName);
}

void Sorter::ShowPosition(int position) {
  console.GotoXY(1, 5);
  console.Write("Position:     ");
  console.WriteInt(position, 2);
}

// A finished stretch holds whole groups of the pass before, and so whole
// groups of this pass: the group in progress ends where it begins, as the
// stretch's first word would end it, and the word after it begins a group.
// The stretch's lines are those the last pass writes for its groups, so they
// are copied as they stand and stay finished in the output.
void Sorter::CopyFinishedRange() {
  const uint64_t offset = PassInput.Offset();
  const FinishedRanges::Range& range = InputRanges[NextInputRange];
  if (offset != range.offset) {
    throw std::logic_error("a finished stretch does not begin at a line of the pass input");
  }
  EndGroup();
  ++NextInputRange;
  // An entry was kept free for it (RangesToCopy).
  OutputRanges.Add(PassOutput.Offset(), range.length, range.words, RangesToCopy());
  PassInput.CopyTo(PassOutput, range.length);
  WordCount += range.words;
  PrevKeyLength = SIZE_MAX;
}

void Sorter::WriteOneKeyWord(const unsigned char* word, size_t length) {
  if (OneKeyLength != 0) {
    const size_t depth = static_cast<size_t>(Depth) + 1;
    if (!SameGroup(word, GroupPrefixLength(length, depth), OneKeyWord,
                   GroupPrefixLength(OneKeyLength, depth))) {
      throw std::logic_error("a group of more than one key outgrew the in-memory finish");
    }
  }
  BucketLine& bucket = LetterBucket[0];
  if (bucket.Add(word, length)) {
    PassOutput.WriteLine(bucket.Line());
    bucket.Clear();
  }
}

bool Sorter::CanFinish() const {
  // A group of one word may reach the finisher although no drain counted it.
  const size_t needed = std::max(NextGroupFootprint, GroupFinisher::Footprint(kMaxWord));
  return Settings.finish_in_memory && Position >= 2 && !SplitMode &&
         needed <= GroupFinisher::CapacityFor(std::min(Settings.finish_budget, SpillStore::kArenaSize));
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
      Position >= 2 ? WordBits::OfWordList(text, length) : WordBits(text, length);
  if (Position >= 3 && PassLineThrough(line.substr(0, length), words)) return;
  // Only pass 1 can meet a ÿ; most lines have none.
  LineHasIJ = Position == 1 && std::memchr(text, kIJ, length) != nullptr;

  // Each run of word characters is a word; the end of the line ends the last.
  size_t start = 0;
  size_t end = 0;
  while (words.NextRun(end, &start, &end)) {
    if (end - start >= 2) {
      // Letters beyond the 38th are dropped; they do not start a new word.
      CurWord = text + start;
      CurWordLength = std::min(end - start, kMaxWord);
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
  if (!alone && words.HasRunOfAtLeast(line.size(), static_cast<size_t>(Position) - 2)) {
    return false;
  }
  EndGroup();
  const uint64_t start = PassOutput.Offset();
  PassOutput.WriteLine(line);
  const int64_t count = alone ? 1 : static_cast<int64_t>(words.Gaps(line.size()));
  WordCount += count;
  // Such a line is final: every later pass writes it as it stands again.
  // Left out of the table when it is full, it is simply passed through again.
  if (FinishEarly) OutputRanges.Add(start, PassOutput.Offset() - start, count, RangesToCopy());
  return true;
}

void Sorter::EndGroup(bool last) {
  if (GroupCount == 0) return;
  if (Way == GroupWay::kCollect) {
    Finisher.FinishGroup(last);
  } else if (EndsAsSingleWordLine(GroupCount, last)) {
    // The group's one word waits alone in its bucket, never spilled.
    PassOutput.WriteLine(LetterBucket[PrevLetter].AloneWord());
    ClearBucket(PrevLetter);
  } else if (GroupCount > 1 || last) {
    DrainBuckets(last);
  }
  if (Way != GroupWay::kStream) {
    // A collected group's room was kept when it began. A group of one key is
    // final as written; left out of a full table, the next pass writes it
    // the same again.
    OutputRanges.Add(GroupStart, PassOutput.Offset() - GroupStart, GroupCount, RangesToCopy());
  }
  GroupCount = 0;
}

void Sorter::StartGroup(const unsigned char* word, size_t length) {
  GroupStart = PassOutput.Offset();
  OneKeyLength = 0;
  const size_t position = static_cast<size_t>(Position);
  if (!FinishEarly) {
    Way = GroupWay::kStream;
  } else if (GroupHasOneKey(length, position)) {
    Way = GroupWay::kOneKey;
  } else if (Finishing) {
    Way = GroupWay::kCollect;
  } else if (position >= 3 && BucketLetter(word, length, position - 1) != 0) {
    // The group was a bucket 'A'..'Z' of the pass before, drained as it
    // stood: it did not fit in memory there (or found no room in the table),
    // and does not here.
    Way = GroupWay::kStream;
  } else {
    Way = OutputRanges.HasRoom(RangesToCopy()) ? GroupWay::kCollect : GroupWay::kStream;
  }
}

inline void Sorter::TakeForNextPass(int letter, const unsigned char* word, size_t length) {
  BucketTake& take = BucketTakes[letter];
  if (take.footprint == 0) {
    CopyWord(take.first, word, length);
    take.first_length = length;
    take.mixed = false;
  } else if (!take.mixed) {
    const size_t depth = static_cast<size_t>(Depth) + 1;
    take.mixed = !SameGroup(word, GroupPrefixLength(length, depth), take.first,
                            GroupPrefixLength(take.first_length, depth));
  }
  take.footprint += GroupFinisher::Footprint(length);
}

inline void Sorter::StreamWord(int letter, const unsigned char* word, size_t length) {
  // Words of bucket '@' that end before Position have one key in the next
  // pass, which writes their group straight through; all others may have
  // to be finished in memory there. The last pass has no next one.
  if (MeasureNextPass) {
    if (FinishEarly) {
      BucketTake& take = BucketTakes[letter];
      take.all += GroupFinisher::Footprint(length);
      ++take.words;
    }
    if (letter != 0 || length >= static_cast<size_t>(Position)) TakeForNextPass(letter, word, length);
  }
  AddToBucket(letter, word, length);
}

void Sorter::GroupOutgrewMemory(const unsigned char* word, size_t length) {
  const size_t position = static_cast<size_t>(Position);
  if (Finishing) {
    // Only a group whose words all have one key can outgrow the memory
    // (CanFinish). It goes whole to one bucket in this pass and every later
    // one, so its final lines are its words in order: those collected, then
    // the rest as they come.
    Way = GroupWay::kOneKey;
    Finisher.WriteCollectedOneKey(&LetterBucket[0], OneKeyWord, &OneKeyLength);
    WriteOneKeyWord(word, length);
    return;
  }
  // The pass streams the group after all: its words so far, then the rest.
  Way = GroupWay::kStream;
  Finisher.HandOver([&](const unsigned char* collected, size_t collected_length) {
    StreamWord(BucketLetter(collected, collected_length, position), collected, collected_length);
  });
  StreamWord(BucketLetter(word, length, position), word, length);
}

void Sorter::DistributeWord() {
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
  const size_t position = static_cast<size_t>(Position);
  const size_t prefix = GroupPrefixLength(length, position);
  const bool same_group = SameGroup(word, prefix, PrevWord, PrevKeyLength);
  CopyWord(PrevWord, word, length);
  PrevKeyLength = prefix;
  if (!same_group && position > 1 && WordCount > 0) EndGroup();

  const int letter = BucketLetter(word, length, position);
  PrevLetter = letter;

  if (GroupCount == 0) StartGroup(word, length);
  switch (Way) {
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
  ++WordCount;
  ++GroupCount;
}

}  // namespace vord
