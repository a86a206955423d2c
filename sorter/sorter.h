// The sort run's passes: the Sorter, which owns what a pass uses and runs
// the passes one at a time.

#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/program.h"
#include "platform/text_file.h"
#include "sorter/finisher.h"
#include "sorter/level.h"
#include "sorter/line_rules.h"
#include "sorter/run_settings.h"
#include "sorter/spill_store.h"
#include "sorter/word_mask.h"

namespace vord {

inline constexpr char kTempName[] = "TEMP.$((";
inline constexpr char kSpillPattern[] = "*.$((";

// How the library runs the passes; the program uses the defaults, tests may
// choose otherwise. The files are the same either way.
struct SorterSettings {
  // False: every pass runs on its own. True: pass 1 finishes the run as it
  // drains its buckets. It finishes in memory each bucket that fits, and
  // replays the later passes on a bucket too big for that in the spill files
  // (ReplayBucket), finishing its groups and buckets in memory in turn. Where
  // the spill files cannot give back the space of what was read, it writes
  // such a bucket as it stands instead, and a further pass, finishing in the
  // same way, takes it on.
  bool finish_in_memory = true;
  // The memory, in bytes of the spill store, that the finish may use: all
  // of it (at most kArenaSize) for a drained bucket once no spilled line
  // waits in memory, the upper half while lines wait.
  size_t finish_budget = SpillStore::kArenaSize;
};

// What one pass did: the words it read and wrote (the same, or it fails),
// whether the run needs a further pass, and the file it wrote.
struct PassResult {
  int64_t WordsRead = 0;
  int64_t WordsWritten = 0;
  // A further pass must run: this pass wrote the lines of its own position
  // only, or, finishing the run, left some bucket for the next pass.
  bool FurtherPassNeeded = false;
  // The file on disk the pass wrote its output to.
  FileId Output;
};

// One sort run: owns what the passes use (the input and output of a pass,
// the letter buckets and their spill store, the finisher, the count on
// screen) and runs the passes one at a time. Its buffers are allocated once,
// when it is made; its settings are fixed before.
//
// A pass is a Level at its key position. Its drains may replay a bucket too
// big for memory in the spill files (ReplayBucket): a child Level one
// position further, on the C++ stack, over which every word goes the same
// way a pass's word goes. The path of a word, and of the recursion:
//   RunPass -> ScanPassOneLines or ScanLine (pass 1), ScanLine ->
//   DistributeWord (later passes) -> a word to its bucket; at a group's end
//   (EndGroup; at the end of pass 1, FinishPassOne) DrainBuckets ->
//   DrainLetter -> ReplayBucket -> SpillStore::ReadBelowLines ->
//   StreamBucketLines (bucket '@': SpillStore::ReadBelow ->
//   DistributeBucketWord) -> DistributeWord -> ... (one level further up).
class Sorter {
 public:
  Sorter(Platform& platform, const RunSettings& run, const SorterSettings& settings = {});

  // Opens the input of pass 1, before any file is created or erased.
  void OpenInput(std::string_view name) { PassInput.Open(files, name); }
  // Facts about the input that pass 1 found: see TextReader.
  const TextReader& Input() const { return PassInput; }
  // The words longer than kMaxWord characters that pass 1 has cut.
  int64_t CutWords() const { return CutWordCount; }
  // Creates the spill files anew and empties the buckets, at the start of
  // the run.
  void ResetBuckets();
  // Closes the spill files, so that they can be erased, and gives back the
  // memory of the spill store (and so of the finisher): no pass runs after
  // it. The copy of the result from a buffer drive, which reads and writes
  // through a buffer of its own, then adds nothing to the run's highest use
  // of memory.
  void CloseSpillFiles() {
    Spills.CloseFiles();
    Spills.ReleaseMemory();
  }

  // Whether pass 1 finishes the run: draining its buckets, it writes for
  // every word the lines that the passes 2 .. Depth would write, but for the
  // buckets it leaves for the next pass, which then finishes in the same
  // way. So as the settings and the arguments have it.
  bool FinishesRun() const { return Finishing; }
  // One pass at `position` from in_name into out_name; deletes TEMP.$((
  // when position is 2 or more. Pass 1 reads the input OpenInput opened.
  // Returns what the pass did; a pass that did not write every word it read
  // is an internal error (std::logic_error).
  PassResult RunPass(int position, std::string_view in_name, std::string_view out_name);

 private:
  // ---- a pass and its words (pass.cc) ------------------------------------------
  // Hands every word of 2 or more characters in the line to DistributeWord,
  // or in pass 1 to ScanPassOneLines. The line is one that TextReader gave:
  // at most 255 characters, followed by TextReader::kLinePadding readable
  // bytes.
  void ScanLine(std::string_view line);
  // Puts the words of pass 1 in `lines` (a line ReadLine gave, or the whole
  // lines ReadWholeLines gave) into their buckets, after the IJ rule.
  void ScanPassOneLines(Level& level, std::string_view lines);
  template <bool kMeasure>
  void ScanPassOneLines(Level& level, std::string_view lines);
  // The word of `*length` characters at `word` after the IJ rule: its first
  // ÿ, if it has one, becomes "IJ" (in IJWord; *length grows, to 38 at most).
  const unsigned char* ApplyIJRule(const unsigned char* word, size_t* length);
  // Distributes the word of CurWordLength characters at CurWord in `level`,
  // the current level. (The word functions take the current level as an
  // argument: the compiler then keeps it in a register.)
  [[gnu::always_inline]] inline void DistributeWord(Level& level);
  // Distributes a word read back from a bucket's lines (ReplayBucket).
  void DistributeBucketWord(Level& level, const unsigned char* word, size_t length);
  // Writes a line of a later pass's input unchanged when this pass would
  // write it so anyway (see pass.cc); false when it must be scanned.
  bool PassLineThrough(std::string_view line, const WordBits& words);
  // Ends the group in progress: a group of one word is written as a
  // single-word line, a larger group drained (or, when finished in memory,
  // written in its final form). `last`: the group is the last of the pass.
  void EndGroup(bool last = false);
  // Starts a group with the word of `length` characters at `word`: chooses
  // its Way.
  void StartGroup(const unsigned char* word, size_t length);
  // Notes a word of a streamed group in what its bucket took, while the
  // level's buckets take their measure.
  [[gnu::always_inline]] inline void TakeMeasure(Level& level, int letter, const unsigned char* word,
                                                 size_t length);
  // Puts a word of a streamed group into its bucket.
  [[gnu::always_inline]] inline void StreamWord(Level& level, int letter, const unsigned char* word,
                                                size_t length);
  // Writes a word of a group with one key: into bucket '@', each line
  // written as soon as it is closed.
  void WriteOneKeyWord(const unsigned char* word, size_t length);
  // The group being collected does not fit with the word of `length`
  // characters at `word`: the pass streams it after all.
  void GroupOutgrewMemory(const unsigned char* word, size_t length);
  // Ends pass 1 when it finishes the run: drains its buckets, each one a
  // group of pass 2, in their final lines.
  void FinishPassOne();

  // ---- letter buckets and their drains (buckets.cc) -----------------------------
  void AddToBucket(int letter, const unsigned char* word, size_t length) {
    if (LetterBucket[letter].Add(word, length)) SpillBucket(letter);
  }
  void SpillBucket(int letter);
  void ClearBucket(int letter);
  // Bit i set: bucket i holds words or spilled lines (a drain has work).
  uint32_t Pending() const;
  // Drains the buckets that hold words or spilled lines. `last`: the group
  // is the last of the pass.
  void DrainBuckets(bool last = false);
  void DrainSplit();
  // Writes the bucket's lines; while finishing, the final lines of its
  // words. `last`: it is the last bucket drained in the pass.
  void DrainLetter(int letter, bool last);
  // Writes the bucket's spilled lines and its remainder as they stand.
  void WriteBucketLines(int letter);

  // ---- buckets replayed in the spill files (replay.cc) --------------------------
  // Writes the final lines of the bucket being drained, whose words do not
  // fit in memory: replays on them, in the spill files, the positions after
  // the current level's, as the passes would, in a child level. `last`: it
  // is the last bucket drained in the pass.
  void ReplayBucket(int letter, bool last);
  // The shared letters of the bucket being drained, whose lines the level
  // `below` holds: the number of positions, from Position + 1 on, at which
  // every one of its words has one and the same letter 'A'..'Z'. At each of
  // them every pass would keep the bucket one group and write it as it
  // stands, so the replay passes them over. None for bucket '@'.
  int SharedLetters(int letter, const SpillStore::Level& below);
  // Distributes the words of `size` bytes of a replayed bucket 'A'..'Z''s
  // lines in `level`, the current level: the first word of the bucket starts
  // its group, the others are streamed (as StreamWord puts them).
  void StreamBucketLines(Level& level, const char* lines, size_t size);
  // Counts `words` more read back by replays, and brings the count on
  // screen up to date every kWordsPerCountUpdate of them, and at once when
  // the break key is pressed (seen every kWordsPerBreakCheck or so).
  void NoteReplayed(int64_t words);

  // ---- the count on screen --------------------------------------------------------
  void ShowWordCount();
  // Writes "Position:" and the number on row 5; the cursor stays after it.
  void ShowPosition(int position);
  // Row 5 for `position`, and "Words: " on row 6 with nothing after it.
  void ShowProgressHeader(int position);

  // The finish's memory in the store's whole memory (Arena) and in its
  // spare half (Spare), as the settings allow.
  size_t ArenaBudget() const { return std::min(Settings.finish_budget, SpillStore::kArenaSize); }
  size_t SpareBudget() const { return ArenaBudget() / 2; }

  // ---- settings --------------------------------------------------------------------
  Console& console;
  FileSystem& files;
  const RunSettings& Run;
  const SorterSettings Settings;
  const int Depth;

  // ---- the pass in progress --------------------------------------------------------
  // The level whose words are being distributed: the pass's own (PassLevel)
  // or a bucket replayed above it. Both are null between passes.
  Level* Current = nullptr;
  Level* PassLevel = nullptr;
  // Makes `level` the current level (and a pass's level PassLevel) while it
  // lives; the levels before it are current again after, whichever way the
  // scope is left.
  class EnterLevel {
   public:
    EnterLevel(Sorter& sorter, Level& level)
        : sorter_(sorter), current_(sorter.Current), pass_(sorter.PassLevel) {
      sorter.Current = &level;
      if (level.Below == nullptr) sorter.PassLevel = &level;
    }
    ~EnterLevel() {
      sorter_.Current = current_;
      sorter_.PassLevel = pass_;
    }
    EnterLevel(const EnterLevel&) = delete;
    EnterLevel& operator=(const EnterLevel&) = delete;

   private:
    Sorter& sorter_;
    Level* current_;
    Level* pass_;
  };
  // The word being distributed (pass 2 and later, and the replays).
  const unsigned char* CurWord = nullptr;
  size_t CurWordLength = 0;
  // A word of pass 1 once the IJ rule has changed it.
  unsigned char IJWord[kMaxWord + kWordSlack] = {};
  // The words longer than kMaxWord characters that ScanLine has cut, in all
  // passes (only pass 1 can meet them).
  int64_t CutWordCount = 0;
  TextReader PassInput;
  TextWriter PassOutput;
  // Pass 1 finishes the run (see FinishesRun), and so does every pass
  // after it: every line a pass writes is final, but for those of the
  // buckets it leaves for the next pass.
  const bool Finishing;
  // The finishing pass has written a bucket as its own position's pass
  // writes it, not in its final lines: a further pass must run.
  bool LeftForNextPass = false;
  // The count on screen is that of the words written, not of those read:
  // pass 1 is finishing its buckets.
  bool CountingWritten = false;
  // Words read back by replays in this run (NoteReplayed).
  int64_t Replayed = 0;
  static constexpr int64_t kWordsPerCountUpdate = 1 << 16;
  static constexpr int64_t kWordsPerBreakCheck = 1 << 10;
  // The words the pass has written to PassOutput itself, in lines of its
  // own, in the lines of its buckets and as lines passed through (the
  // finisher counts its own). At the end of the pass they are all the words
  // it read.
  int64_t WordsWritten = 0;
  GroupFinisher Finisher;

  // ---- buckets --------------------------------------------------------------------
  // The words waiting in memory, one bucket line per letter.
  std::array<BucketLine, kBucketCount> LetterBucket;
  SpillStore Spills;
};

// A streamed word is distributed for every word pass 1 reads and a replay
// reads back: these two stand here, so that those loops have them in line.
inline void Sorter::TakeMeasure(Level& level, int letter, const unsigned char* word,
                                size_t length) {
  if (level.Mixed(letter)) return;
  BucketTake& take = level.BucketTakes[letter];
  const uint32_t bit = uint32_t{1} << letter;
  if ((level.StartedTakes & bit) == 0) {
    CopyWord(take.first, word, length);
    take.first_length = length;
    level.StartedTakes |= bit;
  } else {
    const size_t depth = static_cast<size_t>(Depth) + 1;
    if (!SameGroup(word, GroupPrefixLength(length, depth), take.first,
                   GroupPrefixLength(take.first_length, depth))) {
      level.MixedTakes |= bit;
    }
  }
}

inline void Sorter::StreamWord(Level& level, int letter, const unsigned char* word,
                               size_t length) {
  if (level.MeasureBuckets) TakeMeasure(level, letter, word, length);
  AddToBucket(letter, word, length);
}

// The program: runs a Sorter over the platform and returns the exit code.
int SorterMain(Platform& platform, const SorterSettings& settings = {});

}  // namespace vord
