#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/program.h"
#include "platform/text_file.h"
#include "sorter/finished_ranges.h"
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
  // False: every pass runs on its own. True: from pass 2 on, each pass
  // finishes in memory the groups that fit, and later passes copy their
  // lines; once every group that still changes fits, one pass finishes the
  // run.
  bool finish_in_memory = true;
  // The memory, in bytes of the spill store, that the finish may use.
  size_t finish_budget = SpillStore::kArenaSize;
  // The stretches of finished lines that a pass can hand to the next one;
  // a group that would need one more is streamed instead.
  size_t finished_ranges = 4096;
};

// The whole state of one sort run: the driver's settings, the pass state and
// the letter buckets with their spill store. One instance lives for the run;
// its buffers are allocated once, when it is made.
struct Sorter {
  explicit Sorter(Platform& platform);

  // ---- distribution pass ----------------------------------------------------
  // One pass with the current Position from in_name into out_name; deletes
  // TEMP.$(( when Position is 2 or more. An input the driver has opened
  // already as PassInput is the one read. The stretches of the input that
  // the pass before finished (InputRanges) are copied as they stand. From
  // pass 2 on, with finish_in_memory, a group that fits in the spare memory
  // is finished: the pass writes for it the lines that the passes
  // Position .. Depth would write (finisher.cc), and notes them in
  // OutputRanges. When Finishing is set, every group is finished, in all of
  // the store's memory, and the pass ends the run.
  void RunPass(std::string_view in_name, std::string_view out_name);
  // Hands every word of 2 or more characters in the line to DistributeWord.
  // The line is one that TextReader gave: at most 255 characters, followed
  // by TextReader::kLinePadding readable bytes.
  void ScanLine(std::string_view line);
  // Distributes the word of CurWordLength characters at CurWord.
  void DistributeWord();
  // Writes a line of a later pass's input unchanged when this pass would
  // write it so anyway (see pass.cc); false when it must be scanned.
  bool PassLineThrough(std::string_view line, const WordBits& words);
  // Ends the group in progress: a group of one word is written as a
  // single-word line, a larger group drained (or, when finished in memory,
  // written in its final form). `last`: the group is the last of the pass.
  void EndGroup(bool last = false);
  // Copies the next stretch of InputRanges, at which PassInput stands, to
  // the output, once the group before it has ended.
  void CopyFinishedRange();
  // True when the next pass can finish the run in memory: the pass just run
  // left no group that still changes and is too big for the finisher.
  bool CanFinish() const;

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
  int Position = 1;
  bool SplitMode = false;
  std::string SplitLetters;  // capacity 28
  std::string BufferDrive;   // capacity 2
  std::string CurrentDrive;  // capacity 2
  double SpaceFactor = 0;

  // ---- settings of the library (not of the user) ------------------------------
  SorterSettings Settings;

  // ---- pass state ---------------------------------------------------------------
  // The word being distributed: its characters as they stand in the input
  // line, or in IJWord once the IJ rule has changed it.
  const unsigned char* CurWord = nullptr;
  size_t CurWordLength = 0;
  unsigned char IJWord[kMaxWord + kWordSlack] = {};
  // The line being scanned holds a ÿ (pass 1 only).
  bool LineHasIJ = false;
  // The previous word as it stands, and the number of its key characters
  // that the group test compares (Position - 1, fewer when it is shorter);
  // its key is derived from it when needed. When a group of one word ends,
  // that word is also the only one in the bucket PrevLetter.
  unsigned char PrevWord[kMaxWord + kWordSlack] = {};
  size_t PrevKeyLength = 0;
  int PrevLetter = 0;
  int64_t WordCount = 0;
  int64_t GroupCount = 0;
  TextReader PassInput;
  TextWriter PassOutput;
  // This pass finishes the run (see RunPass).
  bool Finishing = false;
  // This pass finishes in memory the groups that fit (see RunPass).
  bool FinishEarly = false;
  // Set by each pass: the lines it wrote are final, so no pass follows. So
  // it is when Finishing; it may also turn out so for a pass that was not.
  bool RunFinished = false;
  // How the group in progress is written:
  // - kStream: its words go to the buckets and the spill files, and it is
  //   drained at its end;
  // - kCollect: its words are collected in the finisher, which writes its
  //   final lines at its end;
  // - kOneKey: its words have one key, so they are written straight through
  //   bucket '@' in their final lines. Known from its first word
  //   (GroupHasOneKey), or, while finishing, from its size (it outgrew the
  //   memory).
  enum class GroupWay { kStream, kCollect, kOneKey };
  GroupWay Way = GroupWay::kStream;
  // Where the group in progress begins in the output.
  uint64_t GroupStart = 0;
  // The finished stretches of the input, the next of them to be copied, and
  // those of the output.
  FinishedRanges InputRanges;
  size_t NextInputRange = 0;
  FinishedRanges OutputRanges;
  // For a group that outgrew the memory: its first word, which every word of
  // the group must match up to Depth.
  unsigned char OneKeyWord[kMaxWord + kWordSlack] = {};
  size_t OneKeyLength = 0;
  GroupFinisher Finisher;
  // The largest memory (GroupFinisher::Footprint) that a group of the next
  // pass may need, over the groups that can still change; measured by each
  // streaming pass.
  size_t NextGroupFootprint = 0;
  // This pass measures NextGroupFootprint: there is a next pass that may
  // finish the run.
  bool MeasureNextPass = false;

  // ---- buckets ----------------------------------------------------------------
  // The words waiting in memory, one bucket line per letter.
  std::array<BucketLine, kBucketCount> LetterBucket;
  // Per letter, what the bucket took in the group in progress of the words
  // that the next pass may still have to finish in memory: their footprint,
  // the first of them, and whether any other has another key (up to Depth).
  // Only such mixed buckets count for NextGroupFootprint: a group whose
  // words all have one key never changes again, and the finish writes it
  // straight through when it outgrows the memory.
  // Also, for every word the bucket took in the group: their footprint and
  // number, by which a drain may finish the bucket in memory.
  struct BucketTake {
    size_t footprint = 0;
    size_t all = 0;
    int64_t words = 0;
    bool mixed = false;
    size_t first_length = 0;
    unsigned char first[kMaxWord + kWordSlack];
    // Forgets what the bucket took: it is empty again.
    void Clear() {
      footprint = all = 0;
      words = 0;
    }
  };
  std::array<BucketTake, kBucketCount> BucketTakes;
  SpillStore Spills;

 private:
  // Bit i set: bucket i holds words or spilled lines (a drain has work).
  uint32_t Pending() const;
  // Writes the bucket's lines, or, while finishing early, the final lines of
  // its words when they fit in memory. `last`: it is the last bucket drained
  // in the pass.
  void DrainLetter(int letter, bool last);
  // Counts a word that the next pass may have to finish in memory.
  [[gnu::always_inline]] inline void TakeForNextPass(int letter, const unsigned char* word,
                                                   size_t length);
  // Writes a word of a group with one key: into bucket '@', each line
  // written as soon as it is closed.
  void WriteOneKeyWord(const unsigned char* word, size_t length);
  // Starts a group with the word of `length` characters at `word`: chooses
  // its Way.
  void StartGroup(const unsigned char* word, size_t length);
  // Puts a word of a streamed group into its bucket.
  [[gnu::always_inline]] inline void StreamWord(int letter, const unsigned char* word, size_t length);
  // The group being collected does not fit with the word of `length`
  // characters at `word`: finishes it one key at a time, or streams it.
  void GroupOutgrewMemory(const unsigned char* word, size_t length);
  // Entries of OutputRanges kept free for the stretches of the input still
  // to be copied.
  size_t RangesToCopy() const { return InputRanges.size() - NextInputRange; }
  void ShowWordCount();
  // Writes "Position:" and the number on row 5; the cursor stays after it.
  void ShowPosition(int position);
};

// The program: runs a Sorter over the platform and returns the exit code.
int SorterMain(Platform& platform, const SorterSettings& settings = {});

}  // namespace vord
