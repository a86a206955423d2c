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
#include "sorter/line_rules.h"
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
  // (NestBucket), finishing its groups and buckets in memory in turn. Where
  // the spill files cannot give back the space of what was read, it writes
  // such a bucket as it stands instead, and a further pass, finishing in the
  // same way, takes it on.
  bool finish_in_memory = true;
  // The memory, in bytes of the spill store, that the finish may use: all
  // of it (at most kArenaSize) for a drained bucket once no spilled line
  // waits in memory, the upper half while lines wait.
  size_t finish_budget = SpillStore::kArenaSize;
};

// The whole state of one sort run: the driver's settings, the pass state and
// the letter buckets with their spill store. One instance lives for the run;
// its buffers are allocated once, when it is made.
struct Sorter {
  explicit Sorter(Platform& platform);

  // ---- distribution pass ----------------------------------------------------
  // One pass with the current Position from in_name into out_name; deletes
  // TEMP.$(( when Position is 2 or more. An input the driver has opened
  // already as PassInput is the one read. With finish_in_memory and Depth 2
  // or more, pass 1 finishes the run (Finishing): draining its buckets, it
  // writes for every word the lines that the passes 2 .. Depth would write,
  // but for the buckets it leaves for the next pass (LeftForNextPass), which
  // then finishes in the same way.
  void RunPass(std::string_view in_name, std::string_view out_name);
  // Whether a pass finishes the run (see RunPass), as the settings and the
  // arguments have it.
  bool FinishesRun() const { return Settings.finish_in_memory && !SplitMode && Depth >= 2; }
  // Hands every word of 2 or more characters in the line to DistributeWord.
  // The line is one that TextReader gave: at most 255 characters, followed
  // by TextReader::kLinePadding readable bytes.
  void ScanLine(std::string_view line);
  // Distributes the word of CurWordLength characters at CurWord.
  [[gnu::always_inline]] inline void DistributeWord();
  // Distributes a word read back from a bucket's lines (NestBucket).
  void DistributeBucketWord(const unsigned char* word, size_t length);
  // Distributes a word of the group in progress, which is streamed: as
  // DistributeBucketWord does, without the group test.
  [[gnu::always_inline]] inline void StreamGroupWord(const unsigned char* word, size_t length);
  // Writes a line of a later pass's input unchanged when this pass would
  // write it so anyway (see pass.cc); false when it must be scanned.
  bool PassLineThrough(std::string_view line, const WordBits& words);
  // Ends the group in progress: a group of one word is written as a
  // single-word line, a larger group drained (or, when finished in memory,
  // written in its final form). `last`: the group is the last of the pass.
  void EndGroup(bool last = false);

  // ---- letter buckets and spill files ----------------------------------------
  void ResetBuckets();
  void AddToBucket(int letter, const unsigned char* word, size_t length) {
    if (LetterBucket[letter].Add(word, length)) SpillBucket(letter);
  }
  void SpillBucket(int letter);
  void ClearBucket(int letter);
  // Drains the buckets that hold words or spilled lines. `last`: the group
  // is the last of the pass.
  void DrainBuckets(bool last = false);
  void DrainSplit();

  // ---- settings of the run ----------------------------------------------------
  Platform& platform;
  Console& console;
  FileSystem& files;
  int Depth = 0;
  bool SplitMode = false;
  std::string SplitLetters;  // capacity 28
  std::string BufferDrive;   // capacity 2
  std::string CurrentDrive;  // capacity 2
  double SpaceFactor = 0;

  // ---- settings of the library (not of the user) ------------------------------
  SorterSettings Settings;

  // The finish's memory in the store's whole memory (Arena) and in its
  // spare half (Spare), as the settings allow.
  size_t ArenaBudget() const { return std::min(Settings.finish_budget, SpillStore::kArenaSize); }
  size_t SpareBudget() const { return ArenaBudget() / 2; }

  // ---- pass state ---------------------------------------------------------------
  // How the group in progress is written:
  // - kStream: its words go to the buckets and the spill files, and it is
  //   drained at its end;
  // - kCollect: its words are collected in the finisher, which writes its
  //   final lines at its end;
  // - kOneKey: its words have one key (GroupHasOneKey), so they are written
  //   straight through bucket '@' in their final lines.
  enum class GroupWay { kStream, kCollect, kOneKey };
  // What a bucket took in the group in progress, while the buckets take
  // their measure: the number of its words, the first of them, and whether
  // any other has another key (up to Depth). The drain decides by them, and
  // by the size of the bucket's lines, how the bucket is finished.
  struct BucketTake {
    int64_t words = 0;
    bool mixed = false;
    size_t first_length = 0;
    unsigned char first[kMaxWord + kWordSlack];
    // Forgets what the bucket took: it is empty again.
    void Clear() { words = 0; }
  };
  // Everything a level of distribution keeps of its own while it reads its
  // words: the pass itself, or a bucket replayed one position further in the
  // spill files (replay.cc), which saves the level below as one value and
  // puts it back as one value.
  struct PassState {
    // The key position of the level; set by the driver for each pass.
    int Position = 1;
    // The previous word as it stands, and the number of its key characters
    // that the group test compares (Position - 1, fewer when it is shorter);
    // its key is derived from it when needed. When a group of one word ends,
    // that word is also the only one in the bucket PrevLetter.
    unsigned char PrevWord[kMaxWord + kWordSlack] = {};
    size_t PrevKeyLength = 0;
    int PrevLetter = 0;
    int64_t WordCount = 0;
    int64_t GroupCount = 0;
    GroupWay Way = GroupWay::kStream;
    // The drains of this level may finish their buckets: the pass finishes
    // the run, and Position is not yet Depth. The buckets take their measure.
    bool MeasureBuckets = false;
    // Per letter, what the bucket took in the group in progress, while
    // MeasureBuckets.
    std::array<BucketTake, kBucketCount> BucketTakes;
  };
  PassState Pass;

  // The word being distributed: its characters as they stand in the input
  // line, or in IJWord once the IJ rule has changed it.
  const unsigned char* CurWord = nullptr;
  size_t CurWordLength = 0;
  unsigned char IJWord[kMaxWord + kWordSlack] = {};
  // The line being scanned holds a ÿ (pass 1 only, while it reads).
  bool LineHasIJ = false;
  // The words longer than kMaxWord characters that ScanLine has cut, in all
  // passes (only pass 1 can meet them).
  int64_t CutWords = 0;
  TextReader PassInput;
  TextWriter PassOutput;
  // This pass finishes the run (see RunPass): every line it writes is final,
  // but for those of the buckets it leaves for the next pass.
  bool Finishing = false;
  // The finishing pass has written a bucket as its own position's pass
  // writes it, not in its final lines: a further pass must run.
  bool LeftForNextPass = false;
  // The count on screen is that of the words written, not of those read:
  // pass 1 is finishing its buckets.
  bool CountingWritten = false;
  // Words read back by replays in this run; the count on screen is brought
  // up to date after every kWordsPerCountUpdate of them, and at once when
  // the break key is pressed, as seen after every kWordsPerBreakCheck.
  int64_t Replayed = 0;
  static constexpr int64_t kWordsPerCountUpdate = 1 << 16;
  static constexpr int64_t kWordsPerBreakCheck = 1 << 10;
  // The words the pass has written to PassOutput itself, in lines of its
  // own, in the lines of its buckets and as lines passed through (the
  // finisher counts its own). At the end of the pass they are all the words
  // it read.
  int64_t WordsWritten = 0;
  GroupFinisher Finisher;

  // ---- buckets ----------------------------------------------------------------
  // The words waiting in memory, one bucket line per letter.
  std::array<BucketLine, kBucketCount> LetterBucket;
  SpillStore Spills;

  // ---- buckets replayed in the spill files (replay.cc) -------------------------
  // What a replayed level keeps of the level below it: its pass state, whole,
  // and where its spilled lines stand in the spill files.
  struct ReplayFrame {
    PassState saved;
    SpillStore::Level spills;
  };
  // One frame per level that can be open: a level replays one position, and
  // there are at most kMaxWord of them. Allocated once.
  std::unique_ptr<ReplayFrame[]> Frames;
  int Nesting = 0;

 private:
  // Bit i set: bucket i holds words or spilled lines (a drain has work).
  uint32_t Pending() const;
  // Writes the bucket's lines; while finishing, the final lines of its
  // words. `last`: it is the last bucket drained in the pass.
  void DrainLetter(int letter, bool last);
  // Writes the bucket's spilled lines and its remainder as they stand.
  void WriteBucketLines(int letter);
  // Writes the final lines of the bucket being drained, whose words do not
  // fit in memory: replays on them, in the spill files, the positions after
  // Position, as the passes would (see replay.cc). `last`: it is the last
  // bucket drained in the pass.
  void NestBucket(int letter, bool last);
  // The shared letters of the bucket being drained, whose lines the level
  // `below` holds: the number of positions, from Position + 1 on, at which
  // every one of its words has one and the same letter 'A'..'Z'. At each of
  // them every pass would keep the bucket one group and write it as it
  // stands, so the replay passes them over. None for bucket '@'.
  int SharedLetters(int letter, const SpillStore::Level& below);
  // Writes a word of a group with one key: into bucket '@', each line
  // written as soon as it is closed.
  void WriteOneKeyWord(const unsigned char* word, size_t length);
  // Starts a group with the word of `length` characters at `word`: chooses
  // its Way.
  void StartGroup(const unsigned char* word, size_t length);
  // Puts a word of a streamed group into its bucket.
  [[gnu::always_inline]] inline void StreamWord(int letter, const unsigned char* word, size_t length);
  // The group being collected does not fit with the word of `length`
  // characters at `word`: the pass streams it after all.
  void GroupOutgrewMemory(const unsigned char* word, size_t length);
  void ShowWordCount();
  // Writes "Position:" and the number on row 5; the cursor stays after it.
  void ShowPosition(int position);
  // Row 5 for `position`, and "Words: " on row 6 with nothing after it.
  void ShowProgressHeader(int position);
  // Ends pass 1 when it finishes the run: drains its buckets, each one a
  // group of pass 2, in their final lines.
  void FinishBuckets();
};

// A streamed word is distributed for every word a replay reads back: these
// two stand here, so that the replay's loop has them in line.
inline void Sorter::StreamWord(int letter, const unsigned char* word, size_t length) {
  if (Pass.MeasureBuckets) {
    BucketTake& take = Pass.BucketTakes[letter];
    if (take.words == 0) {
      CopyWord(take.first, word, length);
      take.first_length = length;
      take.mixed = false;
    } else if (!take.mixed) {
      const size_t depth = static_cast<size_t>(Depth) + 1;
      take.mixed = !SameGroup(word, GroupPrefixLength(length, depth), take.first,
                              GroupPrefixLength(take.first_length, depth));
    }
    ++take.words;
  }
  AddToBucket(letter, word, length);
}

inline void Sorter::StreamGroupWord(const unsigned char* word, size_t length) {
  StreamWord(BucketLetter(word, length, static_cast<size_t>(Pass.Position)), word, length);
  ++Pass.WordCount;
  ++Pass.GroupCount;
}

// The program: runs a Sorter over the platform and returns the exit code.
int SorterMain(Platform& platform, const SorterSettings& settings = {});

}  // namespace vord
